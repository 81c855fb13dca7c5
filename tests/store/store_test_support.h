#pragma once
// Helpers shared by the store tests: a scratch directory, whole-file reads and writes, a frame
// builder that follows the file format on its own (so tests do not check the writer against
// itself), and a file system whose writes, renames and syncs can be made to fail.
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "store/file_system.h"
#include "store/store.h"
#include "store/store_error.h"

namespace zelvar::testing {

// Runs a task to its end and rethrows its failure. (QCoro::waitFor alone never returns when the
// task throws.)
inline QCoro::Task<> catching(QCoro::Task<> task, std::exception_ptr* error) {
    try {
        co_await task;
    } catch (...) {
        *error = std::current_exception();
    }
}
inline void await(QCoro::Task<> task) {
    std::exception_ptr error;
    QCoro::waitFor(catching(std::move(task), &error));
    if (error) std::rethrow_exception(error);
}
template <typename T>
QCoro::Task<> catchingValue(QCoro::Task<T> task, std::optional<T>* out, std::exception_ptr* error) {
    try {
        *out = co_await task;
    } catch (...) {
        *error = std::current_exception();
    }
}
template <typename T>
T await(QCoro::Task<T> task) {
    std::optional<T> out;
    std::exception_ptr error;
    QCoro::waitFor(catchingValue(std::move(task), &out, &error));
    if (error) std::rethrow_exception(error);
    return std::move(*out);
}

inline QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

inline void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

inline QByteArray le32(std::uint32_t v) {
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i) b[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return b;
}

inline std::uint32_t plainCrc(const QByteArray& b, std::uint32_t seed = 0) {
    return static_cast<std::uint32_t>(::crc32(seed, reinterpret_cast<const Bytef*>(b.constData()), static_cast<uInt>(b.size())));
}

// A frame with a string key and the given raw value bytes (empty: a deletion).
inline QByteArray rawFrame(const QByteArray& keyUtf8, const QByteArray& value, std::uint32_t seed = 0) {
    QByteArray body;
    body.append('\x01');
    body.append(static_cast<char>(keyUtf8.size()));
    body.append(keyUtf8);
    body.append(value);
    const auto length = static_cast<std::uint32_t>(4 + body.size() + 4);
    QByteArray frame = le32(length) + body;
    return frame + le32(plainCrc(frame, seed));
}

inline QByteArray fromHex(const char* spaced) { return QByteArray::fromHex(QByteArray(spaced).replace(' ', "")); }

// A store in a scratch directory, with the record codecs registered.
class StoreDir : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(tmp.isValid()); }
    QString dir() const { return tmp.path(); }
    QString path(const QString& file) const { return QDir(tmp.path()).filePath(file); }
    std::unique_ptr<Store> makeStore(FileSystem& fs = FileSystem::system());
    // Opens a box in a fresh store that the fixture keeps (a store closes its boxes when it
    // goes); the store of the previous call is closed first.
    std::shared_ptr<Box> reopen(const QString& name, std::optional<QByteArray> key = std::nullopt) {
        held.reset();
        held = makeStore();
        return held->openBoxNow(name, std::move(key));
    }

    QTemporaryDir tmp;
    std::unique_ptr<Store> held;
};

// Holds the store's worker at a write, so that a test can queue more work behind it. Closed, it
// stops the first write to a file whose name ends with `suffix` until it is opened again.
class WriteGate {
public:
    void close(QString suffix) {
        const std::lock_guard lock(_mutex);
        _suffix = std::move(suffix);
        _closed = true;
        _held = false;
    }
    void open() {
        {
            const std::lock_guard lock(_mutex);
            _closed = false;
        }
        _changed.notify_all();
    }
    // Blocks until a write waits at the gate.
    void waitUntilHolding() {
        std::unique_lock lock(_mutex);
        _changed.wait(lock, [&] { return _held; });
    }
    // Called by every write.
    void pass(const QString& path) {
        std::unique_lock lock(_mutex);
        if (!_closed || _held || !path.endsWith(_suffix)) return;
        _held = true;
        _changed.notify_all();
        _changed.wait(lock, [&] { return !_closed; });
    }

private:
    std::mutex _mutex;
    std::condition_variable _changed;
    QString _suffix;
    bool _closed = false;
    bool _held = false;
};

// Passes everything to the real file system unless told to fail. The store's worker calls it:
// set the faults and read what it noted while the worker is idle (after a drain, a blocking
// close, sync or compaction, or a wait for a box's file length).
class FaultyFileSystem : public FileSystem {
public:
    // The next write fails after writing this many of its bytes.
    std::optional<std::size_t> failNextWriteAfter;
    std::atomic<bool> failRename = false;
    std::atomic<bool> failSync = false;
    std::atomic<int> writes = 0;
    // Every file synced, in order (a file synced twice appears twice).
    QStringList synced;
    std::mutex syncedMutex;  // the opening thread notes the copy of a cut tail
    // Opening a file for writing fails when this says so.
    std::function<bool(const QString&)> failOpenWrite;
    WriteGate gate;
    // What reached the file system, in order: "create P" (a file made by openWrite), "write P",
    // "rename F T", "sync P", "syncdir D".
    QStringList events;
    void note(const QString& event) {
        const std::lock_guard lock(syncedMutex);
        events << event;
    }

    bool exists(const QString& p) override { return real().exists(p); }
    void createDirectories(const QString& p) override { real().createDirectories(p); }
    void remove(const QString& p) override { real().remove(p); }
    void rename(const QString& from, const QString& to) override {
        if (failRename) throw StoreError(QStringLiteral("injected rename failure"));
        real().rename(from, to);
        note(QStringLiteral("rename ") + from + u' ' + to);
    }
    void syncDirectory(const QString& p) override {
        real().syncDirectory(p);
        note(QStringLiteral("syncdir ") + p);
    }
    std::unique_ptr<ReadableFile> openRead(const QString& p) override { return real().openRead(p); }
    std::unique_ptr<WritableFile> openWrite(const QString& p, bool truncate) override;
    std::unique_ptr<FileLock> lock(const QString& p) override { return real().lock(p); }

private:
    static FileSystem& real() { return FileSystem::system(); }
};

class FaultyWritableFile : public WritableFile {
public:
    FaultyWritableFile(std::unique_ptr<WritableFile> inner, FaultyFileSystem& fs, QString path)
        : _inner(std::move(inner)), _fs(fs), _path(std::move(path)) {}
    void write(std::uint64_t offset, const char* data, std::size_t count) override {
        _fs.gate.pass(_path);
        ++_fs.writes;
        if (_fs.failNextWriteAfter) {
            const std::size_t partial = std::min(*_fs.failNextWriteAfter, count);
            _fs.failNextWriteAfter.reset();
            _inner->write(offset, data, partial);
            throw StoreError(QStringLiteral("injected write failure (No space left on device)"));
        }
        _inner->write(offset, data, count);
        _fs.note(QStringLiteral("write ") + _path);
    }
    void truncate(std::uint64_t size) override { _inner->truncate(size); }
    void sync() override {
        if (_fs.failSync) throw StoreError(QStringLiteral("injected sync failure"));
        _inner->sync();
        const std::lock_guard lock(_fs.syncedMutex);
        _fs.synced << _path;
        _fs.events << QStringLiteral("sync ") + _path;
    }

private:
    std::unique_ptr<WritableFile> _inner;
    FaultyFileSystem& _fs;
    QString _path;
};

inline std::unique_ptr<WritableFile> FaultyFileSystem::openWrite(const QString& p, bool truncate) {
    if (failOpenWrite && failOpenWrite(p)) throw StoreError(QStringLiteral("injected open failure: ") + p);
    const bool created = !real().exists(p);
    auto file = std::make_unique<FaultyWritableFile>(real().openWrite(p, truncate), *this, p);
    if (created) note(QStringLiteral("create ") + p);
    return file;
}

}  // namespace zelvar::testing
