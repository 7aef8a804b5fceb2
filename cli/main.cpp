// SPDX-License-Identifier: MIT
// tidex-clean: the cleaning of the Tidex window, for scripts and whole folders.

#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "cleaning/clean_options.h"
#include "cleaning/clean_pass.h"
#include "cleaning/standard_descriptors.h"
#include "cli/batch.h"

namespace {

constexpr const char* kVersion = "tidex-clean " TIDEX_VERSION "\n" TIDEX_LICENSE_LINE "\n";

constexpr const char* kUsage =
    "Usage: tidex-clean [OPTION]... INPUT OUTPUT\n"
    "       tidex-clean [OPTION]... -o DIR INPUT...\n"
    "\n"
    "Keeps the three leading lines and the ENTITIES section of a DXF drawing (ASCII\n"
    "or binary) and writes them, with the options applied, as a minimal DXF. Prints\n"
    "the number of 3DFACE entities.\n"
    "\n"
    "  -s, --strip-header     skip the HEADER section line by line up to its ENDSEC\n"
    "  -r, --remove-lines=N   drop the N lines after every 3DFACE (N from -32768 to\n"
    "                         32767; 2 drops the layer group of a plain 3DFACE)\n"
    "  -x, --extra-face       close the ENTITIES section with an empty 3DFACE\n"
    "  -S, --super-clean      write only the faces of the model space, each as a\n"
    "                         plain 3DFACE (3DFACEs, meshes and the faces of inserted\n"
    "                         blocks, in world coordinates); -s and -r are then not\n"
    "                         used\n"
    "      --layers=PATTERNS  with -S, write only the faces on these layers\n"
    "      --exclude-layers=PATTERNS\n"
    "                         with -S, leave out the faces on these layers; a layer\n"
    "                         goes in when it matches some --layers pattern (or none\n"
    "                         is given) and no --exclude-layers pattern. PATTERNS are\n"
    "                         comma-separated layer names, * for any characters and ?\n"
    "                         for one, matched ignoring case; a block's entity on\n"
    "                         layer 0 is on the layer of the INSERT placing it\n"
    "  -o, --out-dir=DIR      clean every INPUT to DIR/<its file name>; DIR must be\n"
    "                         an existing folder\n"
    "      --in-place         let an OUTPUT be the file of its INPUT (by any path or\n"
    "                         link) and replace the drawing with its cleaned version;\n"
    "                         without it such a cleaning is refused\n"
    "  -j, --jobs=N           with --out-dir, clean N inputs at a time (default: one\n"
    "                         per processor); the lines still come in input order\n"
    "      --threads=N        clean a large drawing in blocks, N threads at once\n"
    "                         (default: one per processor but one, 2-3; 1 when -j\n"
    "                         cleans several inputs at a time); 1 reads each drawing\n"
    "                         from start to end on one thread; the result is the same\n"
    "      --progress         show how far the cleaning is on standard error (shown\n"
    "                         unasked on a terminal when the input is over 64 MiB)\n"
    "  -h, --help             show this help and exit\n"
    "  -V, --version          show the version and exit\n"
    "\n"
    "An INPUT of - reads standard input; an OUTPUT of - writes standard output, and\n"
    "the face count then goes to standard error.\n"
    "Short options may be bundled (-sxr 2); -- ends the options.\n"
    "Exit status: 0 when every cleaning succeeded, 1 when one failed, 2 for a usage\n"
    "error.\n"
    "\n"
    "Examples:\n"
    "  tidex-clean -s -r 2 -x egg.dxf egg-clean.dxf\n"
    "  tidex-clean -S -j 4 -o cleaned drawings/*.dxf\n";

enum LongOnly { kProgress = 256, kInPlace, kLayers, kExcludeLayers, kThreads };

constexpr const char* kShortOptions = ":sr:xSo:j:hV";
const option kLongOptions[] = {
    {"strip-header", no_argument, nullptr, 's'},
    {"remove-lines", required_argument, nullptr, 'r'},
    {"extra-face", no_argument, nullptr, 'x'},
    {"out-dir", required_argument, nullptr, 'o'},
    {"jobs", required_argument, nullptr, 'j'},
    {"progress", no_argument, nullptr, kProgress},
    {"super-clean", no_argument, nullptr, 'S'},
    {"in-place", no_argument, nullptr, kInPlace},
    {"layers", required_argument, nullptr, kLayers},
    {"exclude-layers", required_argument, nullptr, kExcludeLayers},
    {"threads", required_argument, nullptr, kThreads},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

int usageError(const std::string& what) {
    std::fprintf(stderr, "tidex-clean: %s\nTry 'tidex-clean --help'\n", what.c_str());
    return 2;
}

// Help and version go to standard output; a write that fails there is a failure, not a success.
int print(const char* text) {
    if (std::fputs(text, stdout) < 0 || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "tidex-clean: cannot write to standard output: %s\n",
                     tidex::systemReason(errno).c_str());
        return 1;
    }
    return 0;
}

// The long option an argument such as "--remo=3" names, for the message about it.
std::string optionName(const char* arg) {
    std::string name = arg;
    if (auto eq = name.find('='); eq != std::string::npos) name.resize(eq);
    return tidex::escapedFileName(name);  // one line, like every message
}

// What was wrong with the option getopt_long stopped at: an unknown short option (optopt holds
// it), or a long one (its argument is the last one taken, even after getopt has moved the files
// aside) that is unknown, ambiguous or given a value it does not take (optopt holds its value).
std::string optionError(int optopt, const char* lastTaken) {
    if (optopt != 0) {
        for (const option* o = kLongOptions; o->name != nullptr; ++o)
            if (o->val == optopt) return "option '--" + std::string(o->name) + "' takes no value";
        return "unknown option '-" + tidex::escapedFileName(std::string(1, static_cast<char>(optopt))) + "'";
    }
    const std::string name = optionName(lastTaken);
    int matches = 0;
    for (const option* o = kLongOptions; o->name != nullptr; ++o)
        if (name.size() > 2 && std::strncmp(o->name, name.c_str() + 2, name.size() - 2) == 0) ++matches;
    if (matches > 1) return "option '" + name + "' is ambiguous";
    return "unknown option '" + name + "'";
}

std::string missingValue(int option) {
    switch (option) {
        case 'r':
            return "option --remove-lines (-r) needs a number of lines";
        case 'o':
            return "option --out-dir (-o) needs a folder";
        case 'j':
            return "option --jobs (-j) needs a number of cleanings at a time";
        case kLayers:
            return "option --layers needs layer name patterns";
        case kExcludeLayers:
            return "option --exclude-layers needs layer name patterns";
        case kThreads:
            return "option --threads needs a number of threads";
        default:
            return "an option needs a value";
    }
}

// A whole number from 1 to most; nothing else is a number of jobs or threads.
bool parseCount(const char* text, unsigned most, unsigned& count) {
    if (*text == '\0') return false;
    unsigned value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + static_cast<unsigned>(*p - '0');
        if (value > most) return false;
    }
    if (value < 1) return false;
    count = value;
    return true;
}
constexpr unsigned kMaxJobs = 1024;
constexpr unsigned kMaxThreads = 64;

std::string fileName(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    auto slash = p.find_last_of('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// What the command line asked for.
struct Arguments {
    tidex::CleanOptions options;
    std::string outDir;
    bool haveOutDir = false;
    bool inPlace = false;
    unsigned jobs = 0;  // one per processor
    tidex::cli::Progress progress = tidex::cli::Progress::Auto;
    std::vector<std::string> files;
};

// Reads the options and operands into `args`. Gives the exit status when the run ends here: after
// the help or the version, or at a usage mistake.
std::optional<int> parseArguments(int argc, char** argv, Arguments& args) {
    args.options.addExtraFace = false;
    // Options and operands may be mixed, as GNU tools allow (unless POSIXLY_CORRECT is set); "-"
    // is an operand. Messages are our own: getopt's would begin with the program's full path.
    opterr = 0;
    for (;;) {
        const int c = getopt_long(argc, argv, kShortOptions, kLongOptions, nullptr);
        if (c == -1) break;
        switch (c) {
            case 's':
                args.options.stripHeader = true;
                break;
            case 'x':
                args.options.addExtraFace = true;
                break;
            case 'r':
                // Checked here, so that a mistyped number is told before any drawing is read, even
                // one without a 3DFACE or under Super Clean; the core reads the same text.
                if (!tidex::parseLinesToRemove(optarg))
                    return usageError(
                        "option --remove-lines (-r) takes a whole number from -32768 to 32767, not '" +
                        tidex::escapedFileName(optarg) + "'");
                args.options.removeLines = true;
                args.options.linesToRemove = optarg;
                break;
            case 'o':
                if (*optarg == '\0') return usageError("option --out-dir (-o) needs a folder");
                args.outDir = optarg;
                args.haveOutDir = true;
                break;
            case 'j':
                if (!parseCount(optarg, kMaxJobs, args.jobs))
                    return usageError("option --jobs (-j) takes a whole number from 1 to 1024, not '" +
                                      tidex::escapedFileName(optarg) + "'");
                break;
            case kThreads:
                if (!parseCount(optarg, kMaxThreads, args.options.threads))
                    return usageError("option --threads takes a whole number from 1 to 64, not '" +
                                      tidex::escapedFileName(optarg) + "'");
                break;
            case kProgress:
                args.progress = tidex::cli::Progress::On;
                break;
            case 'S':
                args.options.superClean = true;
                break;
            case kInPlace:
                args.inPlace = true;
                break;
            case kLayers:
            case kExcludeLayers: {
                const char* name = c == kLayers ? "--layers" : "--exclude-layers";
                const auto patterns = tidex::parseLayerPatterns(optarg);
                if (!patterns)
                    return usageError(
                        std::string("option ") + name +
                        " takes comma-separated layer name patterns, none of them empty, not '" +
                        tidex::escapedFileName(optarg) + "'");
                auto& list = c == kLayers ? args.options.layers.include : args.options.layers.exclude;
                list.insert(list.end(), patterns->begin(), patterns->end());
                break;
            }
            case 'h':
                return print(kUsage);
            case 'V':
                return print(kVersion);
            case ':':
                return usageError(missingValue(optopt));
            default:
                return usageError(optionError(optopt, argv[optind - 1]));
        }
    }
    args.files.assign(argv + optind, argv + argc);
    if (!args.haveOutDir && args.files.size() != 2)
        return usageError("give one INPUT and one OUTPUT, or --out-dir DIR and the inputs");
    if (args.haveOutDir && args.files.empty()) return usageError("--out-dir needs at least one INPUT");
    // Only Super Clean knows the layers of faces; a choice the cleaning would ignore is refused.
    if (args.options.layers.any() && !args.options.superClean)
        return usageError("--layers and --exclude-layers choose the faces of --super-clean: add it");
    return std::nullopt;
}

// One cleaning for INPUT OUTPUT, or one per input into the folder.
std::vector<tidex::cli::Task> makeTasks(const Arguments& args) {
    std::vector<tidex::cli::Task> tasks;
    if (!args.haveOutDir) {
        tasks.push_back({args.files[0], args.files[1], "", args.inPlace});
        return tasks;
    }
    for (const std::string& input : args.files) {
        std::string output = args.outDir;
        if (output.back() != '/') output += '/';
        output += fileName(input);
        tasks.push_back({input, output, tidex::shownFileName(input) + ": ", args.inPlace});
    }
    return tasks;
}

// A folder that is not there would fail every input alike; one message says it before any input
// is opened.
bool outDirIsAFolder(const std::string& dir) {
    struct stat st {};
    const int error = ::stat(dir.c_str(), &st) == 0 ? 0 : errno;
    if (error == 0 && S_ISDIR(st.st_mode)) return true;
    // Not there, a file in its place, or a file on its path: the user named no folder.
    const bool missing = error == 0 || error == ENOENT || error == ENOTDIR;
    std::fprintf(stderr, "tidex-clean: %s: %s\n", tidex::shownFileName(dir).c_str(),
                 missing ? "no such folder" : tidex::systemReason(error).c_str());
    return false;
}

// A drawing typed at a prompt, or a forgotten "<", would otherwise look like a program that hangs.
void sayWhenReadingATerminal(const std::vector<tidex::cli::Task>& tasks) {
    const bool readsStdin =
        std::any_of(tasks.begin(), tasks.end(), [](const tidex::cli::Task& t) { return t.input == "-"; });
    if (readsStdin && ::isatty(STDIN_FILENO))
        std::fputs("tidex-clean: reading the drawing from standard input (end it with Ctrl-D)\n", stderr);
}

// The exit status of the run: a report that could not be written fails it too.
int finish(const tidex::cli::BatchResult& result) {
    int stdoutError = result.stdoutError;
    if (stdoutError == 0 && std::fclose(stdout) != 0) stdoutError = errno;
    if (stdoutError != 0) {
        std::fprintf(stderr, "tidex-clean: cannot write to standard output: %s\n",
                     tidex::systemReason(stdoutError).c_str());
        return 1;
    }
    return result.allClean ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (!tidex::guardStandardDescriptors()) {
        std::fprintf(stderr, "tidex-clean: cannot open /dev/null in place of a closed standard stream: %s\n",
                     tidex::systemReason(errno).c_str());
        return 1;
    }
    Arguments args;
    if (const std::optional<int> status = parseArguments(argc, argv, args)) return *status;
    if (args.haveOutDir && !outDirIsAFolder(args.outDir)) return 1;
    const std::vector<tidex::cli::Task> tasks = makeTasks(args);
    sayWhenReadingATerminal(tasks);
    const unsigned jobs = args.jobs != 0 ? args.jobs : tidex::cli::processorCount();
    // Several cleanings at a time keep the processors busy already: each takes one thread
    // unless told otherwise.
    if (args.options.threads == 0 && jobs > 1 && tasks.size() > 1) args.options.threads = 1;
    return finish(tidex::cli::runBatch(tasks, args.options, jobs, args.progress));
}
