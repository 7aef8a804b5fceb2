// tidex-clean: the cleaning of the Tidex window, for scripts and whole folders.

#include <getopt.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cleaning/clean_pass.h"
#include "cleaning/standard_descriptors.h"
#include "cli/batch.h"

namespace {

constexpr const char* kVersion = "tidex-clean " TIDEX_VERSION "\n" TIDEX_LICENSE_LINE "\n";

constexpr const char* kUsage =
    "Usage: tidex-clean [OPTION]... INPUT OUTPUT\n"
    "       tidex-clean [OPTION]... -o DIR INPUT...\n"
    "\n"
    "Keeps the three leading lines and the ENTITIES section of a DXF drawing (ASCII or binary)\n"
    "and writes them, with the options applied, as a minimal DXF. Prints the number of 3DFACE\n"
    "entities.\n"
    "\n"
    "  -s, --strip-header     skip the HEADER section line by line up to its ENDSEC\n"
    "  -r, --remove-lines=N   drop the N lines after every 3DFACE (N from -32768 to 32767;\n"
    "                         2 drops the layer group of a plain 3DFACE)\n"
    "  -x, --extra-face       close the ENTITIES section with an empty 3DFACE\n"
    "      --super-clean      write only the faces of the model space, each as a plain 3DFACE\n"
    "                         (3DFACEs, meshes and the faces of inserted blocks, in world\n"
    "                         coordinates); --strip-header and --remove-lines are then not used\n"
    "      --layers=PATTERNS  with --super-clean, write only the faces on these layers\n"
    "      --exclude-layers=PATTERNS\n"
    "                         with --super-clean, leave out the faces on these layers; a layer\n"
    "                         goes in when it matches some --layers pattern (or none is given)\n"
    "                         and no --exclude-layers pattern. PATTERNS are comma-separated\n"
    "                         layer names where * stands for any characters and ? for one (no\n"
    "                         other character is special), matched ignoring case. A block's\n"
    "                         entity on layer 0 is on the layer of the INSERT placing it. A\n"
    "                         pattern that matches no layer of the drawing is said on standard\n"
    "                         error\n"
    "  -o, --out-dir=DIR      clean every INPUT to DIR/<its file name>\n"
    "      --in-place         let an OUTPUT be the file of its INPUT (by any path or link) and\n"
    "                         replace the drawing with its cleaned version; without it such a\n"
    "                         cleaning is refused\n"
    "  -j, --jobs=N           with --out-dir, clean N inputs at a time (default: one per\n"
    "                         processor); the lines still come in the order of the inputs\n"
    "      --progress         show how far the cleaning is on standard error (shown unasked\n"
    "                         on a terminal when the input is larger than 64 MiB)\n"
    "  -h, --help             show this help and exit\n"
    "  -V, --version          show the version and exit\n"
    "\n"
    "An INPUT of - reads standard input; an OUTPUT of - writes standard output, and the face\n"
    "count then goes to standard error.\n"
    "Short options may be bundled (-sxr 2); -- ends the options.\n"
    "Exit status: 0 when every cleaning succeeded, 1 when one failed, 2 for a usage error.\n";

enum LongOnly { kProgress = 256, kSuperClean, kInPlace, kLayers, kExcludeLayers };

constexpr const char* kShortOptions = ":sr:xo:j:hV";
const option kLongOptions[] = {
    {"strip-header", no_argument, nullptr, 's'},
    {"remove-lines", required_argument, nullptr, 'r'},
    {"extra-face", no_argument, nullptr, 'x'},
    {"out-dir", required_argument, nullptr, 'o'},
    {"jobs", required_argument, nullptr, 'j'},
    {"progress", no_argument, nullptr, kProgress},
    {"super-clean", no_argument, nullptr, kSuperClean},
    {"in-place", no_argument, nullptr, kInPlace},
    {"layers", required_argument, nullptr, kLayers},
    {"exclude-layers", required_argument, nullptr, kExcludeLayers},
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
        default:
            return "an option needs a value";
    }
}

// A whole number from 1 to 1024; nothing else is a number of jobs.
bool parseJobs(const char* text, unsigned& jobs) {
    if (*text == '\0') return false;
    unsigned value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + static_cast<unsigned>(*p - '0');
        if (value > 1024) return false;
    }
    if (value < 1) return false;
    jobs = value;
    return true;
}

std::string fileName(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    auto slash = p.find_last_of('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
    if (!tidex::guardStandardDescriptors()) {
        std::fprintf(stderr, "tidex-clean: cannot open /dev/null in place of a closed standard stream: %s\n",
                     tidex::systemReason(errno).c_str());
        return 1;
    }
    tidex::CleanOptions options;
    options.addExtraFace = false;
    std::string outDir;
    bool haveOutDir = false;
    bool inPlace = false;
    unsigned jobs = 0;  // one per processor
    tidex::cli::Progress progress = tidex::cli::Progress::Auto;

    // Options and operands may be mixed, as GNU tools allow (unless POSIXLY_CORRECT is set); "-"
    // is an operand. Messages are our own: getopt's would begin with the program's full path.
    opterr = 0;
    for (;;) {
        const int c = getopt_long(argc, argv, kShortOptions, kLongOptions, nullptr);
        if (c == -1) break;
        switch (c) {
            case 's':
                options.stripHeader = true;
                break;
            case 'x':
                options.addExtraFace = true;
                break;
            case 'r':
                // The text is taken as the window's "# lines" box takes it: read only at a 3DFACE.
                options.removeLines = true;
                options.linesToRemove = optarg;
                break;
            case 'o':
                if (*optarg == '\0') return usageError("option --out-dir (-o) needs a folder");
                outDir = optarg;
                haveOutDir = true;
                break;
            case 'j':
                if (!parseJobs(optarg, jobs))
                    return usageError("option --jobs (-j) takes a whole number from 1 to 1024, not '" +
                                      tidex::escapedFileName(optarg) + "'");
                break;
            case kProgress:
                progress = tidex::cli::Progress::On;
                break;
            case kSuperClean:
                options.superClean = true;
                break;
            case kInPlace:
                inPlace = true;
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
                auto& list = c == kLayers ? options.layers.include : options.layers.exclude;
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
    std::vector<std::string> files(argv + optind, argv + argc);
    // Only Super Clean knows the layers of faces; a choice the cleaning would ignore is refused.
    if (options.layers.any() && !options.superClean)
        return usageError("--layers and --exclude-layers choose the faces of --super-clean: add it");

    std::vector<tidex::cli::Task> tasks;
    if (!haveOutDir) {
        if (files.size() != 2)
            return usageError("give one INPUT and one OUTPUT, or --out-dir DIR and the inputs");
        tasks.push_back({files[0], files[1], "", inPlace});
    } else {
        if (files.empty()) return usageError("--out-dir needs at least one INPUT");
        for (const std::string& input : files) {
            std::string output = outDir;
            if (output.back() != '/') output += '/';
            output += fileName(input);
            tasks.push_back({input, output, tidex::shownFileName(input) + ": ", inPlace});
        }
    }
    if (jobs == 0) jobs = tidex::cli::processorCount();

    const tidex::cli::BatchResult result = tidex::cli::runBatch(tasks, options, jobs, progress);
    int stdoutError = result.stdoutError;
    if (stdoutError == 0 && std::fclose(stdout) != 0) stdoutError = errno;
    if (stdoutError != 0) {
        std::fprintf(stderr, "tidex-clean: cannot write to standard output: %s\n",
                     tidex::systemReason(stdoutError).c_str());
        return 1;
    }
    return result.allClean ? 0 : 1;
}
