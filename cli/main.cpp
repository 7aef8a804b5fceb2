// tidex-clean: the cleaning of the Tidex window, for scripts and whole folders.

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cleaning/clean_pass.h"

namespace {

constexpr const char* kVersion = "tidex-clean " TIDEX_VERSION;

constexpr const char* kUsage =
    "Usage: tidex-clean [--strip-header] [--remove-lines N] [--extra-face] INPUT OUTPUT\n"
    "       tidex-clean [options] --out-dir DIR INPUT...\n"
    "\n"
    "Keeps the three leading lines and the ENTITIES section of an ASCII DXF drawing and writes\n"
    "them, with the options applied, as a minimal DXF. Prints the number of 3DFACE entities.\n"
    "\n"
    "  --strip-header     skip the HEADER section line by line up to its ENDSEC\n"
    "  --remove-lines N   drop the N lines after every 3DFACE (N from -32768 to 32767;\n"
    "                     2 drops the layer group of a plain 3DFACE)\n"
    "  --extra-face       close the ENTITIES section with an empty 3DFACE\n"
    "  --out-dir DIR      clean every INPUT to DIR/<its file name>\n"
    "  --help             show this help and exit\n"
    "  --version          show the version and exit\n"
    "\n"
    "Exit status: 0 when every cleaning succeeded, 1 when one failed, 2 for a usage error.\n";

int usageError(const std::string& what) {
    std::fprintf(stderr, "tidex-clean: %s\n\n%s", what.c_str(), kUsage);
    return 2;
}

std::string fileName(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    auto slash = p.find_last_of('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// One cleaning; prints its face count after `label`, or its failure. True on success.
bool clean(const tidex::CleanOptions& options, const std::string& input, const std::string& output,
           const std::string& label) {
    const tidex::CleanResult result = tidex::runPass(options, input, output);
    if (!result.status.ok()) {
        std::fprintf(stderr, "tidex-clean: %s\n", result.status.toString().c_str());
        return false;
    }
    std::printf("%s%llu faces\n", label.c_str(), static_cast<unsigned long long>(result.faces));
    std::fflush(stdout);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    tidex::CleanOptions options;
    options.addExtraFace = false;
    std::string outDir;
    bool haveOutDir = false;
    std::vector<std::string> files;

    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            files.emplace_back(arg);
            continue;
        }
        // A value may follow its option as the next argument or after '='.
        auto value = [&](std::string_view name, std::string& into) -> int {
            if (arg.size() > name.size() && arg[name.size()] == '=') {
                into = std::string(arg.substr(name.size() + 1));
                return 1;
            }
            if (arg != name) return 0;
            if (i + 1 >= argc) return -1;
            into = argv[++i];
            return 1;
        };
        if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--version") {
            std::puts(kVersion);
            return 0;
        } else if (arg == "--strip-header") {
            options.stripHeader = true;
        } else if (arg == "--extra-face") {
            options.addExtraFace = true;
        } else if (arg.starts_with("--remove-lines")) {
            int got = value("--remove-lines", options.linesToRemove);
            if (got == 0) return usageError("unknown option " + std::string(arg));
            if (got < 0) return usageError("--remove-lines needs a number of lines");
            // The text is taken as the window's "# lines" box takes it: read only at a 3DFACE.
            options.removeLines = true;
        } else if (arg.starts_with("--out-dir")) {
            int got = value("--out-dir", outDir);
            if (got == 0) return usageError("unknown option " + std::string(arg));
            if (got < 0 || outDir.empty()) return usageError("--out-dir needs a folder");
            haveOutDir = true;
        } else {
            return usageError("unknown option " + std::string(arg));
        }
    }

    if (!haveOutDir) {
        if (files.size() != 2)
            return usageError("give one INPUT and one OUTPUT, or --out-dir DIR and the inputs");
        return clean(options, files[0], files[1], "") ? 0 : 1;
    }
    if (files.empty()) return usageError("--out-dir needs at least one INPUT");
    bool allClean = true;
    for (const std::string& input : files) {
        std::string output = outDir;
        if (output.back() != '/') output += '/';
        output += fileName(input);
        allClean = clean(options, input, output, input + ": ") && allClean;
    }
    return allClean ? 0 : 1;
}
