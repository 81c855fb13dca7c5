// zelvar-tool box dump --data-dir DIR BOX [--verbose]   (reached through the box command)
//   Opens the installation in DIR through the game's start-up (protected storage, database key,
//   the four boxes with recovery) and prints the live entries of BOX in key order, one JSON
//   line each: {"key": ..., "value": ...}. "update_prefs" is opened without a key, as the game
//   does. Start-up may recover the installation exactly as the game would (damaged boxes are
//   moved into a dated folder, never deleted).
//
// zelvar-tool keys show --data-dir DIR [--verbose]
//   Opens the protected storage of the installation whose store directory is DIR the way the
//   game does at start-up, and tells whether a database key exists and which files hold it.
//   No key, token or sealed content is ever printed: only presence, size and file names.
//   Exit status: 0 when a usable database key exists, 1 when there is none, 2 on errors.
//
// Shared with the other --data-dir commands (box dump): openDataDir() points the process's
// store directory at DIR before any service exists, so every later step takes the same path as
// the game's start-up.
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
#include "storage/database_initialization_service.h"
#include "platform/encrypted_file_storage_service_impl.h"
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

QString describe(const QString& path, const std::optional<QString>& value, bool isKey) {
    if (!QFileInfo::exists(path)) return QStringLiteral("absent");
    QFile f(path);
    const bool sealed = f.open(QIODevice::ReadOnly) && DataProtection::isSealed(f.read(8));
    const QString form = sealed ? QStringLiteral("sealed") : QStringLiteral("not sealed");
    if (!value || value->isEmpty())
        return QStringLiteral("present but unreadable (%1; damaged, or sealed for another user)").arg(form);
    if (!isKey) return QStringLiteral("present (%1)").arg(form);
    const std::optional<QByteArray> bytes = base64::decode(*value);
    if (!bytes) return QStringLiteral("present but not a key (%1)").arg(form);
    return QStringLiteral("present, %1 bytes (%2)").arg(bytes->size()).arg(form);
}

int keysShow(const QStringList& args) {
    const Options o = Options::parse(args, {QStringLiteral("--verbose")});
    if (o.positional() != QStringList{QStringLiteral("show")}) throw std::invalid_argument("expected: keys show --data-dir DIR");
    const QString dir = openDataDir(o);

    const StorePathProvider paths = StorePathProvider::forProcess();
    const auto storage = createSecureStorageService();
    std::printf("store directory:      %s\n", qPrintable(dir));
    std::printf("data-protection key:  %s (%s)\n", qPrintable(dataProtectionKeyFile(paths)),
                QFileInfo::exists(dataProtectionKeyFile(paths)) ? "present" : "absent");
    const QString secureDir = runTask(paths.getSecureStorageDirectory());
    std::printf("protected storage:    %s\n", qPrintable(secureDir));

    bool usableKey = false;
    for (const Entry& e : kEntries) {
        const QString name = QString::fromLatin1(e.storageKey);
        const QString path = secureDir + QLatin1Char('/') + EncryptedFileStorageServiceImpl::fileNameFor(name);
        const std::optional<QString> value = runTask(storage->read(name));
        const QString state = describe(path, value, e.isKey);
        std::printf("%-21s %s\n", (QString::fromLatin1(e.label) + QLatin1Char(':')).toUtf8().constData(), qPrintable(state));
        if (QFileInfo::exists(path)) std::printf("  held in:            %s\n", qPrintable(path));
        if (e.storageKey == EncryptionKeyService::kDatabaseKeyName)
            usableKey = state.startsWith(QLatin1String("present, 32 bytes"));
    }
    std::printf("database key exists:  %s\n", usableKey ? "yes" : "no");
    return usableKey ? 0 : 1;
}

}  // namespace

QString openDataDir(const Options& o) {
    if (!o.has(QStringLiteral("--data-dir"))) throw std::invalid_argument("--data-dir DIR is required");
    const QString dir = QDir(o.value(QStringLiteral("--data-dir"))).absolutePath();
    if (!QFileInfo(dir).isDir())
        throw std::invalid_argument(("--data-dir: no such directory: " + dir).toStdString());
    if (o.has(QStringLiteral("--verbose")))
        setDebugSink([](const QString& line) { std::fprintf(stderr, "%s\n", line.toUtf8().constData()); });
    StorePathProvider::setProcessStoreDirectoryOverride(dir);
    return QDir::cleanPath(dir);
}

int boxDumpFromDataDir(const Options& o, const QString& boxName) {
    openDataDir(o);
    const QString name = boxName.toLower();
    if (name.isEmpty()) throw std::invalid_argument("a box name is required (maps, records, settings, battlefronts, update_prefs)");
    auto open = [&]() -> QCoro::Task<int> {
        co_await openLocalStorage();
        if (!Store::instance().isBoxOpen(name)) {
            const std::optional<QByteArray> noKey;
            co_await Store::instance().openBox(name, noKey);
        }
        co_return 0;
    };
    runTask(open());
    const std::shared_ptr<Box> box = Store::instance().box(name);
    const TypeRegistry& registry = Store::instance().registry();
    box->forEach([&](const BoxKey& key, const Value& value) {
        // The same lines as "box dump FILE" prints.
        const Json k = key.isInt() ? Json(key.intValue()) : Json(key.text().toStdString());
        std::printf("{\"key\": %s, \"value\": %s}\n", k.dump().c_str(), valueToJson(value, &registry).dump().c_str());
    });
    return 0;
}

Command keysCommand() {
    return {"keys", "tell whether an installation has a database key (never prints it)",
            "keys show --data-dir DIR [--verbose]", keysShow};
}

}  // namespace zelvar::tool
