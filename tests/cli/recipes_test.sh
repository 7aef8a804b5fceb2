#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the README's two GNU parallel recipes word for word, over ssh to two "machines" that are
# this one: an sshd of the test's own on two free loopback ports, each port logging in to its own
# home folder with the build's tidex-clean on PATH. Every output file must equal a local run of
# tidex-clean on the same drawing, byte for byte, and every printed line must name its drawing.
#
#   recipes_test.sh TIDEX_CLEAN README DRAWINGS_DIR
#
# Exits 77 (skipped), saying why, where sshd, ssh, GNU parallel, rsync or the drawings are missing.
set -uo pipefail
export LC_ALL=C
skip() { echo "skipped: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
failures=0

tidex_clean=$(realpath "$1")
readme=$2
drawings_dir=$3

sshd=$(command -v sshd || echo /usr/sbin/sshd)
[ -x "$sshd" ] || skip "sshd is not installed (scripts/setup.sh installs openssh-server)"
for tool in ssh ssh-keygen parallel rsync perl python3; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/setup.sh installs it)"
done
picked=(PinkEggFromLW.dxf rifle.dxf lineTest.dxf points.dxf)
for d in "${picked[@]}"; do
  [ -r "$drawings_dir/$d" ] || skip "$drawings_dir/$d is missing (the shared drawings sit beside the checkout)"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tidex-recipes-test.XXXXXX")
sshd_pid=
recipe_pid=
cleanup() {
  [ -n "$recipe_pid" ] && kill -- -"$recipe_pid" 2>/dev/null
  if [ -n "$sshd_pid" ]; then
    kill "$sshd_pid" 2>/dev/null
    wait "$sshd_pid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# The recipe: the lines of the code block after the README's marker comment, prompts taken off.
recipe() {
  awk -v marker="<!-- recipe: $1 -->" '
    $0 == marker { found = 1; next }
    found == 1 && /^```/ { found = 2; next }
    found == 2 && /^```/ { exit }
    found == 2 { sub(/^\$ /, ""); print }
  ' "$readme"
}
shared_recipe=$(recipe "shared file system")
carried_recipe=$(recipe "carried over")
[ -n "$shared_recipe" ] || { echo "FAIL: README has no recipe 'shared file system'" >&2; exit 1; }
[ -n "$carried_recipe" ] || { echo "FAIL: README has no recipe 'carried over'" >&2; exit 1; }

# Keys and the server. The host names of the recipes reach the two ports through ssh's own config.
mkdir -p "$work/keys" "$work/host1" "$work/host2" "$work/home"
ssh-keygen -q -t ed25519 -N '' -f "$work/keys/host" || exit 1
ssh-keygen -q -t ed25519 -N '' -f "$work/keys/user" || exit 1
cp "$work/keys/user.pub" "$work/keys/authorized_keys"

# Each port's login: into its own folder, with the build's tidex-clean first on PATH (through a
# stand-in that notes which host ran it), then the command ssh was given, run as sshd would run it.
mkdir -p "$work/remote-bin"
cat >"$work/remote-bin/tidex-clean" <<EOF
#!/bin/sh
echo "\$*" >>"$work/\$TIDEX_TEST_HOST.log"
exec "$tidex_clean" "\$@"
EOF
cat >"$work/login" <<EOF
#!/bin/sh
cd "$work/\$1" || exit 1
TIDEX_TEST_HOST=\$1
PATH="$work/remote-bin:\$PATH"
export PATH TIDEX_TEST_HOST
exec "\$SHELL" -c "\$SSH_ORIGINAL_COMMAND"
EOF
chmod +x "$work/login" "$work/remote-bin/tidex-clean"

# sshd started by root wants its empty privilege separation folder, which the system's service
# makes only when it starts.
if [ "$(id -u)" -eq 0 ] && [ ! -d /run/sshd ]; then
  mkdir -m 0755 -p /run/sshd || skip "cannot make /run/sshd, which sshd needs when root starts it"
fi

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

start_sshd() {
  port1=$(free_port) port2=$(free_port)
  [ "$port1" != "$port2" ] || return 1
  cat >"$work/sshd_config" <<EOF
ListenAddress 127.0.0.1
HostKey $work/keys/host
PidFile $work/sshd.pid
AuthorizedKeysFile $work/keys/authorized_keys
AuthenticationMethods publickey
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
StrictModes no
UsePAM no
# parallel opens as many logins at once as a host has processors.
MaxStartups 200
MaxSessions 200
AcceptEnv none
Match LocalPort $port1
  ForceCommand $work/login host1
Match LocalPort $port2
  ForceCommand $work/login host2
EOF
  "$sshd" -D -e -p "$port1" -p "$port2" -f "$work/sshd_config" 2>"$work/sshd.log" &
  sshd_pid=$!
  cat >"$work/ssh_config" <<EOF
Host host1
  Port $port1
Host host2
  Port $port2
Host *
  HostName 127.0.0.1
  User $(id -un)
  IdentityFile $work/keys/user
  IdentitiesOnly yes
  BatchMode yes
  StrictHostKeyChecking no
  UserKnownHostsFile /dev/null
  LogLevel ERROR
EOF
  local i
  for i in $(seq 50); do
    if ssh -F "$work/ssh_config" host1 true 2>/dev/null && ssh -F "$work/ssh_config" host2 true 2>/dev/null; then
      return 0
    fi
    kill -0 "$sshd_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill "$sshd_pid" 2>/dev/null
  wait "$sshd_pid" 2>/dev/null
  sshd_pid=
  return 1
}
# A port taken between choosing it and listening on it: choose again.
started=
for attempt in 1 2 3; do
  if start_sshd; then started=1; break; fi
done
[ -n "$started" ] || { cat "$work/sshd.log" >&2; echo "FAIL: sshd did not take logins" >&2; exit 1; }
: >"$work/host1.log"
: >"$work/host2.log"

export PARALLEL_SSH="ssh -F $work/ssh_config"
# parallel keeps its own state under the home folder: one of the test's.
export HOME="$work/home"
PATH="$(dirname "$tidex_clean"):$PATH"

# run_recipe DIR SCRIPT: runs it in DIR, its output in DIR/stdout and DIR/stderr, in a process
# group of its own that a stopped test takes down with it.
run_recipe() {
  set -m
  (cd "$1" && exec bash -e -c "$2") >"$1/stdout" 2>"$1/stderr" &
  recipe_pid=$!
  set +m
  wait "$recipe_pid"
  status=$?
  recipe_pid=
}

# The drawings: a few real ones, and one of them again under a name with a space.
setup_drawings() {
  rm -rf "$1"
  mkdir -p "$1/drawings"
  local d
  for d in "${picked[@]}"; do cp "$drawings_dir/$d" "$1/drawings/"; done
  cp "$drawings_dir/PinkEggFromLW.dxf" "$1/drawings/pink egg.dxf"
  chmod u+w "$1/drawings/"*
  (cd "$1/drawings" && ls) >"$1/inputs"
}

# What a local run makes of the drawing: the reference output and its face count.
expected() {
  local name=$1 out=$2
  "$tidex_clean" -r 2 "$work/reference/$name" "$out"
}
mkdir -p "$work/reference"
for d in "${picked[@]}"; do cp "$drawings_dir/$d" "$work/reference/"; done
cp "$drawings_dir/PinkEggFromLW.dxf" "$work/reference/pink egg.dxf"

# Both hosts must have run tidex-clean for some drawing, or the recipe never left this machine.
check_hosts_used() {
  local label=$1 h
  for h in host1 host2; do
    [ -s "$work/$h.log" ] || fail "$label: $h never ran tidex-clean"
  done
}

# unchanged_inputs DIR LABEL: every drawing is still there, as it was.
unchanged_inputs() {
  local dir=$1 label=$2 name
  while IFS= read -r name; do
    cmp -s "$work/reference/$name" "$dir/drawings/$name" || fail "$label: drawings/$name is gone or changed"
  done <"$dir/inputs"
}

# ---- With a shared file system: every host writes into cleaned/ under the same path.
run=$work/shared
setup_drawings "$run"
run_recipe "$run" "$shared_recipe"
[ "$status" -eq 0 ] || fail "shared file system: exit status $status: $(cat "$run/stderr")"
# parallel's one warning there: a remote command line may be shorter than this machine's.
grep -v -x -F 'parallel: Warning: Using -X or -m with --sshlogin may fail.' "$run/stderr" >"$run/unexpected"
[ -s "$run/unexpected" ] && fail "shared file system: standard error: $(cat "$run/unexpected")"
[ -d "$run/cleaned" ] || fail "shared file system: no cleaned/ folder"
: >"$run/want"
while IFS= read -r name; do
  count=$(expected "$name" "$work/want.dxf")
  echo "$run/drawings/$name: $count" >>"$run/want"
  cmp -s "$work/want.dxf" "$run/cleaned/$name" ||
    fail "shared file system: cleaned/$name differs from a local run (or is missing)"
done <"$run/inputs"
[ "$(cd "$run/cleaned" 2>/dev/null && ls)" = "$(cat "$run/inputs")" ] ||
  fail "shared file system: cleaned/ holds $(cd "$run/cleaned" 2>/dev/null && ls | tr '\n' '|'), not one file a drawing"
# The lines come in the order the runs end; each drawing's line exactly once.
diff <(sort "$run/want") <(sort "$run/stdout") >"$run/diff" ||
  fail "shared file system: lines differ from the local runs' (< wanted, > printed):
$(cat "$run/diff")"
unchanged_inputs "$run" "shared file system"
check_hosts_used "shared file system"

# ---- Carried over: each drawing goes to a host and its result comes back beside it.
: >"$work/host1.log"
: >"$work/host2.log"
run=$work/carried
setup_drawings "$run"
run_recipe "$run" "$carried_recipe"
[ "$status" -eq 0 ] || fail "carried over: exit status $status: $(cat "$run/stderr")"
[ -s "$run/stderr" ] && fail "carried over: standard error: $(cat "$run/stderr")"
: >"$run/want"
while IFS= read -r name; do
  count=$(expected "$name" "$work/want.dxf")
  printf 'drawings/%s\t%s\n' "$name" "$count" >>"$run/want"
  result=${name%.dxf}.clean.dxf
  cmp -s "$work/want.dxf" "$run/drawings/$result" ||
    fail "carried over: drawings/$result differs from a local run (or is missing)"
done <"$run/inputs"
diff <(sort "$run/want") <(sort "$run/stdout") >"$run/diff" ||
  fail "carried over: lines differ from the local runs' (< wanted, > printed):
$(cat "$run/diff")"
unchanged_inputs "$run" "carried over"
# Besides the drawings and their results, nothing new in the folder.
[ "$(cd "$run/drawings" && ls | wc -l)" -eq $((2 * $(wc -l <"$run/inputs"))) ] ||
  fail "carried over: drawings/ holds $(cd "$run/drawings" && ls | tr '\n' '|')"
# The remote sides keep nothing of it.
for h in host1 host2; do
  left=$(cd "$work/$h" && find . -type f | sort | tr '\n' ' ')
  [ -z "$left" ] || fail "carried over: $h kept $left"
done
check_hosts_used "carried over"

if ((failures)); then exit 1; fi
echo "recipes: both ran over ssh; every output and line is a local run's"
