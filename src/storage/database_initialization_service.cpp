#include "storage/database_initialization_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

#include "core/util/app_config.h"
#include "core/util/clock.h"
#include "core/util/debug_print.h"
#include "core/util/scheduler.h"
#include "storage/encryption_key_service.h"
#include "core/util/error_text.h"
#include "platform/linux_device_info_source.h"
#include "store/box.h"
#include "store/record_codecs.h"
#include "store/store.h"
#include "store/store_error.h"

namespace zelvar {
namespace {

constexpr int kMaxAttempts = 2;
constexpr Milliseconds kRetryPause{500};

QString failureText(const std::exception& e, const char* where) {
    return errtext::of(e) + QLatin1Char('\n') + errtext::trace(where);
}

// Exclusive locks on the lock files of a directory, held while the files are moved, so that
// the boxes of a program that is still running are never moved from under it.
class HeldLocks {
public:
    ~HeldLocks() {
        for (int fd : _fds) ::close(fd);
    }
    // Locks `path`; throws StoreError when another process holds it.
    void take(const QString& path) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) return;  // gone meanwhile: nothing to protect
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK)
                throw StoreError(QStringLiteral("The box of lock file %1 is open in another process; no file was moved")
                                     .arg(path));
            throw StoreError(QStringLiteral("Cannot lock %1").arg(path));
        }
        _fds.push_back(fd);
    }

private:
    std::vector<int> _fds;
};

}  // namespace

const QStringList& DatabaseInitializationService::boxNames() {
    static const QStringList names{QStringLiteral("maps"), QStringLiteral("records"), QStringLiteral("settings"),
                                   QStringLiteral("battlefronts")};
    return names;
}

DatabaseInitializationService& DatabaseInitializationService::instance() {
    static DatabaseInitializationService service(Store::instance(), StorePathProvider::forProcess(),
                                                 std::make_shared<LinuxDeviceInfoSource>(),
                                                 AppConfig::current().fallbackKeyPrefix);
    return service;
}

DatabaseInitializationService::DatabaseInitializationService(Store& store, StorePathProvider paths,
                                                             std::shared_ptr<const DeviceInfoSource> device,
                                                             QString fallbackKeyPrefix)
    : _store(store), _paths(std::move(paths)), _device(std::move(device)), _fallbackKeyPrefix(std::move(fallbackKeyPrefix)) {}

QCoro::Task<void> DatabaseInitializationService::initializeStoreWithEncryption(
    std::shared_ptr<SecureStorageService> secureStorage) {
    int attempt = 0;
    for (;;) {
        std::exception_ptr failure;
        try {
            const bool recovering = attempt > 0;
            co_await _attempt(secureStorage, recovering);
            debugPrint(QStringLiteral("本地数据库存储初始化完成"));
            co_return;
        } catch (const std::exception& e) {
            ++attempt;
            debugPrint(QStringLiteral("数据库初始化尝试 %1 失败: ").arg(attempt) +
                       failureText(e, "DatabaseInitializationService.initializeStoreWithEncryption"));
            failure = std::current_exception();
        }
        if (attempt >= kMaxAttempts) {
            debugPrint(QStringLiteral("达到最大恢复尝试次数，数据库初始化彻底失败"));
            std::rethrow_exception(failure);
        }
        co_await currentScheduler().sleep(kRetryPause);
        debugPrint(QStringLiteral("正在尝试恢复数据库..."));
    }
}

void DatabaseInitializationService::_registerCodecs(bool onlyLogFailures) {
    for (auto& [typeId, codec] : recordCodecs()) {
        try {
            _store.registerRecordType(typeId, codec);
        } catch (const StoreError& e) {
            if (onlyLogFailures) {
                debugPrint(QStringLiteral("注册数据库类型适配器失败: ") + errtext::of(e));
                continue;
            }
            if (e.message().contains(QLatin1String("already a TypeAdapter")) ||
                e.message().contains(QLatin1String("typeId"))) {
                debugPrint(QStringLiteral("数据库类型适配器已注册，跳过重复注册"));
                return;
            }
            throw;
        }
    }
}

QCoro::Task<void> DatabaseInitializationService::_openAll(std::optional<QByteArray> key) {
    for (const QString& name : boxNames()) {
        const std::optional<QByteArray> boxKey = key;  // each box gets its own cipher
        co_await _store.openBox(name, boxKey);
    }
}

QCoro::Task<void> DatabaseInitializationService::_attempt(std::shared_ptr<SecureStorageService> secureStorage,
                                                          bool recovering) {
    bool platformUnavailable = false;
    try {
        const QString dir = co_await _paths.getStoreDirectory();
        _store.setDirectory(dir);
        _registerCodecs(false);

        auto deviceInfo = std::make_shared<DeviceInfoService>(_device, secureStorage);
        EncryptionKeyService keys(secureStorage, deviceInfo, _fallbackKeyPrefix);
        const QByteArray key = co_await keys.getOrCreateDatabaseKey();
        debugPrint(QStringLiteral("数据库加密密钥已获取（长度：%1字节）").arg(key.size()));

        bool openedWithKey = false;
        try {
            const std::optional<QByteArray> withKey = key;
            co_await _openAll(withKey);
            openedWithKey = true;
            debugPrint(QStringLiteral("数据库盒子已使用设备专属密钥打开"));
        } catch (const std::exception& e) {
            debugPrint(QStringLiteral("使用设备专属密钥打开数据库盒子失败: ") +
                       failureText(e, "DatabaseInitializationService._attempt"));
        }
        if (!openedWithKey) {
            if (!recovering) {
                debugPrint(QStringLiteral("以兼容模式（不加密）打开其余数据库盒子"));
            } else {
                debugPrint(QStringLiteral("正在清理可能损坏的数据库..."));
                co_await _cleanUp();
                debugPrint(QStringLiteral("清理完成，以不加密方式打开数据库盒子"));
            }
            const std::optional<QByteArray> noKey;
            co_await _openAll(noKey);
        }
        const QString description = co_await _paths.getPlatformPathDescription();
        debugPrint(QStringLiteral("数据库存储路径: ") + description);
        co_return;
    } catch (const PlatformServiceUnavailableError& e) {
        debugPrint(QStringLiteral("数据库初始化过程中发生错误: ") + failureText(e, "DatabaseInitializationService._attempt"));
        platformUnavailable = true;
    } catch (const std::exception& e) {
        debugPrint(QStringLiteral("数据库初始化过程中发生错误: ") + failureText(e, "DatabaseInitializationService._attempt"));
        throw;
    }
    if (platformUnavailable) {
        debugPrint(QStringLiteral("平台目录服务不可用，使用备用存储目录（不加密）"));
        const QString dir = co_await _paths.getStoreDirectory();
        _store.setDirectory(dir);
        _registerCodecs(true);
        const std::optional<QByteArray> noKey;
        co_await _openAll(noKey);
        debugPrint(QStringLiteral("备用存储目录: ") + dir);
    }
}

QCoro::Task<void> DatabaseInitializationService::_cleanUp() {
    try {
        debugPrint(QStringLiteral("开始清理损坏的数据库..."));
        try {
            co_await _store.closeAll();
        } catch (const std::exception& e) {
            debugPrint(QStringLiteral("关闭数据库盒子失败: ") + errtext::of(e));
        }

        bool moveFailed = false;
        try {
            const QString dir = co_await _paths.getStoreDirectory();
            if (QFileInfo(dir).isDir()) {
                const Box::Paths sample = Box::Paths::of(dir, QStringLiteral("x"));
                const QString boxExt = sample.box.mid(sample.box.lastIndexOf(QLatin1Char('.')));
                const QString compactionExt = sample.compaction.mid(sample.compaction.lastIndexOf(QLatin1Char('.')));
                const QString lockExt = sample.lock.mid(sample.lock.lastIndexOf(QLatin1Char('.')));

                QFileInfoList files;
                for (const QFileInfo& f : QDir(dir).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks)) {
                    const QString path = f.filePath();
                    if (path.endsWith(boxExt) || path.endsWith(compactionExt) || path.endsWith(lockExt)) files << f;
                }
                HeldLocks locks;
                for (const QFileInfo& f : files)
                    if (f.filePath().endsWith(lockExt)) locks.take(f.filePath());

                int moved = 0;
                QString folder;
                if (!files.isEmpty()) {
                    const DateTime t = now();
                    const auto f = t.fields();
                    const QString base = dir + QLatin1Char('/') + QLatin1String(kDamagedFolderPrefix) +
                                         QStringLiteral("%1%2%3_%4%5%6")
                                             .arg(f.year, 4, 10, QLatin1Char('0'))
                                             .arg(f.month, 2, 10, QLatin1Char('0'))
                                             .arg(f.day, 2, 10, QLatin1Char('0'))
                                             .arg(f.hour, 2, 10, QLatin1Char('0'))
                                             .arg(f.minute, 2, 10, QLatin1Char('0'))
                                             .arg(f.second, 2, 10, QLatin1Char('0'));
                    folder = base;
                    for (int n = 2; QFileInfo::exists(folder); ++n) folder = base + QStringLiteral("_%1").arg(n);
                    if (!QDir().mkpath(folder)) throw DirectoryError(QStringLiteral("Cannot create '%1'").arg(folder));
                    for (const QFileInfo& file : files) {
                        if (!QFile::rename(file.filePath(), folder + QLatin1Char('/') + file.fileName()))
                            throw DirectoryError(QStringLiteral("Cannot move '%1' to '%2'").arg(file.filePath(), folder));
                        ++moved;
                    }
                }
                debugPrint(QStringLiteral("已将 %1 个数据库文件移至 %2（存储目录: %3）").arg(moved).arg(folder, dir));
            }
            _store.setDirectory(dir);
        } catch (const std::exception& e) {
            debugPrint(QStringLiteral("删除数据库文件失败: ") + errtext::of(e));
            moveFailed = true;
        }
        if (moveFailed) {
            const QString dir = co_await _paths.getStoreDirectory();
            _store.setDirectory(dir);
        }
        debugPrint(QStringLiteral("数据库清理完成，准备重新初始化"));
    } catch (const std::exception& e) {
        debugPrint(QStringLiteral("清理数据库过程中发生错误: ") + failureText(e, "DatabaseInitializationService._cleanUp"));
        throw;
    }
}

QCoro::Task<void> openLocalStorage() {
    const std::shared_ptr<SecureStorageService> storage = createSecureStorageService();
    co_await DatabaseInitializationService::instance().initializeStoreWithEncryption(storage);
}

}  // namespace zelvar
