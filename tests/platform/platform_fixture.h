#pragma once
// Shared pieces of the platform tests: directories inside a temporary folder, a protected
// storage over them, and a capture of the debug-print lines.
#include "core/util/run_task.h"
#include <QCoro/QCoroTask>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <exception>
#include <ostream>
#include <map>
#include <memory>
#include <optional>

#include "core/util/debug_print.h"
#include "core/util/scheduler.h"
#include "platform/data_protection.h"
#include "platform/encrypted_file_storage_service_impl.h"
#include "platform/store_path_provider.h"
#include "support/log_capture.h"

// Readable QString values in test failures.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace zelvar::test {

// Every directory the platform names lies under one temporary folder. Each service can be
// switched off to act as a platform without it.
class FakeDirectories final : public PlatformDirectories {
public:
    explicit FakeDirectories(QString root) : root(std::move(root)) {}
    QString applicationSupportDirectory() const override {
        if (!hasAppSupport) throw PlatformServiceUnavailableError(QStringLiteral("no application support directory"));
        return root + QStringLiteral("/data/zelvar");
    }
    QString documentsDirectory() const override {
        if (!hasDocuments) throw PlatformServiceUnavailableError(QStringLiteral("no documents directory"));
        return root + QStringLiteral("/Documents");
    }
    QString temporaryDirectory() const override { return temp.isEmpty() ? root + QStringLiteral("/tmp") : temp; }
    QString configDirectory() const override { return root + QStringLiteral("/config/zelvar"); }

    QString root;
    QString temp;  // when set, the temporary directory
    bool hasAppSupport = true;
    bool hasDocuments = true;
};

using LogCapture = zelvar::testing::LogCapture;

struct Installation {
    QTemporaryDir tmp;
    std::shared_ptr<FakeDirectories> dirs = std::make_shared<FakeDirectories>(tmp.path());
    StorePathProvider paths{dirs};
    QString keyFile = dirs->configDirectory() + QStringLiteral("/data_protection.key");
    std::shared_ptr<UserKeyDataProtection> protection = std::make_shared<UserKeyDataProtection>(keyFile);

    QString storeDir() const { return dirs->applicationSupportDirectory(); }
    QString secureDir() const { return storeDir() + QStringLiteral("/secure_storage"); }
    // A fresh storage object over the same files, as a new process would make.
    std::shared_ptr<EncryptedFileStorageServiceImpl> storage(const QString& constant = QStringLiteral(
                                                                 "zelvar-secure-storage-v1.0")) const {
        return std::make_shared<EncryptedFileStorageServiceImpl>(
            paths, std::make_shared<UserKeyDataProtection>(keyFile), constant);
    }
};

// A manual scheduler installed for one scope.
struct ScopedManualScheduler {
    ScopedManualScheduler() { setCurrentScheduler(&scheduler); }
    ~ScopedManualScheduler() { setCurrentScheduler(nullptr); }
    ManualScheduler scheduler;
};

// Sets (or, with nullopt, removes) an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<QString> value)
        : _name(name), _wasSet(qEnvironmentVariableIsSet(name)), _old(qgetenv(name)) {
        if (value) qputenv(name, value->toUtf8());
        else qunsetenv(name);
    }
    ~ScopedEnv() {
        if (_wasSet) qputenv(_name, _old);
        else qunsetenv(_name);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* _name;
    bool _wasSet;
    QByteArray _old;
};

inline QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every file under the installation's folder (store, protected storage, configuration) with
// its content: two snapshots are equal when nothing was changed.
inline std::map<QString, QByteArray> snapshot(const Installation& inst) {
    std::map<QString, QByteArray> files;
    QDirIterator it(inst.tmp.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files[path] = readFile(path);
    }
    return files;
}

inline void writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(content);
}

}  // namespace zelvar::test
