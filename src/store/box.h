#pragma once
// An open box: its index in memory, its file handles and its lock.
//
// Reads are answered from the index. A put or delete encodes all its frames into one buffer,
// updates the index, and appends the buffer with one write; if the write fails the file is cut
// back to where it was and the index is put back, so a failed call changes nothing. After a
// successful write the compaction rule is checked (box_format.h).
//
// Every disk operation of a box (writes, compaction, close) runs to completion on the event
// loop's thread inside the call that requested it, without suspending, so the operations of a
// box always run one after another in the order they were requested and no request can arrive
// while one is running. The asynchronous members return tasks that are complete when they
// return; callers co_await them like any other storage operation.
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "store/box_cipher.h"
#include "store/box_index.h"
#include "store/box_key.h"
#include "store/file_system.h"
#include "store/value.h"

namespace zelvar {

class TypeRegistry;

class Box {
public:
    struct Paths {
        QString directory;
        QString box;         // N.zbox
        QString compaction;  // N.zboxc
        QString lock;        // N.lock
        static Paths of(const QString& directory, const QString& name);
    };

    // Opens (creating it when missing) the box file of `name` in `directory`; see box_format.h
    // for the handling of leftover compaction files and damaged tails. `key`: 32 bytes, or
    // nullopt for a box without encryption. Throws on a held lock, a file error, a first frame
    // that fails its checksum, or a frame that cannot be decoded; nothing stays open then.
    static std::shared_ptr<Box> open(FileSystem& fs, const TypeRegistry& registry, const QString& directory,
                                     const QString& name, std::optional<QByteArray> key);
    ~Box();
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
    std::uint64_t deletedEntries() const;
    std::uint64_t fileLength() const;  // where the next frame goes

    // Writes; complete when the frames are in the file.
    QCoro::Task<> put(BoxKey key, Value value);
    QCoro::Task<> putAll(std::vector<std::pair<BoxKey, Value>> entries);
    // Deleting an absent key writes nothing.
    QCoro::Task<> remove(BoxKey key);
    QCoro::Task<> removeAll(std::vector<BoxKey> keys);
    // Flushes the box file to the device, so that what was written survives a power cut;
    // nothing to do when nothing was written since the last flush.
    QCoro::Task<> sync();
    // Rewrites the file without superseded frames (done automatically past the threshold).
    QCoro::Task<> compact();
    // Releases the files and the lock and deletes the lock file. Closing twice does nothing.
    QCoro::Task<> close();

    // The same operations without a task, for code that is not a coroutine.
    void putNow(std::vector<std::pair<BoxKey, Value>> entries);
    void removeNow(const std::vector<BoxKey>& keys);
    void compactNow();
    void syncNow();
    void closeNow();

    // Whether the compaction rule holds for these counts.
    static bool compactionDue(std::uint64_t deleted, std::size_t live);

private:
    friend class Store;
    Box(FileSystem& fs, const TypeRegistry& registry, QString name, Paths paths);
    void checkOpen() const;
    void writeOps(const std::vector<std::pair<BoxKey, const Value*>>& ops);
    void compactIfDue();
    // Copies the damaged tail data[from, size) beside the box file, flushed, and reports it.
    void _keepCutTail(const char* data, std::uint64_t size, std::uint64_t from);

    FileSystem& _fs;
    const TypeRegistry& _registry;
    QString _name;
    Paths _paths;
    std::optional<BoxCipher> _cipher;
    std::unique_ptr<ReadableFile> _reader;
    std::unique_ptr<WritableFile> _writer;
    std::unique_ptr<FileLock> _lock;
    BoxIndex _index;
    std::uint64_t _writePos = 0;
    bool _open = false;
    bool _compacting = false;
    bool _unsynced = false;  // written since the last flush to the device
    std::function<void(Box*)> _onClosed;
};

}  // namespace zelvar
