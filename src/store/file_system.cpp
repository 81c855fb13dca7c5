/*
 * Implements the store's file interface with POSIX calls. The file system object opens descriptors
 * and passes them to small file and lock objects, which own them through a closing wrapper and
 * keep the path for error messages. Reads and writes give explicit offsets, so no file position is
 * shared between calls. Failed system calls are mostly turned into a StoreError with the system's
 * error text.
 */
#include "store/file_system.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "store/store_error.h"

namespace zelvar {
namespace {

// Takes the error number by value, since building the strings could change errno. The
// three-argument arg() substitutes in one pass, so a path that contains %1 or %3 is left as it is.
[[noreturn]] void fail(const char* what, const QString& path, int error) {
    throw StoreError(QStringLiteral("%1 %2: %3").arg(QLatin1String(what), path, QString::fromLocal8Bit(std::strerror(error))));
}

QByteArray native(const QString& path) { return QFile::encodeName(path); }

// Sole owner of a descriptor, closed on every way out, exceptions included. A negative value means
// it owns nothing; copying is disabled because two owners would close the same number twice.
class Fd {
public:
    explicit Fd(int fd) : _fd(fd) {}
    ~Fd() {
        if (_fd >= 0) ::close(_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return _fd; }
    // Gives up ownership: the caller must close the result, and the destructor then does nothing.
    int take() {
        const int fd = _fd;
        _fd = -1;
        return fd;
    }

private:
    int _fd;
};

class PosixReadableFile final : public ReadableFile {
public:
    PosixReadableFile(int fd, QString path) : _fd(fd), _path(std::move(path)) {}
    std::uint64_t size() override {
        struct stat st {};
        if (::fstat(_fd.get(), &st) != 0) fail("Cannot read the size of", _path, errno);
        return static_cast<std::uint64_t>(st.st_size);
    }
    std::size_t read(std::uint64_t offset, char* buffer, std::size_t count) override {
        std::size_t done = 0;
        while (done < count) {
            // pread may return less than asked. For 100 bytes, a first result of 60 leads to a
            // second call for 40 at offset + 60; if that returns 0, the file has ended and the
            // method returns 60.
            const ssize_t n = ::pread(_fd.get(), buffer + done, count - done, static_cast<off_t>(offset + done));
            if (n < 0) {
                if (errno == EINTR) continue;
                fail("Cannot read", _path, errno);
            }
            if (n == 0) break;
            done += static_cast<std::size_t>(n);
        }
        return done;
    }

private:
    Fd _fd;
    QString _path;
};

class PosixWritableFile final : public WritableFile {
public:
    PosixWritableFile(int fd, QString path) : _fd(fd), _path(std::move(path)) {}
    void write(std::uint64_t offset, const char* data, std::size_t count) override {
        std::size_t done = 0;
        while (done < count) {
            const ssize_t n = ::pwrite(_fd.get(), data + done, count - done, static_cast<off_t>(offset + done));
            if (n < 0) {
                // A signal interrupted the call before any byte was written, so the same range is
                // tried again.
                if (errno == EINTR) continue;
                fail("Cannot write", _path, errno);
            }
            done += static_cast<std::size_t>(n);
        }
    }
    void truncate(std::uint64_t size) override {
        if (::ftruncate(_fd.get(), static_cast<off_t>(size)) != 0) fail("Cannot truncate", _path, errno);
    }
    void sync() override {
        // fdatasync also flushes metadata needed to read the data back, such as a grown file size,
        // but not timestamps.
        if (::fdatasync(_fd.get()) != 0) fail("Cannot sync", _path, errno);
    }

private:
    Fd _fd;
    QString _path;
};

class PosixFileLock final : public FileLock {
public:
    PosixFileLock(int fd, QString path) : _fd(fd), _path(std::move(path)) {}
    void releaseAndDelete() override {
        // After the first call the descriptor is -1, so a second call does nothing and the
        // destructor closes nothing. Without any call, the destructor releases the lock by
        // closing, and the lock file stays on disk.
        if (_fd.get() < 0) return;
        ::unlink(native(_path).constData());
        ::close(_fd.take());
    }

private:
    Fd _fd;
    QString _path;
};

class PosixFileSystem final : public FileSystem {
public:
    bool exists(const QString& path) override {
        struct stat st {};
        return ::stat(native(path).constData(), &st) == 0;
    }
    void createDirectories(const QString& path) override {
        if (!QDir().mkpath(path)) throw StoreError(QStringLiteral("Cannot create the directory %1").arg(path));
    }
    void remove(const QString& path) override {
        if (::unlink(native(path).constData()) != 0 && errno != ENOENT) fail("Cannot delete", path, errno);
    }
    void rename(const QString& from, const QString& to) override {
        if (::rename(native(from).constData(), native(to).constData()) != 0) fail("Cannot rename", from, errno);
    }
    void syncDirectory(const QString& path) override {
        // A rename or a new file is an entry in its directory, and syncing the file alone need not
        // make that entry durable. O_DIRECTORY makes the open fail for anything but a directory.
        Fd fd(::open(native(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (fd.get() < 0) fail("Cannot open the directory", path, errno);
        if (::fsync(fd.get()) != 0) fail("Cannot sync the directory", path, errno);
    }
    std::unique_ptr<ReadableFile> openRead(const QString& path) override {
        const int fd = ::open(native(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) fail("Cannot open", path, errno);
        return std::make_unique<PosixReadableFile>(fd, path);
    }
    std::unique_ptr<WritableFile> openWrite(const QString& path, bool truncate) override {
        const int fd = ::open(native(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : 0), 0644);
        if (fd < 0) fail("Cannot open", path, errno);
        return std::make_unique<PosixWritableFile>(fd, path);
    }
    std::unique_ptr<FileLock> lock(const QString& path) override {
        const QByteArray name = native(path);
        // A holder that closes its box deletes the lock file while still holding the lock. If
        // that happens between our open and our flock, we hold a lock on a deleted file; the
        // check after locking notices and tries again with the new file.
        for (int attempt = 0; attempt < 8; ++attempt) {
            // Lives for one attempt: when the check below fails, leaving the loop body closes it,
            // which also drops the lock on the deleted file. O_CLOEXEC keeps a program started
            // with exec from inheriting the descriptor and holding the lock.
            Fd fd(::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
            if (fd.get() < 0) fail("Cannot open the lock file", path, errno);
            // flock belongs to the open file, not to the process, so a second open in this process
            // is refused too.
            if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
                if (errno == EWOULDBLOCK)
                    throw StoreError(QStringLiteral("The box is already open in another process (lock file %1 is held)").arg(path));
                fail("Cannot lock", path, errno);
            }
            struct stat held {}, current {};
            if (::fstat(fd.get(), &held) != 0) fail("Cannot lock", path, errno);
            // An inode number is unique only within its device, so both must match. A failed stat
            // means the name is gone, which also leads to another attempt.
            if (::stat(name.constData(), &current) == 0 && current.st_dev == held.st_dev && current.st_ino == held.st_ino)
                return std::make_unique<PosixFileLock>(fd.take(), path);
        }
        throw StoreError(QStringLiteral("Cannot lock %1: the lock file keeps changing").arg(path));
    }
};

}  // namespace

FileSystem& FileSystem::system() {
    // Built on the first call, which C++ makes thread-safe; it has no fields, so the threads can
    // share the one object.
    static PosixFileSystem fs;
    return fs;
}

}  // namespace zelvar
