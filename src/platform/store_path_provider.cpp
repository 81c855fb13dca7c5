/*
 * Works out the program's directories from Qt's standard paths and creates them where a caller
 * needs them to exist. The store directory is chosen in a fixed order: an override, then the
 * platform's application-data directory, then a folder under the temporary directory when the
 * platform names none. The protected-storage directory hangs below whichever was chosen. The
 * process-wide override is one shared string, read when forProcess() builds a provider, so it has
 * to be set before that; existing providers keep their own copy.
 */
#include "platform/store_path_provider.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "core/util/debug_print.h"

namespace zelvar {
namespace {

const QString kAppFolder = QStringLiteral("zelvar");

QString standardLocation(QStandardPaths::StandardLocation location, const char* what) {
    const QString dir = QStandardPaths::writableLocation(location);
    if (dir.isEmpty())
        throw PlatformServiceUnavailableError(
            QStringLiteral("No implementation found for the %1 directory").arg(QLatin1String(what)));
    return QDir::cleanPath(dir);
}

// The function-local static is built on the first call, so it does not depend on the
// initialisation order of other globals. Returning a reference lets the setter write the same
// string that forProcess() reads.
QString& processOverride() {
    static QString dir;
    return dir;
}

}  // namespace

QString QtPlatformDirectories::applicationSupportDirectory() const {
    return standardLocation(QStandardPaths::GenericDataLocation, "application support") + QLatin1Char('/') + kAppFolder;
}

QString QtPlatformDirectories::documentsDirectory() const {
    return standardLocation(QStandardPaths::DocumentsLocation, "documents");
}

QString QtPlatformDirectories::temporaryDirectory() const {
    return QDir::cleanPath(QDir::tempPath());
}

QString QtPlatformDirectories::configDirectory() const {
    return standardLocation(QStandardPaths::GenericConfigLocation, "configuration") + QLatin1Char('/') + kAppFolder;
}

std::shared_ptr<const PlatformDirectories> systemPlatformDirectories() {
    static const auto dirs = std::make_shared<const QtPlatformDirectories>();
    return dirs;
}

void ensureDirectory(const QString& path) {
    if (path.isEmpty()) throw DirectoryError(QStringLiteral("Cannot create a directory with an empty path"));
    if (QFileInfo(path).isDir()) return;
    // The second isDir() looks at the disk again, so success means that a directory is there and
    // not merely that mkpath() returned true.
    if (!QDir().mkpath(path) || !QFileInfo(path).isDir())
        throw DirectoryError(QStringLiteral("Creation failed, path = '%1'").arg(path));
}

StorePathProvider::StorePathProvider(std::shared_ptr<const PlatformDirectories> platform,
                                     QString storeDirectoryOverride)
    : _platform(platform ? std::move(platform) : systemPlatformDirectories()),
      _override(storeDirectoryOverride.isEmpty() ? QString() : QDir::cleanPath(storeDirectoryOverride)) {}

StorePathProvider StorePathProvider::forProcess() {
    return StorePathProvider(nullptr, processOverride());
}

void StorePathProvider::setProcessStoreDirectoryOverride(const QString& directory) {
    // A relative path is resolved against the working directory at this moment, so a later change
    // of directory does not move the store: `data` set while in /srv becomes /srv/data.
    processOverride() = directory.isEmpty() ? QString() : QDir(directory).absolutePath();
}

QString StorePathProvider::fallbackStoreDirectory() const {
    return _platform->temporaryDirectory() + QStringLiteral("/zelvar_store");
}

QString StorePathProvider::storeDirectoryNow() const {
    if (hasOverride()) {
        ensureDirectory(_override);
        return _override;
    }
    QString dir;
    try {
        dir = _platform->applicationSupportDirectory();
    } catch (const PlatformServiceUnavailableError&) {
        const QString fallback = fallbackStoreDirectory();
        ensureDirectory(fallback);
        debugPrint(QStringLiteral("使用备用存储目录: ") + fallback);
        return fallback;
    }
    ensureDirectory(dir);
    return dir;
}

// Follows the same choice as storeDirectoryNow() but leaves out ensureDirectory(). A change to the
// order in one has to be made in the other, or the two would name different directories.
QString StorePathProvider::secureStorageDirectoryPath() const {
    QString store;
    if (hasOverride()) {
        store = _override;
    } else {
        try {
            store = _platform->applicationSupportDirectory();
        } catch (const PlatformServiceUnavailableError&) {
            store = fallbackStoreDirectory();
        }
    }
    return store + QStringLiteral("/secure_storage");
}

QCoro::Task<QString> StorePathProvider::getStoreDirectory() const {
    co_return storeDirectoryNow();
}

QCoro::Task<QString> StorePathProvider::getSecureStorageDirectory() const {
    const QString store = storeDirectoryNow();
    debugPrint(QStringLiteral("存储目录: ") + store);
    const QString dir = store + QStringLiteral("/secure_storage");
    ensureDirectory(dir);
    co_return dir;
}

QCoro::Task<QString> StorePathProvider::getPlatformPathDescription() const {
    co_return QStringLiteral("linux平台: ") + storeDirectoryNow();
}

QCoro::Task<QString> StorePathProvider::getPersistentFilesDirectory() const {
    QString dir = _platform->temporaryDirectory();
    // `/var/cache/app` becomes `/var/files/app`, while `/tmp` has no match and stays as it is. The
    // size check below keeps a bare `/` from being chopped to an empty path, which
    // ensureDirectory() refuses.
    dir.replace(QStringLiteral("/cache/"), QStringLiteral("/files/"));
    if (dir.size() > 1 && dir.endsWith(QLatin1Char('/'))) dir.chop(1);
    ensureDirectory(dir);
    co_return dir;
}

}  // namespace zelvar
