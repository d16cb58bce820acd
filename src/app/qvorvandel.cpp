// QVOrvandel: the background task server.
#include <cstdio>
#include <string_view>

#include "qv/Version.h"

namespace {

void PrintHelp() {
    std::puts(
        "Usage: qvorvandel [options]\n"
        "\n"
        "Background task server: runs scheduled auto tasks and the jobs that client\n"
        "programs send over TCP port 1998.\n"
        "\n"
        "Options:\n"
        "  --version     print the version and exit\n"
        "  --help        print this text and exit\n"
        "  -Debug<n>     set the trace level (default 1)");
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--version") {
            std::printf("qvorvandel %s\n", qv::kVersion);
            return 0;
        }
        if (arg == "--help" || arg == "-h") {
            PrintHelp();
            return 0;
        }
    }
    PrintHelp();
    return 0;
}
