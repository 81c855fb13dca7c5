// Helper of the locking test: tries to open box ARGV[2] in directory ARGV[1] from a second
// process. Exit status 0 when it opened (and closed) the box, 1 with the error on stderr.
#include <cstdio>

#include "store/store.h"
#include "store/store_error.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    zelvar::Store store;
    store.setDirectory(QString::fromLocal8Bit(argv[1]));
    try {
        store.openBoxNow(QString::fromLocal8Bit(argv[2]));
        store.closeAllNow();
        return 0;
    } catch (const zelvar::ZelvarError& e) {
        std::fprintf(stderr, "%s\n", e.toString().toUtf8().constData());
        return 1;
    }
}
