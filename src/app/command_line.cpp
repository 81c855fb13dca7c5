/*
 * Answers the information options on standard output at the first one met in the arguments, so
 * that main can return before it creates the Qt application.
 */
#include "app/command_line.h"

#include <cstdio>
#include <cstring>

#include "core/util/app_version.h"

namespace zelvar {

int answerInformationOptions(int argc, char* argv[]) {
    // Starts at 1 because argv[0] holds the program's name. The first match ends the scan, so
    // "--version --help" prints just the version, and an argument that matches neither option is
    // passed over.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("zelvar %s\n", qPrintable(appVersionText()));
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf(
                "usage: zelvar [--debug-log] [--log-file PATH | --log-file=PATH]\n"
                "       zelvar --help | --version\n\n"
                "Zelvar %s: Minesweeper campaigns that never need a guess.\n\n"
                "options:\n"
                "  --debug-log          write diagnostic lines to a log file in the default folder\n"
                "  --log-file PATH      write diagnostic lines to PATH (also --log-file=PATH)\n"
                "  --help               this text\n"
                "  --version            the version and build number\n\n"
                "environment (development and self-hosting):\n"
                "  ZELVAR_API_BASE_URL, ZELVAR_WEB_BASE_URL, ZELVAR_EXTRA_CA_FILE, ZELVAR_NETWORK_TIMEOUT_MS\n"
                "  ZELVAR_MACHINE_ID_FILE  the machine-id file the device identity comes from (/etc/machine-id)\n",
                qPrintable(appVersion()));
            return 0;
        }
    }
    // main exits on a status of 0 or more, so this one has to be negative.
    return -1;
}

}  // namespace zelvar
