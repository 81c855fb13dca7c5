#pragma once
// An open box: its index in memory on the interface thread, and its disk side (box_disk.h),
// whose work the store's worker does in the background (disk_queue.h).
//
// Reads are answered from the index. A put or delete encodes all its frames into one buffer on
// the calling thread and updates the index at once, so every read sees every earlier write; a
// value that cannot be encoded fails the call and changes nothing. The buffer then goes to the
// worker as one append, behind every disk operation the box asked for before; after each append
// the worker checks the compaction rule (box_format.h) and compacts the file there and then, so
// the compaction copies exactly the frames the box held at that write and the appends after it
// land in the new file. Flushes, compactions and the close queue up the same way. The file thus
// ends up byte for byte as if every operation had been done on the spot.
//
// A disk failure nobody waits for (an append, a flush asked for with requestSync) is logged and
// kept: the box's next write, flush, compaction or close fails with it and does nothing else
// (the close still closes), and the box goes on afterwards. The failed frames are not in the
// file, although the index holds them until the next open. A failed automatic compaction is only
// logged: the file is intact and compaction is tried again after the next append.
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "store/box_cipher.h"
#include "store/box_disk.h"
#include "store/box_index.h"
#include "store/box_key.h"
#include "store/disk_queue.h"
#include "store/file_system.h"
#include "store/value.h"

namespace zelvar {

class TypeRegistry;

class Box {
public:
    using Paths = BoxPaths;

    // Opens (creating it when missing) the box file of `name` in `directory`, on the calling
    // thread; see box_format.h for the handling of leftover compaction files, damaged frames
    // and damaged tails. `key`: 32 bytes, or nullopt for a box without encryption. Throws on a
    // held lock, a file error, a file in which no frame passes its checksum (another key), or
    // a frame that cannot be decoded; nothing stays open then. Its disk work goes to `queue`.
    static std::shared_ptr<Box> open(std::shared_ptr<DiskQueue> queue, FileSystem& fs, const TypeRegistry& registry,
                                     const QString& directory, const QString& name, std::optional<QByteArray> key);
    ~Box();  // closes the box when it is still open, waiting for its disk work
    Box(const Box&) = delete;
    Box& operator=(const Box&) = delete;

    const QString& name() const { return _name; }
    const Paths& paths() const { return _paths; }
    bool isOpen() const { return _open; }
    bool isEncrypted() const { return _cipher.has_value(); }

    // Reads. Each throws StoreError "Box has already been closed." after close().
    std::optional<Value> get(const BoxKey& key) const;
    // The stored value, valid until the next change of the box; nullptr when absent.
    const Value* find(const BoxKey& key) const;
    bool containsKey(const BoxKey& key) const { return find(key) != nullptr; }
    std::vector<BoxKey> keys() const;
    std::vector<Value> values() const;  // in key order
    // Calls f(key, value) for every entry in key order.
    template <typename F>
    void forEach(F&& f) const {
        checkOpen();
        for (const auto& [key, entry] : _index.entries()) f(key, entry.value);
    }
    std::size_t length() const;

    // The file as the disk work asked for so far leaves it: these wait for that work (tests and
    // tools; the interface thread has no use for them).
    std::uint64_t deletedEntries() const;
    std::uint64_t fileLength() const;  // where the next frame goes

    // Writes: the index holds the change when the call returns, and the frames are queued for
    // the file. The tasks are complete when they return; nothing waits for the disk.
    QCoro::Task<> put(BoxKey key, Value value);
    QCoro::Task<> putAll(std::vector<std::pair<BoxKey, Value>> entries);
    // Deleting an absent key writes nothing.
    QCoro::Task<> remove(BoxKey key);
    QCoro::Task<> removeAll(std::vector<BoxKey> keys);
    // Flushes the box file to the device, so that what was written before survives a power cut;
    // nothing to do when nothing was written since the last flush. Complete when the worker has
    // done it; it fails when the flush, or any earlier disk work of the box, failed.
    QCoro::Task<> sync();
    // Queues the same flush without waiting for it; a failure is kept for the next operation.
    void requestSync();
    // Rewrites the file without superseded frames (done automatically past the threshold).
    // Complete when the worker has done it.
    QCoro::Task<> compact();
    // Reads and writes fail from now on; the worker finishes the box's disk work, then releases
    // the files and the lock and deletes the lock file. Complete when it has; it fails with a
    // failure of that disk work that was not reported yet. Closing twice does nothing.
    QCoro::Task<> close();

    // The same operations without a task, for code that is not a coroutine. compactNow,
    // syncNow and closeNow block until the worker has done them.
    void putNow(std::vector<std::pair<BoxKey, Value>> entries);
    void removeNow(const std::vector<BoxKey>& keys);
    void compactNow();
    void syncNow();
    void closeNow();
    // Blocks until the disk work asked for so far is done, then fails with a failure of it
    // that was not reported yet.
    void drainNow();

    // Whether the compaction rule holds for these counts.
    static bool compactionDue(std::uint64_t deleted, std::size_t live);

private:
    friend class Store;
    Box(std::shared_ptr<DiskQueue> queue, std::shared_ptr<BoxDisk> disk, const TypeRegistry& registry, QString name);
    void checkOpen() const;
    // Throws the kept failure of the box's disk work, if there is one.
    void reportFailure();
    void writeOps(const std::vector<std::pair<BoxKey, const Value*>>& ops);
    // Queues `work` for the box's disk side; whoever waits is told what it threw or, when it
    // succeeded, the kept failure of the disk work before it.
    using DiskWork = std::function<void(BoxDisk&)>;
    std::uint64_t postWaited(DiskWork work, std::function<void(std::exception_ptr)> tell);
    // A flush or a compaction of the open box, behind its other disk work: awaited, or waited
    // for here. A failure kept from earlier work is thrown first.
    QCoro::Task<> awaitDisk(DiskWork work);
    void runNow(DiskWork work);
    // Marks the box closed and queues the closing of its files.
    std::uint64_t beginClose(std::function<void(std::exception_ptr)> tell);
    // Copies the damaged bytes data[from, to) beside the box file, flushed (the directory is
    // not synced here), into a new file whose name ends with `kind` (a cut tail, or bytes
    // skipped between sound frames); returns its path.
    QString _keepDamagedBytes(const char* data, std::uint64_t from, std::uint64_t to, const QString& kind);

    std::shared_ptr<DiskQueue> _queue;
    std::shared_ptr<BoxDisk> _disk;  // touched by the worker's jobs only, once the box is open
    std::uint64_t _id = 0;           // the box's failures in the queue
    const TypeRegistry& _registry;
    QString _name;
    Paths _paths;
    std::optional<BoxCipher> _cipher;
    BoxIndex _index;
    std::uint64_t _lastJob = 0;  // the ticket of the box's last disk job
    bool _open = false;
    std::function<void(Box*, std::uint64_t closeJob)> _onClosed;
};

}  // namespace zelvar
