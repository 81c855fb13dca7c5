// Helper of the racing-writers test: waits until the file GO exists, then stores VALUE under
// the key "k" with writeIfAbsent in the protected storage of store directory DIR (user key in
// KEYFILE), racing other copies of itself. Prints "written" or "exists", then the value stored.
#include <unistd.h>
#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>

#include "core/util/run_task.h"
#include "platform/data_protection.h"
#include "platform/encrypted_file_storage_service_impl.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 5) return 2;
    const QString dir = QString::fromLocal8Bit(argv[1]), keyFile = QString::fromLocal8Bit(argv[2]),
                  go = QString::fromLocal8Bit(argv[3]), value = QString::fromLocal8Bit(argv[4]);
    zelvar::EncryptedFileStorageServiceImpl storage(
        zelvar::StorePathProvider(nullptr, dir), std::make_shared<zelvar::UserKeyDataProtection>(keyFile),
        QStringLiteral("zelvar-secure-storage-v1.0"), {.migrateFromDocuments = false});
    for (int i = 0; i < 20000 && !QFileInfo::exists(go); ++i) ::usleep(500);
    try {
        const bool written = zelvar::runTask(storage.writeIfAbsent(QStringLiteral("k"), value));
        const std::optional<QString> stored = zelvar::runTask(storage.read(QStringLiteral("k")));
        std::printf("%s %s\n", written ? "written" : "exists", stored ? qPrintable(*stored) : "-");
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
