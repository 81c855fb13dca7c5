#pragma once
// A file system in memory that logs every operation that reaches the disk, for the crash-state
// test (tests/storage/crash_states_test.cpp): the store writes through it exactly as through
// the real one (it is the store's seam, src/store/file_system.h), and from the log a crash
// state can be built for any point of a recorded session.
//
// Files are inodes; names map to inodes, as in POSIX: a handle keeps its inode through a
// rename, and an unlinked inode keeps its content. Every operation runs under one mutex (the
// store's worker and the owning thread both call in).
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "store/file_system.h"
#include "store/store_error.h"

namespace zelvar::testing {

class MemoryFileSystem final : public FileSystem {
public:
    // One operation that reaches the disk, in the order it happened.
    struct Op {
        enum Kind {
            create,    // `path` names the new, empty inode `inode`
            write,     // `data` written into `inode` at `offset`
            truncate,  // `inode` cut (or extended with zeros) to `size`
            sync,      // `inode` flushed to the device (fdatasync)
            rename,    // `to` names the inode `inode` that `path` named; `path` names nothing
            remove,    // `path` no longer names anything
            syncDir,   // the directory `path` flushed (its entries are durable)
            note,      // something outside this file system happened (`path` says what)
        };
        Kind kind = note;
        QString path = {}, to = {};
        int inode = -1;
        std::uint64_t offset = 0, size = 0;
        QByteArray data = {};
    };

    MemoryFileSystem() = default;
    // A file system holding these files (full path -> content); nothing is logged for them.
    explicit MemoryFileSystem(const std::map<QString, QByteArray>& files) {
        for (const auto& [path, content] : files) {
            _names[path] = _next;
            _content[_next++] = content;
        }
    }

    // ---- the log and the state, for the test ----
    std::vector<Op> log() const {
        const std::lock_guard lock(_mutex);
        return _log;
    }
    std::size_t logSize() const {
        const std::lock_guard lock(_mutex);
        return _log.size();
    }
    void noteOutside(const QString& what) {
        const std::lock_guard lock(_mutex);
        _log.push_back(Op{.kind = Op::note, .path = what});
    }
    // Every name and the content of its inode now.
    std::map<QString, QByteArray> files() const {
        const std::lock_guard lock(_mutex);
        std::map<QString, QByteArray> out;
        for (const auto& [path, inode] : _names) out[path] = _content.at(inode);
        return out;
    }

    // ---- FileSystem ----
    bool exists(const QString& path) override {
        const std::lock_guard lock(_mutex);
        return _names.count(path) > 0 || _directories.count(path) > 0;
    }
    void createDirectories(const QString& path) override {
        const std::lock_guard lock(_mutex);
        _directories.insert(path);
    }
    void remove(const QString& path) override {
        const std::lock_guard lock(_mutex);
        if (_names.erase(path) > 0) _log.push_back(Op{.kind = Op::remove, .path = path});
    }
    void rename(const QString& from, const QString& to) override {
        const std::lock_guard lock(_mutex);
        const auto it = _names.find(from);
        if (it == _names.end()) throw StoreError(QStringLiteral("Cannot rename %1: no such file").arg(from));
        const int inode = it->second;
        _names.erase(it);
        _names[to] = inode;
        _log.push_back(Op{.kind = Op::rename, .path = from, .to = to, .inode = inode});
    }
    void syncDirectory(const QString& path) override {
        const std::lock_guard lock(_mutex);
        _log.push_back(Op{.kind = Op::syncDir, .path = path});
    }
    std::unique_ptr<ReadableFile> openRead(const QString& path) override {
        const std::lock_guard lock(_mutex);
        const auto it = _names.find(path);
        if (it == _names.end()) throw StoreError(QStringLiteral("Cannot open %1: no such file").arg(path));
        return std::make_unique<Reader>(*this, it->second);
    }
    std::unique_ptr<WritableFile> openWrite(const QString& path, bool truncate) override {
        const std::lock_guard lock(_mutex);
        auto it = _names.find(path);
        if (it == _names.end()) {
            const int inode = _next++;
            _content[inode] = QByteArray();
            it = _names.emplace(path, inode).first;
            _log.push_back(Op{.kind = Op::create, .path = path, .inode = inode});
        } else if (truncate && !_content[it->second].isEmpty()) {
            _content[it->second].clear();
            _log.push_back(Op{.kind = Op::truncate, .path = path, .inode = it->second, .size = 0});
        }
        return std::make_unique<Writer>(*this, it->second, path);
    }
    std::unique_ptr<FileLock> lock(const QString& path) override {
        const std::lock_guard lock(_mutex);
        if (!_locks.insert(path).second)
            throw StoreError(QStringLiteral("The box is already open (lock file %1 is held)").arg(path));
        return std::make_unique<Lock>(*this, path);
    }

private:
    class Reader final : public ReadableFile {
    public:
        Reader(MemoryFileSystem& fs, int inode) : _fs(fs), _inode(inode) {}
        std::uint64_t size() override {
            const std::lock_guard lock(_fs._mutex);
            return static_cast<std::uint64_t>(_fs._content[_inode].size());
        }
        std::size_t read(std::uint64_t offset, char* buffer, std::size_t count) override {
            const std::lock_guard lock(_fs._mutex);
            const QByteArray& c = _fs._content[_inode];
            if (offset >= static_cast<std::uint64_t>(c.size())) return 0;
            const std::size_t n = std::min<std::size_t>(count, static_cast<std::size_t>(c.size()) - offset);
            std::copy_n(c.constData() + offset, n, buffer);
            return n;
        }

    private:
        MemoryFileSystem& _fs;
        int _inode;
    };
    class Writer final : public WritableFile {
    public:
        Writer(MemoryFileSystem& fs, int inode, QString path) : _fs(fs), _inode(inode), _path(std::move(path)) {}
        void write(std::uint64_t offset, const char* data, std::size_t count) override {
            const std::lock_guard lock(_fs._mutex);
            QByteArray& c = _fs._content[_inode];
            const auto end = static_cast<qsizetype>(offset + count);
            if (c.size() < end) c.resize(end, '\0');
            std::copy_n(data, count, c.data() + offset);
            _fs._log.push_back(Op{.kind = Op::write,
                                  .path = _path,
                                  .inode = _inode,
                                  .offset = offset,
                                  .data = QByteArray(data, static_cast<qsizetype>(count))});
        }
        void truncate(std::uint64_t size) override {
            const std::lock_guard lock(_fs._mutex);
            _fs._content[_inode].resize(static_cast<qsizetype>(size), '\0');
            _fs._log.push_back(Op{.kind = Op::truncate, .path = _path, .inode = _inode, .size = size});
        }
        void sync() override {
            const std::lock_guard lock(_fs._mutex);
            _fs._log.push_back(Op{.kind = Op::sync, .path = _path, .inode = _inode});
        }

    private:
        MemoryFileSystem& _fs;
        int _inode;
        QString _path;
    };
    class Lock final : public FileLock {
    public:
        Lock(MemoryFileSystem& fs, QString path) : _fs(fs), _path(std::move(path)) {}
        ~Lock() override { releaseAndDelete(); }
        void releaseAndDelete() override {
            const std::lock_guard lock(_fs._mutex);
            if (_released) return;
            _released = true;
            _fs._locks.erase(_path);
        }

    private:
        MemoryFileSystem& _fs;
        QString _path;
        bool _released = false;
    };

    mutable std::mutex _mutex;
    std::map<QString, int> _names;
    std::map<int, QByteArray> _content;
    std::set<QString> _directories;
    std::set<QString> _locks;
    int _next = 0;
    std::vector<Op> _log;
};

}  // namespace zelvar::testing
