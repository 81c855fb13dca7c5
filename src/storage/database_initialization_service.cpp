/*
 * Opens the local store at start-up. openLocalStorage calls initializeStoreWithEncryption, which
 * runs _attempt at most twice; an attempt sets the directory, registers the codecs, obtains the
 * key and then opens the boxes one by one. Boxes that stay unreadable on the second attempt are
 * moved to a dated folder by _cleanUp and opened anew. When the platform service is unavailable,
 * the attempt ends on a separate path that opens the boxes without a key.
 * boxesNeedingTheDatabaseKey inspects the files without opening the store and also serves
 * checkDatabaseKey.
 */
#include "storage/database_initialization_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <vector>

#include "core/util/app_config.h"
#include "core/util/clock.h"
#include "core/util/debug_print.h"
#include "core/util/errors.h"
#include "core/util/scheduler.h"
#include "platform/linux_device_info_source.h"
#include "storage/database_key_error.h"
#include "storage/encryption_key_service.h"
#include "store/box.h"
#include "store/box_cipher.h"
#include "store/box_index.h"
#include "store/record_codecs.h"
#include "store/store.h"
#include "store/store_error.h"

namespace zelvar {
namespace {

// Counts the first try, so there is a single retry, half a second after the first failure.
constexpr int kMaxAttempts = 2;
constexpr Milliseconds kRetryPause{500};

}  // namespace

// The one list behind opening the boxes and scanning them for the key. Its order is the order in
// which the boxes are opened.
const QStringList& DatabaseInitializationService::boxNames() {
    static const QStringList names{QStringLiteral("maps"), QStringLiteral("records"), QStringLiteral("settings"),
                                   QStringLiteral("battlefronts")};
    return names;
}

// Built on the first call and kept until the process ends. The key prefix is read from the
// configuration at that moment, so a later change of configuration does not reach it.
DatabaseInitializationService& DatabaseInitializationService::instance() {
    static DatabaseInitializationService service(Store::instance(), StorePathProvider::forProcess(),
                                                 std::make_shared<LinuxDeviceInfoSource>(),
                                                 AppConfig::current().fallbackKeyPrefix);
    return service;
}

// The store is held by reference and must outlive the service; the other arguments are moved in.
DatabaseInitializationService::DatabaseInitializationService(Store& store, StorePathProvider paths,
                                                             std::shared_ptr<const DeviceInfoSource> device,
                                                             QString fallbackKeyPrefix)
    : _store(store),
      _paths(std::move(paths)),
      _device(std::move(device)),
      _fallbackKeyPrefix(std::move(fallbackKeyPrefix)) {}

// With two failures the count runs 0, 1, 2: after the first, 1 is below kMaxAttempts, so it pauses
// and tries again with recovering true; after the second, 2 reaches the limit and that last
// failure goes to the caller.
QCoro::Task<void> DatabaseInitializationService::initializeStoreWithEncryption(
    std::shared_ptr<SecureStorageService> secureStorage) {
    int attempt = 0;
    for (;;) {
        // Carries the failure out of the handler, because co_await is not allowed inside a catch
        // block and the pause has to come after it.
        std::exception_ptr failure;
        try {
            const bool recovering = attempt > 0;
            co_await _attempt(secureStorage, recovering);
            debugPrint(QStringLiteral("本地数据库存储初始化完成"));
            co_return;
        } catch (const DatabaseKeyError& e) {
            // Nothing a second attempt could mend, and nothing may change: start-up stops here.
            debugPrint(QStringLiteral("数据库加密密钥不可用，停止初始化: ") + failureText(e));
            throw;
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

// With onlyLogFailures a refused codec is logged and the rest are still registered. Without it, a
// refusal either ends the loop quietly or reaches the caller, depending on its message.
void DatabaseInitializationService::_registerCodecs(bool onlyLogFailures) {
    for (auto& [typeId, codec] : recordCodecs()) {
        try {
            _store.registerRecordType(typeId, codec);
        } catch (const StoreError& e) {
            if (onlyLogFailures) {
                debugPrint(QStringLiteral("注册数据库类型适配器失败: ") + failureText(e));
                continue;
            }
            // This test depends on the wording of the store's message. If that wording changes, a
            // repeated registration, as on a second attempt, fails the attempt instead of being
            // skipped. A match ends the whole loop, not just this codec.
            if (e.message().contains(QLatin1String("already a TypeAdapter")) ||
                e.message().contains(QLatin1String("typeId"))) {
                debugPrint(QStringLiteral("数据库类型适配器已注册，跳过重复注册"));
                return;
            }
            throw;
        }
    }
}

// Stops at the first box that fails and leaves the later ones unopened.
QCoro::Task<void> DatabaseInitializationService::_openAll(std::optional<QByteArray> key) {
    for (const QString& name : boxNames()) {
        const std::optional<QByteArray> boxKey = key;  // each box gets its own cipher
        auto opening = _store.openBox(name, boxKey);
        co_await opening;
    }
}

// If only "records" is unreadable, the first attempt gets through "maps" and throws at "records".
// The second notes "records", goes on to "settings" and "battlefronts", and then moves the one bad
// box aside.
QCoro::Task<void> DatabaseInitializationService::_attempt(std::shared_ptr<SecureStorageService> secureStorage,
                                                          bool recovering) {
    // Set in the handler and acted on below it, since the other path has to co_await and a catch
    // block cannot.
    bool platformUnavailable = false;
    try {
        const QString dir = co_await _paths.getStoreDirectory();
        // Boxes are opened by name alone, so the store must know the directory before the first
        // openBox.
        _store.setDirectory(dir);
        _registerCodecs(false);

        auto deviceInfo = std::make_shared<DeviceInfoService>(_device, secureStorage);
        EncryptionKeyService keys(secureStorage, deviceInfo, _fallbackKeyPrefix);
        // Read before the database key is asked for, because the callback below needs it to
        // recognise boxes that do not depend on that key.
        auto readingFallback = keys.readStoredFallbackKey();
        std::optional<QByteArray> fallbackKey = co_await readingFallback;
        // Without a key file, a new key is made only when no box holds data that needs the old one.
        FileSystem& fs = _store.fileSystem();
        auto gettingKey = keys.getOrCreateDatabaseKey(
            [&fs, dir, fallbackKey] { return boxesNeedingTheDatabaseKey(fs, dir, fallbackKey); });
        const QByteArray key = co_await gettingKey;
        debugPrint(QStringLiteral("数据库加密密钥已获取（长度：%1字节）").arg(key.size()));
        // With both keys the same, the fallback try would only repeat the open that has just
        // failed.
        if (fallbackKey == key) fallbackKey.reset();

        // Each box opens with the key; one that does not is tried with the stored fallback key
        // (boxes of earlier builds that could not store their key) and without a key (boxes
        // written before encryption). The store refuses a file that reads under neither, so no box is
        // emptied here. Only such a box, and only on the second attempt, is moved aside; a held
        // lock or a file error fails the attempt with every file left in place.
        QStringList unreadable;
        bool allWithKey = true;
        for (const QString& name : boxNames()) {
            QString keyFailure;
            try {
                const std::optional<QByteArray> withKey = key;
                auto opening = _store.openBox(name, withKey);
                co_await opening;
                continue;
            } catch (const UnreadableBoxError& e) {
                keyFailure = failureText(e, "DatabaseInitializationService._attempt");
            }
            // Reached only when the open with the key failed, as success continues with the next
            // box.
            allWithKey = false;
            debugPrint(QStringLiteral("使用设备专属密钥打开数据库盒子失败: ") + keyFailure);
            if (fallbackKey) {
                // Written by an earlier build under the stored fallback key.
                bool opened = false;
                try {
                    const std::optional<QByteArray> withFallback = fallbackKey;
                    auto opening = _store.openBox(name, withFallback);
                    co_await opening;
                    opened = true;
                } catch (const UnreadableBoxError&) {
                }
                if (opened) {
                    debugPrint(QStringLiteral("使用已保存的回退加密密钥打开数据库盒子: ") + name);
                    continue;
                }
            }
            // Keeps the error of the last try beyond its handler, so that the choice between
            // throwing and noting the box is made in one place below.
            std::optional<UnreadableBoxError> plainFailure;
            try {
                const std::optional<QByteArray> noKey;
                auto opening = _store.openBox(name, noKey);
                co_await opening;
                debugPrint(QStringLiteral("以兼容模式（不加密）打开数据库盒子: ") + name);
                continue;
            } catch (const UnreadableBoxError& e) {
                debugPrint(QStringLiteral("不加密也无法打开数据库盒子 %1: ").arg(name) + failureText(e));
                plainFailure = e;
            }
            // On the first attempt this ends the loop at the first unreadable box, before any file
            // is touched. The second attempt notes the name instead, so the remaining boxes are
            // still tried.
            if (!recovering) throw *plainFailure;
            unreadable << name;
        }
        if (!unreadable.isEmpty()) {
            debugPrint(QStringLiteral("正在清理可能损坏的数据库..."));
            // Called once after the loop, so that all unreadable boxes of this start-up land in
            // the same folder.
            co_await _cleanUp(unreadable);
            debugPrint(QStringLiteral("清理完成，以不加密方式打开数据库盒子"));
            // The old files are normally gone by now and each name starts as a new box. _cleanUp
            // does not report a failed move, so in that case this open meets the old file again,
            // and its failure ends the attempt.
            for (const QString& name : unreadable) {
                const std::optional<QByteArray> noKey;
                auto opening = _store.openBox(name, noKey);
                co_await opening;
            }
        } else if (allWithKey) {
            debugPrint(QStringLiteral("数据库盒子已使用设备专属密钥打开"));
        }
        const QString description = co_await _paths.getPlatformPathDescription();
        debugPrint(QStringLiteral("数据库存储路径: ") + description);
        co_return;
    } catch (const PlatformServiceUnavailableError& e) {
        debugPrint(QStringLiteral("数据库初始化过程中发生错误: ") +
                   failureText(e, "DatabaseInitializationService._attempt"));
        // Applies to whichever step of the try block raised the error, not only to the directory
        // lookup.
        platformUnavailable = true;
    } catch (const std::exception& e) {
        debugPrint(QStringLiteral("数据库初始化过程中发生错误: ") +
                   failureText(e, "DatabaseInitializationService._attempt"));
        throw;
    }
    // Stands outside the try block, so a failure in here goes straight to the retry loop. Codec
    // failures are only logged on this path, and the directory is asked for again instead of
    // reusing an earlier answer.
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

// Moves files, and deletes none but the locks. A failure while locking or moving is logged and
// swallowed; only a failure outside that inner block, such as the second directory lookup, reaches
// the caller.
QCoro::Task<void> DatabaseInitializationService::_cleanUp(QStringList names) {
    try {
        debugPrint(QStringLiteral("开始清理损坏的数据库..."));
        bool moveFailed = false;
        try {
            const QString dir = co_await _paths.getStoreDirectory();
            FileSystem& fs = _store.fileSystem();
            // The boxes' locks are held while their files move, so that a program that opens
            // them meanwhile never has them moved from under it; a lock held elsewhere moves
            // nothing.
            std::vector<std::unique_ptr<FileLock>> locks;
            // Gives the locks back on every way out of the block, also when taking one of them
            // throws: if the second of three locks is refused, the first is released and nothing
            // has moved. The locks must be gone before _attempt opens the same boxes again.
            struct Release {
                std::vector<std::unique_ptr<FileLock>>& locks;
                ~Release() {
                    for (auto& l : locks) l->releaseAndDelete();
                }
            } release{locks};
            for (const QString& name : names) locks.push_back(fs.lock(Box::Paths::of(dir, name).lock));

            const QString base = dir + QLatin1Char('/') + QLatin1String(kDamagedFolderPrefix) +
                                 now().toFileStamp(QLatin1Char('_'));
            QString folder = base;
            // Two cleanups with the same time stamp must not share a folder: if base exists the
            // name becomes base_2, then base_3, until one is free.
            for (int n = 2; fs.exists(folder); ++n) folder = base + QStringLiteral("_%1").arg(n);
            fs.createDirectories(folder);
            fs.syncDirectory(dir);  // the folder's name, before anything is moved into it
            QStringList moved;
            for (const QString& name : names) {
                const Box::Paths paths = Box::Paths::of(dir, name);
                // The compaction file has to go along with the box file. An open falls back to it
                // when the box file is missing, so left behind it would be read in place of the
                // box just moved.
                for (const QString& file : {paths.box, paths.compaction}) {
                    if (!fs.exists(file)) continue;
                    const QString fileName = QFileInfo(file).fileName();
                    fs.rename(file, folder + QLatin1Char('/') + fileName);
                    moved << fileName;
                }
            }
            // Both ends of every move.
            fs.syncDirectory(folder);
            fs.syncDirectory(dir);
            // Nothing is recorded when no file existed. Files add up over several cleanups, while
            // the folder is that of the latest one.
            if (!moved.isEmpty()) {
                _setAside.folder = folder;
                _setAside.files << moved;
            }
            // Said where the player sees it, not only in the debug log.
            const QString report =
                QStringLiteral("Zelvar: %1 box file(s) that do not open with the database key were moved to %2: %3")
                    .arg(moved.size())
                    .arg(folder, moved.join(QStringLiteral(", ")));
            std::fprintf(stderr, "%s\n", report.toUtf8().constData());
            debugPrint(report);
            debugPrint(
                QStringLiteral("已将 %1 个数据库文件移至 %2（存储目录: %3）").arg(moved.size()).arg(folder, dir));
            _store.setDirectory(dir);
        } catch (const std::exception& e) {
            debugPrint(QStringLiteral("删除数据库文件失败: ") + failureText(e));
            moveFailed = true;
        }
        // Done after the handler because the directory lookup has to be awaited.
        if (moveFailed) {
            const QString dir = co_await _paths.getStoreDirectory();
            _store.setDirectory(dir);
        }
        debugPrint(QStringLiteral("数据库清理完成，准备重新初始化"));
    } catch (const std::exception& e) {
        debugPrint(QStringLiteral("清理数据库过程中发生错误: ") +
                   failureText(e, "DatabaseInitializationService._cleanUp"));
        throw;
    }
}

// Returns the paths of the files that hold data but show no sign of being readable without the
// database key. It only reads, and takes no lock.
QStringList DatabaseInitializationService::boxesNeedingTheDatabaseKey(FileSystem& fs, const QString& directory,
                                                                      const std::optional<QByteArray>& fallbackKey) {
    QStringList needing;
    for (const QString& name : boxNames()) {
        // The file an open would read: the box file, else a finished compaction file.
        const Box::Paths paths = Box::Paths::of(directory, name);
        QString file = paths.box;
        if (!fs.exists(file)) file = paths.compaction;
        if (!fs.exists(file)) continue;
        const auto reader = fs.openRead(file);
        const std::uint64_t size = reader->size();
        if (size == 0) continue;  // a box that was never written holds nothing
        QByteArray bytes(static_cast<qsizetype>(size), Qt::Uninitialized);
        // The scans below cover only the bytes actually read, which may be fewer than size.
        const std::size_t got = reader->read(0, bytes.data(), static_cast<std::size_t>(size));
        // Boxes written before encryption, and by earlier builds under the stored fallback key,
        // do not need the database key.
        if (anySoundFrame(bytes.constData(), got, 0)) continue;
        // One sound frame under the fallback key's checksum is enough to clear the file; nothing
        // has to be decrypted for this.
        if (fallbackKey && anySoundFrame(bytes.constData(), got, BoxCipher(*fallbackKey).keyChecksum())) continue;
        // A file in which neither scan finds a frame counts as needing the key, and that includes
        // a damaged one. The doubt thus falls on the side of keeping the old key.
        needing << file;
    }
    return needing;
}

// Tries to read the key without setting a store directory or opening a box. The key is discarded:
// the caller learns only whether the task completes or throws.
QCoro::Task<void> checkDatabaseKey(std::shared_ptr<SecureStorageService> secureStorage, QString storeDirectory) {
    EncryptionKeyService keys(secureStorage, nullptr, QString());
    auto readingFallback = keys.readStoredFallbackKey();
    const std::optional<QByteArray> fallbackKey = co_await readingFallback;
    // The callback holds its own copies of the directory and the fallback key, so it does not
    // depend on the caller's variables while the task is suspended.
    auto reading = keys.readDatabaseKey([storeDirectory, fallbackKey] {
        return DatabaseInitializationService::boxesNeedingTheDatabaseKey(FileSystem::system(), storeDirectory,
                                                                         fallbackKey);
    });
    co_await reading;
}

namespace {
// Becomes true with the first openLocalStorage call and is not set back, so it says that opening
// has started, not that it succeeded.
bool localStorageOpening = false;
}  // namespace

QCoro::Task<void> openLocalStorage() {
    const std::shared_ptr<SecureStorageService> storage = createSecureStorageService();
    // Set before the wait, so localStorageSetAside can report moved files even while opening is
    // still running or after it has failed.
    localStorageOpening = true;
    co_await DatabaseInitializationService::instance().initializeStoreWithEncryption(storage);
}

// Returns an empty result before any opening has started. Asking instance() then would build the
// whole service, with its store and device source, just to say that nothing was moved.
DatabaseInitializationService::SetAside localStorageSetAside() {
    if (!localStorageOpening) return {};
    return DatabaseInitializationService::instance().setAside();
}

}  // namespace zelvar
