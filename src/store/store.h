#pragma once
// The store: named boxes in one directory, and the record types they can hold.
//
// The program uses one process-wide store (instance()); tests make their own, over a directory
// of their own and, where they need a failing disk, a FileSystem of their own. Every store has
// one worker thread for the disk work of its boxes (disk_queue.h, box.h); the thread that makes
// the store owns it and its boxes. Closing the boxes, and so destroying the store (at the
// program's exit too), waits until everything they accepted is on disk.
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <map>
#include <memory>
#include <optional>

#include "store/box.h"
#include "store/file_system.h"
#include "store/type_registry.h"

namespace zelvar {

class Store {
public:
    explicit Store(FileSystem& fs = FileSystem::system());
    ~Store();  // closes every open box, waiting for their disk work
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    static Store& instance();

    // Where box files live; created when a box is opened.
    void setDirectory(const QString& directory) { _directory = directory; }
    const QString& directory() const { return _directory; }

    // Throws StoreError "TypeId t not allowed." / "There is already a TypeAdapter for typeId t.".
    void registerRecordType(int typeId, std::shared_ptr<const RecordCodec> codec) {
        _registry.registerCodec(typeId, std::move(codec));
    }
    const TypeRegistry& registry() const { return _registry; }

    // Opens the box `name` (lower-cased), with a 32-byte key or without encryption. A box that is
    // already open is returned as it is; one still being closed is waited for.
    QCoro::Task<std::shared_ptr<Box>> openBox(QString name, std::optional<QByteArray> key = std::nullopt);
    std::shared_ptr<Box> openBoxNow(const QString& name, std::optional<QByteArray> key = std::nullopt);
    // The open box `name`; throws StoreError when it is not open.
    std::shared_ptr<Box> box(const QString& name) const;
    bool isBoxOpen(const QString& name) const;
    // Closing fails with a failure of the box's disk work that was not reported yet; the box is
    // closed all the same. closeAllNow closes every box before it throws the first one.
    QCoro::Task<> closeBox(QString name);
    QCoro::Task<> closeAll();
    void closeAllNow();
    // Blocks until the disk work asked of the store so far is done (tests and tools).
    void drainNow();

    FileSystem& fileSystem() const { return _fs; }

private:
    FileSystem& _fs;
    QString _directory;
    TypeRegistry _registry;
    std::shared_ptr<DiskQueue> _queue;
    std::map<QString, std::shared_ptr<Box>> _boxes;
    std::map<QString, std::uint64_t> _closing;  // a closed box's name -> the ticket of its close
};

}  // namespace zelvar
