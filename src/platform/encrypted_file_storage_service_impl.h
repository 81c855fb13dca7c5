#pragma once
// The protected file storage: one file per value in the protected-storage directory.
//
// The file of storage key K is K' + ".dat", where K' is K with every character outside
// A-Z, a-z, 0-9 and "_" replaced by "_". Its content is the stored form of the value V,
// sealed by the data-protection facility (see data_protection.h):
//
//     stored form = URL-safe Base64 (with "=" padding) of tag (32 bytes) + UTF-8 of V
//     tag         = SHA-256 of (UTF-8 of V, then UTF-8 of the integrity constant)
//
// Reading accepts a file holding the bare stored form too (files of earlier installations).
// A file that is missing, does not unseal, is not Base64, is too short, fails its tag or is
// not UTF-8 reads as nothing; so does an empty value.
#include <memory>

#include "platform/data_protection.h"
#include "platform/secure_storage_service.h"
#include "platform/store_path_provider.h"

namespace zelvar {

class EncryptedFileStorageServiceImpl final : public SecureStorageService {
public:
    struct Options {
        // Move the files of an old "secure_storage" directory under the documents directory
        // into the new one on first use.
        bool migrateFromDocuments = true;
    };

    EncryptedFileStorageServiceImpl(StorePathProvider paths, std::shared_ptr<DataProtection> protection,
                                    QString integrityConstant, Options options);
    EncryptedFileStorageServiceImpl(StorePathProvider paths, std::shared_ptr<DataProtection> protection,
                                    QString integrityConstant)
        : EncryptedFileStorageServiceImpl(std::move(paths), std::move(protection), std::move(integrityConstant),
                                          Options{}) {}

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    // Tells why a file gives no value. When the storage looks at an installation from
    // elsewhere (no migration to run) it creates nothing, not even the directory.
    QCoro::Task<StoredValue> inspect(QString key) override;
    // Writes a temporary file, flushes it, and links it to the value's file only when no such
    // file exists: a crash leaves no half-written value, and an existing file is never replaced.
    QCoro::Task<bool> writeIfAbsent(QString key, QString value) override;

    // K' + ".dat" as above.
    static QString fileNameFor(const QString& key);
    // The file that holds `key` (initialises the storage first).
    QCoro::Task<QString> filePathFor(QString key);

    // The stored form of `value` and its inverse (nullopt when the checks fail).
    static QByteArray storedForm(const QString& value, const QString& integrityConstant);
    static std::optional<QString> valueFromStoredForm(const QByteArray& storedForm, const QString& integrityConstant);

private:
    // Sets up the directory and runs the migration once. Nothing here suspends, so callers
    // on the event loop can never overlap inside it: the first call finishes it (or fails,
    // and the next call tries again) before any other call starts.
    QCoro::Task<QString> _ensureInitialised();
    QCoro::Task<void> _migrateFromDocuments(QString directory);

    StorePathProvider _paths;
    std::shared_ptr<DataProtection> _protection;
    QString _integrityConstant;
    Options _options;
    bool _initialised = false;
};

// The file of the user's data-protection key: the user's configuration directory +
// "/data_protection.key" (beside the protected files when the platform has no configuration
// directory).
QString dataProtectionKeyFile(const StorePathProvider& paths);

}  // namespace zelvar
