// zelvar-tool keys show --data-dir DIR [--verbose]
//   Looks at the protected storage of the installation whose store directory is DIR, as the
//   game's start-up reads it, and tells whether a database key exists and which files hold it.
//   No key, token or sealed content is ever printed: only presence, size and file names.
//   Nothing is created or changed, in DIR or in the user's configuration.
//   Exit status: 0 when a usable database key exists, 1 when there is none (and no box needs
//   one: the game would make a new key), 2 when a key file exists but gives no key, or when
//   none exists while boxes hold data that needs it (the reason, naming the key file and the
//   boxes, goes to stderr), and on other errors.
//
// Shared with the other --data-dir commands: openDataDir() points the process's store
// directory at DIR before any service exists, so every later step takes the same path as the
// game's start-up, and stops a command whose installation has a key file that gives no key, or
// no key file while its boxes need one, before it can change anything.
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <exception>
#include <optional>
#include <stdexcept>

#include "command.h"
#include "core/util/base64.h"
#include "core/util/debug_print.h"
#include "platform/data_protection.h"
#include "platform/encrypted_file_storage_service_impl.h"
#include "storage/database_initialization_service.h"
#include "storage/encryption_key_service.h"
#include "store/store.h"
#include "store/value_json.h"

namespace zelvar::tool {

namespace {

struct Entry {
    const char* label;
    const char* storageKey;
    bool isKey;  // a 32-byte key in Base64, whose size is worth telling
};

const Entry kEntries[] = {
    {"database key", EncryptionKeyService::kDatabaseKeyName, true},
    {"key version", EncryptionKeyService::kKeyVersionName, false},
    {"fallback key", EncryptionKeyService::kFallbackKeyName, true},
};

QString describe(const StoredValue& stored, bool isKey) {
    if (stored.state == StoredValue::State::absent) return QStringLiteral("absent");
    QFile f(stored.file);
    const bool sealed = f.open(QIODevice::ReadOnly) && DataProtection::isSealed(f.read(8));
    const QString form = sealed ? QStringLiteral("sealed") : QStringLiteral("not sealed");
    if (stored.state == StoredValue::State::unreadable)
        return QStringLiteral("present but unreadable (%1; damaged, or sealed for another user)").arg(form);
    if (!isKey) return QStringLiteral("present (%1)").arg(form);
    const std::optional<QByteArray> bytes = base64::decode(stored.value);
    if (!bytes) return QStringLiteral("present but not a key (%1)").arg(form);
    return QStringLiteral("present, %1 bytes (%2)").arg(bytes->size()).arg(form);
}

int keysShow(const QStringList& args) {
    const Options o = Options::parse(args, {QStringLiteral("--verbose")});
    if (o.positional() != QStringList{QStringLiteral("show")})
        throw std::invalid_argument("expected: keys show --data-dir DIR");
    const QString dir = openDataDir(o, false);

    const StorePathProvider paths = StorePathProvider::forProcess();
    const auto storage = createSecureStorageService();
    const QString protectionKey = dataProtectionKeyFile(paths);
    std::printf("store directory:      %s\n", qPrintable(dir));
    std::printf("data-protection key:  %s (%s)\n", qPrintable(protectionKey),
                QFileInfo::exists(protectionKey) ? "present" : "absent");
    std::printf("protected storage:    %s\n", qPrintable(paths.secureStorageDirectoryPath()));

    for (const Entry& e : kEntries) {
        const StoredValue stored = runTask(storage->inspect(QString::fromLatin1(e.storageKey)));
        const QString state = describe(stored, e.isKey);
        std::printf("%-21s %s\n", (QString::fromLatin1(e.label) + QLatin1Char(':')).toUtf8().constData(),
                    qPrintable(state));
        if (stored.state != StoredValue::State::absent)
            std::printf("  held in:            %s\n", qPrintable(stored.file));
    }
    // The decision the game's start-up takes, with its reason when the key cannot be had.
    EncryptionKeyService keys(storage, nullptr, QString());
    const std::optional<QByteArray> fallback = runTask(keys.readStoredFallbackKey());
    std::optional<QByteArray> key;
    try {
        key = runTask(keys.readDatabaseKey([&dir, &fallback] {
            return DatabaseInitializationService::boxesNeedingTheDatabaseKey(FileSystem::system(), dir, fallback);
        }));
    } catch (const DatabaseKeyError& e) {
        const bool missing =
            runTask(storage->inspect(QString::fromLatin1(EncryptionKeyService::kDatabaseKeyName))).state ==
            StoredValue::State::absent;
        std::printf("database key exists:  %s\n", missing ? "no, and the boxes hold data that needs it" : "unreadable");
        std::fflush(stdout);
        std::fprintf(stderr, "zelvar-tool keys: %s\n", e.message().toUtf8().constData());
        return 2;
    }
    std::printf("database key exists:  %s\n", key ? "yes" : "no");
    return key ? 0 : 1;
}

}  // namespace

QString openDataDir(const Options& o, bool checkKey) {
    if (!o.has(QStringLiteral("--data-dir"))) throw std::invalid_argument("--data-dir DIR is required");
    const QString dir = QDir(o.value(QStringLiteral("--data-dir"))).absolutePath();
    if (!QFileInfo(dir).isDir()) throw std::invalid_argument(("--data-dir: no such directory: " + dir).toStdString());
    if (o.has(QStringLiteral("--verbose")))
        setDebugSink([](const QString& line) { std::fprintf(stderr, "%s\n", line.toUtf8().constData()); });
    StorePathProvider::setProcessStoreDirectoryOverride(dir);
    if (checkKey) {
        // Read only: an installation whose key file gives no key, or whose boxes need a key
        // file that is missing, is left exactly as it is.
        runTask(checkDatabaseKey(createSecureStorageService(), dir));
    }
    return QDir::cleanPath(dir);
}

Command keysCommand() {
    return {"keys", "tell whether an installation has a database key (never prints it)",
            "keys show --data-dir DIR [--verbose]", keysShow};
}

}  // namespace zelvar::tool
