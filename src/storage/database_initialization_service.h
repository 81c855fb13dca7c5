#pragma once
// Makes the store usable before the first window: chooses the store directory, registers the
// record codecs, obtains the database key and opens the four typed boxes with it.
//
// At most two attempts, 500 ms apart:
//   The database key is read, or made and stored when the installation has none and no box
//   holds data that needs one (see EncryptionKeyService). A key file that gives no key, and a
//   missing key file while a box holds data that reads neither without a key nor with the
//   stored fallback key, stop start-up at once with a DatabaseKeyError (no second attempt,
//   nothing changed).
//   attempt 1  open "maps", "records", "settings", "battlefronts" with the key; a box that does
//              not open with it is tried without a key (compatibility mode for installations
//              whose boxes were written without one). The store refuses a box file in which no
//              frame passes its checksum instead of emptying it, so a box written with the key is
//              never destroyed by this step: its open fails, and with it the attempt.
//   attempt 2  the same; a box that opens neither with the key nor without one (its content
//              cannot be read: another key, damage at its start, an undecodable frame) has its
//              box and compaction files moved into a dated folder inside the store directory
//              ("damaged_boxes_YYYYMMDD_HHMMSS") and is opened empty without a key, so the game
//              starts and the old files stay on disk. What was moved is named on standard error
//              and in the log, and kept in setAside() for the home page and the tools. Boxes
//              that open stay where they are. A held lock or a file error moves nothing: the
//              attempt fails. (A box in which any frame passes under the key opens: damaged
//              frames are skipped by the store, never the box set aside.)
// A platform without a directory service gets the fallback store directory and boxes without
// a key.
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "store/file_system.h"

#include "platform/device_info_service.h"
#include "platform/secure_storage_service.h"
#include "platform/store_path_provider.h"

namespace zelvar {

class Store;

class DatabaseInitializationService {
public:
    // The process-wide instance: the process-wide store, the process's directories, the Linux
    // device information and the build's fallback-key prefix.
    static DatabaseInitializationService& instance();

    DatabaseInitializationService(Store& store, StorePathProvider paths, std::shared_ptr<const DeviceInfoSource> device,
                                  QString fallbackKeyPrefix);

    // Completes when the four boxes are open; fails when both attempts failed.
    QCoro::Task<void> initializeStoreWithEncryption(std::shared_ptr<SecureStorageService> secureStorage);

    // The typed boxes, in the order they are opened.
    static const QStringList& boxNames();
    // The box files in `directory` that hold data which reads neither without a key nor with
    // `fallbackKey`: the data a lost database key locks out. Reads only; a scan of each file
    // bounded as the store's search for sound frames is (frame_reader.h).
    static QStringList boxesNeedingTheDatabaseKey(FileSystem& fs, const QString& directory,
                                                  const std::optional<QByteArray>& fallbackKey);

    // Box files that start-up moved aside because they did not open: the folder they are in
    // and their names (empty when nothing was moved).
    struct SetAside {
        QString folder;
        QStringList files;
        bool empty() const { return files.isEmpty(); }
    };
    const SetAside& setAside() const { return _setAside; }
    // The prefix of the folders that clean-up moves damaged box files into.
    static constexpr const char* kDamagedFolderPrefix = "damaged_boxes_";

private:
    QCoro::Task<void> _attempt(std::shared_ptr<SecureStorageService> secureStorage, bool recovering);
    QCoro::Task<void> _cleanUp(QStringList names);
    void _registerCodecs(bool onlyLogFailures);
    QCoro::Task<void> _openAll(std::optional<QByteArray> key);

    Store& _store;
    StorePathProvider _paths;
    std::shared_ptr<const DeviceInfoSource> _device;
    QString _fallbackKeyPrefix;
    SetAside _setAside;
};

// The storage part of start-up, shared by the game and by zelvar-tool --data-dir: the
// process-wide protected file storage, then the store opened with the database key.
QCoro::Task<void> openLocalStorage();
// What openLocalStorage set aside: empty when it set nothing aside or never ran (without making
// the process-wide service when it never ran).
DatabaseInitializationService::SetAside localStorageSetAside();

// The key check of start-up without opening anything or writing anything: throws the
// DatabaseKeyError start-up would stop with (a key file that gives no key, or no key file while
// a box in `storeDirectory` needs one). For zelvar-tool --data-dir before its command runs.
QCoro::Task<void> checkDatabaseKey(std::shared_ptr<SecureStorageService> secureStorage, QString storeDirectory);

}  // namespace zelvar
