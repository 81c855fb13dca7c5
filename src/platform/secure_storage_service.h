#pragma once
// Small named text values kept safe on disk: the database key, the fallback key, the web
// service's token and the local device ID.
#include <QCoro/QCoroTask>
#include <QString>
#include <memory>
#include <optional>

namespace zelvar {

// What the storage holds for one key, with a file that exists but gives no value told apart
// from no file at all.
struct StoredValue {
    enum class State {
        absent,      // nothing is stored under the key
        present,     // `value` is the stored value
        unreadable,  // a file exists but does not give a value; `problem` says why
    };
    State state = State::absent;
    QString value;
    QString file;     // the file that holds the value, when the storage keeps one
    QString problem;  // for `unreadable`: the likely cause, in words (never the content)
};

class SecureStorageService {
public:
    virtual ~SecureStorageService() = default;
    // The value, or nullopt when there is none or its file does not pass the checks. Never
    // fails because of a file's content; fails only when the storage cannot be set up.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    // Replaces the value.
    virtual QCoro::Task<void> write(QString key, QString value) = 0;

    // Like read(), but tells a missing value from one whose file exists and cannot be read.
    // The default answers from read() (a storage without files has nothing unreadable).
    virtual QCoro::Task<StoredValue> inspect(QString key);
    // Stores the value only when no file for the key exists: true when it was written, false
    // when one already existed (it is left as it is). Of writers racing for the same key, in
    // this or another process, exactly one writes. The default is read() then write().
    virtual QCoro::Task<bool> writeIfAbsent(QString key, QString value);
};

// The process-wide protected file storage (the same object on every call), over the
// process's store directory (StorePathProvider::forProcess) and the user's data-protection key.
std::shared_ptr<SecureStorageService> createSecureStorageService();

}  // namespace zelvar
