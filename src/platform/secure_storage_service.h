#pragma once
// Small named text values kept safe on disk: the database key, the fallback key, the web
// service's token and the local device ID.
#include <QCoro/QCoroTask>
#include <QString>
#include <memory>
#include <optional>

namespace zelvar {

class SecureStorageService {
public:
    virtual ~SecureStorageService() = default;
    // The value, or nullopt when there is none or its file does not pass the checks. Never
    // fails because of a file's content; fails only when the storage cannot be set up.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    // Replaces the value.
    virtual QCoro::Task<void> write(QString key, QString value) = 0;
};

// The process-wide protected file storage (the same object on every call), over the
// process's store directory (StorePathProvider::forProcess) and the user's data-protection key.
std::shared_ptr<SecureStorageService> createSecureStorageService();

}  // namespace zelvar
