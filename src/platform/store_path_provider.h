#pragma once
// Where the program keeps its files. PlatformDirectories is the seam to the operating
// system's per-user directories; StorePathProvider derives the store directory, its fallback,
// the protected-storage directory and the persistent-files directory from it. The provider
// keeps no state: every call asks the platform again.
#include <QCoro/QCoroTask>
#include <QString>
#include <memory>

#include "core/util/errors.h"

namespace zelvar {

// The platform has no directory service at all. This alone selects the fallback store
// directory; any other failure of the platform is passed on.
class PlatformServiceUnavailableError : public ZelvarError {
public:
    explicit PlatformServiceUnavailableError(const QString& message) : ZelvarError("MissingPluginException", message) {}
};

// A directory could not be created or used.
class DirectoryError : public ZelvarError {
public:
    explicit DirectoryError(const QString& message) : ZelvarError("FileSystemException", message) {}
};

class PlatformDirectories {
public:
    virtual ~PlatformDirectories() = default;
    // The per-user application-data directory of this application (not created here).
    // Throws PlatformServiceUnavailableError when the platform cannot name one.
    virtual QString applicationSupportDirectory() const = 0;
    // The per-user documents directory. Throws PlatformServiceUnavailableError likewise.
    virtual QString documentsDirectory() const = 0;
    // The system temporary directory.
    virtual QString temporaryDirectory() const = 0;
    // The per-user configuration directory of this application (where the data-protection
    // key lives). Throws PlatformServiceUnavailableError likewise.
    virtual QString configDirectory() const = 0;
};

// Qt's standard paths, independent of the application and organisation names:
// $XDG_DATA_HOME/zelvar, $XDG_CONFIG_HOME/zelvar, the documents directory and $TMPDIR.
class QtPlatformDirectories final : public PlatformDirectories {
public:
    QString applicationSupportDirectory() const override;
    QString documentsDirectory() const override;
    QString temporaryDirectory() const override;
    QString configDirectory() const override;
};

std::shared_ptr<const PlatformDirectories> systemPlatformDirectories();

class StorePathProvider {
public:
    // platform: nullptr means the system's directories. storeDirectoryOverride: when not
    // empty it is the store directory, whatever the platform says (zelvar-tool --data-dir).
    explicit StorePathProvider(std::shared_ptr<const PlatformDirectories> platform = nullptr,
                               QString storeDirectoryOverride = {});

    // The provider every process-wide service uses: the system's directories and the
    // process-wide override, if one was set.
    static StorePathProvider forProcess();
    // Sets (or, with an empty text, clears) the process-wide store directory override.
    // Call before the first service is created.
    static void setProcessStoreDirectoryOverride(const QString& directory);

    // The application-data directory (created if missing), or, when the platform has no
    // directory service, the fallback store directory.
    QCoro::Task<QString> getStoreDirectory() const;
    // The store directory + "/secure_storage", created with missing parents.
    QCoro::Task<QString> getSecureStorageDirectory() const;
    // The protected-storage directory's path as getSecureStorageDirectory() names it, without
    // creating anything (for code that only looks at an installation).
    QString secureStorageDirectoryPath() const;
    // "linux平台: " + the store directory.
    QCoro::Task<QString> getPlatformPathDescription() const;
    // The temporary directory with "/cache/" replaced by "/files/", without a trailing "/",
    // created with missing parents. The debug log falls back to it.
    QCoro::Task<QString> getPersistentFilesDirectory() const;

    // The system temporary directory + "/zelvar_store" (not created here).
    QString fallbackStoreDirectory() const;
    // The application-data directory as the platform names it; throws
    // PlatformServiceUnavailableError like PlatformDirectories.
    QString applicationSupportDirectory() const { return _platform->applicationSupportDirectory(); }

    const PlatformDirectories& platform() const { return *_platform; }
    std::shared_ptr<const PlatformDirectories> platformPtr() const { return _platform; }
    bool hasOverride() const { return !_override.isEmpty(); }

private:
    QString storeDirectoryNow() const;
    std::shared_ptr<const PlatformDirectories> _platform;
    QString _override;
};

// Creates `path` with its missing parents; throws DirectoryError when that fails.
void ensureDirectory(const QString& path);

}  // namespace zelvar
