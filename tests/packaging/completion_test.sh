#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What the bash completion of tidex-clean offers, word by word, in a folder of a few files:
#
#   completion_test.sh COMPLETION_FILE
set -uo pipefail
export LC_ALL=C
. "$1"
work=$(mktemp -d "${TMPDIR:-/tmp}/tidex-completion-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir sub
touch a.dxf B.DXF notes.txt sub/c.dxf ./-dash.dxf

failures=0
# offers EXPECTED WORD...: the words as bash splits the command line, the last one being completed.
offers() {
  local expected=$1
  shift
  COMP_WORDS=(tidex-clean "$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _tidex_clean 2>/dev/null
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
  got=${got% }
  if [ "$got" != "$expected" ]; then
    echo "FAIL: tidex-clean $* -> '$got', expected '$expected'" >&2
    failures=$((failures + 1))
  fi
}

offers "--out-dir" --out
offers "--jobs" --j
offers "--progress" --pro
offers "--in-place" --in
offers "--strip-header" --st
offers "--super-clean" --su
offers "-S" -S
offers "-dash.dxf B.DXF a.dxf sub" ""
offers "sub/c.dxf" -s sub/
offers "sub" -o ""
offers "sub" -x --out-dir ""
offers "sub" --out-dir = ""
offers "" -r ""
offers "" --jobs ""
offers "--threads" --thr
offers "" --threads ""
offers "--layers" --lay
offers "--exclude-layers" --exc
offers "" --layers ""
offers "" --super-clean --exclude-layers = ""
# After -- every word is a file, even one that starts with a dash.
offers "-dash.dxf" -- -
offers "a.dxf" -s -x -o sub a

if ((failures)); then exit 1; fi
echo "completion: all cases offer what they should"
