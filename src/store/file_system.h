#pragma once
// The store's only way to the disk. Box code never calls the operating system itself; it asks a
// FileSystem, so tests can hand it one that fails a write, a rename or a sync on purpose.
// Every failure is thrown as a StoreError that names the path.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace zelvar {

// A file opened for reading at any offset.
class ReadableFile {
public:
    virtual ~ReadableFile() = default;
    virtual std::uint64_t size() = 0;
    // Reads up to `count` bytes at `offset`; fewer only at the end of the file.
    virtual std::size_t read(std::uint64_t offset, char* buffer, std::size_t count) = 0;
};

// A file opened for writing at explicit offsets.
class WritableFile {
public:
    virtual ~WritableFile() = default;
    // Writes all `count` bytes at `offset`, or throws (some bytes may have reached the file).
    virtual void write(std::uint64_t offset, const char* data, std::size_t count) = 0;
    virtual void truncate(std::uint64_t size) = 0;
    // Flushes the file's data to the device.
    virtual void sync() = 0;
};

// An exclusive lock on a lock file, held until release() or destruction.
class FileLock {
public:
    virtual ~FileLock() = default;
    // Deletes the lock file while the lock is still held, then releases the lock.
    virtual void releaseAndDelete() = 0;
};

class FileSystem {
public:
    virtual ~FileSystem() = default;
    virtual bool exists(const QString& path) = 0;
    virtual void createDirectories(const QString& path) = 0;
    virtual void remove(const QString& path) = 0;  // a missing file is not an error
    // Replaces `to` atomically.
    virtual void rename(const QString& from, const QString& to) = 0;
    virtual void syncDirectory(const QString& path) = 0;
    virtual std::unique_ptr<ReadableFile> openRead(const QString& path) = 0;
    // Creates the file when it is missing; `truncate` empties an existing one.
    virtual std::unique_ptr<WritableFile> openWrite(const QString& path, bool truncate) = 0;
    // Opens (creating and truncating) the lock file and takes an exclusive lock on it without
    // waiting. Throws when another process, or another open in this one, holds it.
    virtual std::unique_ptr<FileLock> lock(const QString& path) = 0;

    // The operating system's file system.
    static FileSystem& system();
};

}  // namespace zelvar
