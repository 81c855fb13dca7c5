/*
 * Keeps the entries of a box in an in-memory index, backed by a file of frames. Opening runs on
 * the calling thread: it takes the lock, loads the file, sets damaged bytes aside and repairs the
 * file. After that, reads are answered from the index, while a write changes the index at once and
 * posts its encoded frames to the disk queue. The disk side belongs to the queue's worker from the
 * first job on, so the owner waits for its last job before looking at it. A background failure is
 * kept under the box's id and thrown by a later call.
 */
#include "store/box.h"

#include <QDir>
#include <algorithm>
#include <cstdio>

#include "core/util/clock.h"

#include "core/util/debug_print.h"
#include "core/util/errors.h"
#include "store/box_format.h"
#include "store/frame_writer.h"
#include "store/store_error.h"

namespace zelvar {

namespace {

// The frames of a cut tail, counted by their length fields (a fragment counts as one).
std::uint64_t framesIn(const char* data, std::uint64_t from, std::uint64_t size) {
    // The length field counts the whole frame, itself included. With `from` 100, `size` 150 and
    // lengths 20 and 40, p goes 100, 120, 160 and the result is 2: a frame that runs past the end
    // still counts.
    std::uint64_t count = 0;
    for (std::uint64_t p = from; p < size;) {
        ++count;
        if (size - p < 4) break;
        const std::uint32_t length = boxformat::readLe32(data + p);
        // A length of 0 would leave p where it is and the loop would never end; other lengths
        // under 8 are given up on as well.
        if (length < 8) break;
        p += length;
    }
    return count;
}

}  // namespace

// The parameters have been moved from, so the id and the paths are taken through the members. This
// needs _queue and _disk to be declared before _id and _paths.
Box::Box(std::shared_ptr<DiskQueue> queue, std::shared_ptr<BoxDisk> disk, const TypeRegistry& registry, QString name)
    : _queue(std::move(queue)),
      _disk(std::move(disk)),
      _id(_queue->newBoxId()),
      _registry(registry),
      _name(std::move(name)),
      _paths(_disk->paths()) {}

// Blocks until the disk work of the box is done. The callback is dropped first, so that it is not
// handed an object under destruction, and no exception may leave a destructor.
Box::~Box() {
    if (_open) {
        _onClosed = nullptr;
        try {
            closeNow();
        } catch (...) {
            // Logged when it happened.
        }
    }
}

// Either returns an open box or throws with the files closed and the lock given back. The disk
// side is used directly here, which is allowed because no job has been posted yet.
std::shared_ptr<Box> Box::open(std::shared_ptr<DiskQueue> queue, FileSystem& fs, const TypeRegistry& registry,
                               const QString& directory, const QString& name, std::optional<QByteArray> key) {
    auto disk = std::make_shared<BoxDisk>(fs, name, Paths::of(directory, name));
    std::shared_ptr<Box> box(new Box(std::move(queue), disk, registry, name));
    // Without a key there is no cipher, and frames are read and written without one.
    if (key) box->_cipher.emplace(std::move(*key));
    const Paths& p = box->_paths;
    fs.createDirectories(directory);
    // The lock comes first: files of a box that another process has open are not touched.
    disk->_lock = fs.lock(p.lock);
    try {
        // A new name in the directory (a new box file, or a finished compaction renamed in) is
        // made durable before anything written to the file is counted on.
        bool newName = false;
        // When both files exist, the box file counts and the compaction file is dropped. When only
        // the compaction file exists, it holds the data and takes the box's name.
        if (fs.exists(p.box)) {
            fs.remove(p.compaction);  // an unfinished compaction
        } else if (fs.exists(p.compaction)) {
            debugPrint(QStringLiteral("Restoring compacted file."));
            fs.rename(p.compaction, p.box);
            newName = true;
        } else {
            newName = true;  // openWrite below creates it
        }
        // The writer comes before the reader because it creates a missing file, which the reader
        // then opens.
        disk->_writer = fs.openWrite(p.box, false);
        if (newName) fs.syncDirectory(directory);
        disk->_reader = fs.openRead(p.box);

        const std::uint64_t size = disk->_reader->size();
        QByteArray bytes(static_cast<qsizetype>(size), Qt::Uninitialized);
        // `got` can be less than `size`. The buffer is uninitialized beyond it, so everything
        // below that reads `bytes` has to stop at `got`.
        const std::size_t got = disk->_reader->read(0, bytes.data(), static_cast<std::size_t>(size));
        std::uint64_t at = 0;
        LoadedFrames loaded;
        try {
            // `at` is filled in while loading, so that the handler can name the offset of the
            // frame that failed.
            loaded = loadFrames(bytes.constData(), got, registry, box->_cipher ? &*box->_cipher : nullptr, &at);
        } catch (const ZelvarError& e) {
            // A record's own checks fail with errors of their own kinds.
            const QString why = dynamic_cast<const StoreError*>(&e) ? e.message() : e.toString();
            throw UnreadableBoxError(
                QStringLiteral("Cannot open box \"%1\": the frame at offset %2 cannot be decoded: %3")
                    .arg(name)
                    .arg(at)
                    .arg(why));
        }
        // Without this refusal, an open with the wrong key would go on to cut the whole content
        // off as a damaged tail. Zero frames alone is no reason to refuse, since a new file has
        // none either.
        if (loaded.frames == 0 && loaded.stop == FrameStop::badChecksum) {
            throw UnreadableBoxError(
                QStringLiteral("Cannot open box \"%1\": no frame in it passes the checksum, so the file was written "
                               "with another key, with a key where none is given (or the reverse), or is damaged "
                               "throughout. The file is left as it is.")
                    .arg(name));
        }
        // What is skipped or cut is copied aside, flushed, before the box file changes.
        std::vector<QString> reports;
        // `to` is exclusive: a range from 100 to 160 is reported as 60 bytes.
        for (const SkippedRange& range : loaded.skipped) {
            const QString copy = box->_keepDamagedBytes(bytes.constData(), range.from, range.to,
                                                        QLatin1String(boxformat::kSkippedExtension));
            reports.push_back(
                QStringLiteral("Box \"%1\": skipped the damaged bytes from offset %2 to %3 (%4 bytes, %5); "
                               "the frames after them are kept; the skipped bytes are kept in %6")
                    .arg(name)
                    .arg(range.from)
                    .arg(range.to)
                    .arg(range.to - range.from)
                    .arg(QLatin1String(toString(range.why)))
                    .arg(copy));
        }
        // The tail is what was read beyond the last usable frame: with validLength 900 and 1000
        // bytes read, the 100 bytes from offset 900 are copied.
        if (loaded.validLength < got) {
            const QString copy = box->_keepDamagedBytes(bytes.constData(), loaded.validLength, got,
                                                        QLatin1String(boxformat::kCutTailExtension));
            reports.push_back(
                QStringLiteral(
                    "Box \"%1\": cut %2 damaged frame(s), %3 bytes from offset %4; the cut bytes are kept in %5")
                    .arg(name)
                    .arg(framesIn(bytes.constData(), loaded.validLength, got))
                    .arg(got - loaded.validLength)
                    .arg(loaded.validLength)
                    .arg(copy));
        }
        if (!reports.empty()) {
            // The copies are flushed when written; this makes their names durable too, before the
            // truncation and rewrite below destroy the originals.
            fs.syncDirectory(directory);
            std::fprintf(stderr, "Recovering corrupted box.\n");
            debugPrint(QStringLiteral("Recovering corrupted box."));
            for (const QString& report : reports) {
                std::fprintf(stderr, "%s\n", report.toUtf8().constData());
                debugPrint(report);
            }
        }
        // A cut tail, or a file that shrank while it was read.
        if (loaded.validLength < size) disk->_writer->truncate(loaded.validLength);
        // The loaded state is split here: the values go to the owner's index, the file's layout to
        // the disk side.
        box->_index = std::move(loaded.index);
        disk->_layout = std::move(loaded.layout);
        if (!loaded.skipped.empty()) {
            // The file is rewritten once without the damage, so that it is copied aside and
            // reported at this open only.
            try {
                // A failure is only reported, because the index is already complete and the box
                // can be used without the rewrite.
                disk->compact(true);
            } catch (const std::exception& e) {
                const QString report =
                    QStringLiteral(
                        "Box \"%1\": the file could not be rewritten without its damaged bytes (%2); they "
                        "are skipped again at the next open")
                        .arg(name, failureText(e));
                std::fprintf(stderr, "%s\n", report.toUtf8().constData());
                debugPrint(report);
            }
        }
        // Set last, so that a box whose opening failed is destroyed without closeNow; the handler
        // below has then released everything.
        box->_open = true;
    } catch (...) {
        // Both file handles go before the lock, so that whoever gets the lock next does not find
        // the file still open here.
        disk->_reader.reset();
        disk->_writer.reset();
        disk->_lock->releaseAndDelete();
        disk->_lock.reset();
        throw;
    }
    return box;
}

// Writes the bytes from `from` up to, but not including, `to` into a new file beside the box and
// returns its path. The caller changes the box file afterwards, so the copy has to be flushed
// before this returns.
QString Box::_keepDamagedBytes(const char* data, std::uint64_t from, std::uint64_t to, const QString& kind) {
    FileSystem& fs = _disk->_fs;  // still the opening thread's: no job of the box has run yet
    const QString stamp = now().toUtc().toFileStamp(QLatin1Char('-'));
    // A tail: N.cut-STAMP.tail; skipped bytes: N.skipped-STAMP-at-OFFSET.bytes.
    const bool tail = kind == QLatin1String(boxformat::kCutTailExtension);
    const QString base = QDir(_paths.directory)
                             .filePath(_name + (tail ? QStringLiteral(".cut-") + stamp
                                                     : QStringLiteral(".skipped-%1-at-%2").arg(stamp).arg(from)));
    QString copy = base + kind;
    // Two copies can share a stamp, so a taken name gets a number before the extension: the second
    // tail becomes N.cut-STAMP-2.tail.
    for (int n = 2; fs.exists(copy); ++n) copy = base + QStringLiteral("-%1").arg(n) + kind;
    auto out = fs.openWrite(copy, true);
    out->write(0, data + from, static_cast<std::size_t>(to - from));
    out->sync();
    return copy;
}

void Box::checkOpen() const {
    if (!_open) throw StoreError(QStringLiteral("Box has already been closed."));
}

// Throws what an earlier job left behind, so the error can surface in a call that has nothing to
// do with it. By then the index already holds the change whose append failed.
void Box::reportFailure() {
    if (std::exception_ptr failure = _queue->takeFailure(_id)) {
        // What the disk work logged of it is printed before the caller sees the error, even when
        // the owner's loop has not run since.
        _queue->printLog();
        std::rethrow_exception(failure);
    }
}

std::optional<Value> Box::get(const BoxKey& key) const {
    const Value* v = find(key);
    return v ? std::optional<Value>(*v) : std::nullopt;
}

// The pointer leads into the index itself. It must not be kept across a write to the key or a
// close, which replaces the whole index; get() returns a copy instead.
const Value* Box::find(const BoxKey& key) const {
    checkOpen();
    const IndexEntry* e = _index.find(key);
    return e ? &e->value : nullptr;
}

std::vector<BoxKey> Box::keys() const {
    checkOpen();
    std::vector<BoxKey> out;
    out.reserve(_index.size());
    for (const auto& [key, entry] : _index.entries()) out.push_back(key);
    return out;
}

std::vector<Value> Box::values() const {
    checkOpen();
    std::vector<Value> out;
    out.reserve(_index.size());
    for (const auto& [key, entry] : _index.entries()) out.push_back(entry.value);
    return out;
}

std::size_t Box::length() const {
    checkOpen();
    return _index.size();
}

std::uint64_t Box::deletedEntries() const {
    checkOpen();
    // Blocks the calling thread, so that the number includes the writes this box has already
    // posted.
    _queue->waitFor(_lastJob);  // the disk side is the worker's until its last job has run
    return _disk->layout().deleted;
}

std::uint64_t Box::fileLength() const {
    checkOpen();
    _queue->waitFor(_lastJob);
    return _disk->layout().end;
}

// The task finishes once the index is changed and the frames are queued, not when they are on
// disk. Await sync() for that; a failed append shows up in a later call.
QCoro::Task<> Box::put(BoxKey key, Value value) {
    std::vector<std::pair<BoxKey, Value>> entries;
    entries.emplace_back(std::move(key), std::move(value));
    putNow(std::move(entries));
    co_return;
}

QCoro::Task<> Box::putAll(std::vector<std::pair<BoxKey, Value>> entries) {
    putNow(std::move(entries));
    co_return;
}

QCoro::Task<> Box::remove(BoxKey key) {
    removeNow({std::move(key)});
    co_return;
}

QCoro::Task<> Box::removeAll(std::vector<BoxKey> keys) {
    removeNow(keys);
    co_return;
}

// The operations point into `entries`, which lives until writeOps returns; the index and the
// frames hold their own copies by then.
void Box::putNow(std::vector<std::pair<BoxKey, Value>> entries) {
    std::vector<std::pair<BoxKey, const Value*>> ops;
    ops.reserve(entries.size());
    for (const auto& [key, value] : entries) ops.emplace_back(key, &value);
    writeOps(ops);
}

void Box::removeNow(const std::vector<BoxKey>& keys) {
    std::vector<std::pair<BoxKey, const Value*>> ops;
    ops.reserve(keys.size());
    for (const auto& key : keys) ops.emplace_back(key, nullptr);
    writeOps(ops);
}

// `ops`: a value to put, or nullptr to delete.
void Box::writeOps(const std::vector<std::pair<BoxKey, const Value*>>& ops) {
    // Both checks come before the index is touched, so a closed box or an earlier failed append
    // stops the write without changing anything.
    checkOpen();
    reportFailure();
    const FrameWriter writer(_registry, _cipher ? &*_cipher : nullptr);
    QByteArray frames;
    std::vector<FrameNote> notes;
    notes.reserve(ops.size());
    // Makes the call all or nothing in memory: if the third of five entries cannot be encoded, the
    // first two are taken back and no job is posted.
    BoxIndex::Undo undo(_index);
    try {
        for (const auto& [key, value] : ops) {
            if (value) {
                // Encoding comes before the index change, so a value that cannot be encoded never
                // enters the index.
                const std::uint32_t length = writer.appendPut(frames, key, *value);
                undo.note(key, _index.insert(key, IndexEntry{*value}));
                notes.push_back(FrameNote{key, length, false});
            } else if (_index.find(key)) {
                // Deleting a missing key writes no frame. A key listed twice gets one frame, since
                // the first pass has already taken it out of the index.
                const std::uint32_t length = writer.appendDelete(frames, key);
                undo.note(key, _index.remove(key));
                notes.push_back(FrameNote{key, length, true});
            }
        }
    } catch (...) {
        undo.rollBack();
        throw;
    }
    // Reached with no frames when `ops` is empty or names only keys that are not there.
    if (frames.isEmpty()) return;
    // The job holds the disk side and the frames but not the box, so it can still run after the
    // box object is gone. All frames of one call go out in a single append.
    _lastJob = _queue->post([queue = _queue.get(), disk = _disk, id = _id, frames = std::move(frames),
                             notes = std::move(notes)] {
        try {
            disk->append(frames, notes);
        } catch (const std::exception& e) {
            queue->log(QStringLiteral("Writing to box \"%1\" failed: %2").arg(disk->name(), failureText(e)));
            // The caller has long returned, so the error waits under the box's id for
            // reportFailure. No compaction is tried after a failed append.
            queue->fail(id, std::current_exception());
            return;
        }
        if (!disk->compactionDue()) return;
        try {
            disk->compact();
        } catch (const std::exception& e) {
            // The append itself succeeded and the box file is intact; compaction is tried again
            // after the next append.
            queue->log(QStringLiteral("Compaction of box \"%1\" failed: %2").arg(disk->name(), failureText(e)));
        }
    });
}

bool Box::compactionDue(std::uint64_t deleted, std::size_t live) { return BoxDisk::compactionRule(deleted, live); }

// Posts work whose outcome somebody waits for. `tell` runs inside the job, on the worker, so its
// effects are in place when waitFor returns.
std::uint64_t Box::postWaited(DiskWork work, std::function<void(std::exception_ptr)> tell) {
    _lastJob = _queue->post([queue = _queue.get(), disk = _disk, id = _id, work = std::move(work),
                             tell = std::move(tell)] {
        std::exception_ptr failure;
        try {
            work(*disk);
        } catch (...) {
            failure = std::current_exception();
        }
        // Work that succeeded still reports an earlier failure of the box. An append that fails
        // after the caller's reportFailure, but before this job, thus makes a sync fail instead of
        // seeming complete.
        if (!failure) failure = queue->takeFailure(id);
        tell(failure);
    });
    return _lastJob;
}

QCoro::Task<> Box::awaitDisk(DiskWork work) {
    checkOpen();
    reportFailure();
    // Shared by the coroutine and the callback, so it outlives whichever ends first. The callback
    // goes through toOwner to finish it on the owner's side and not on the worker.
    auto completion = std::make_shared<DiskCompletion>();
    postWaited(std::move(work), [queue = _queue.get(), completion](std::exception_ptr failure) {
        queue->toOwner([completion, failure] { completion->finish(failure); });
    });
    co_await DiskCompletion::Awaiter{completion.get()};
}

// The blocking twin of awaitDisk: the calling thread stands still until the job has run, and a
// failure is thrown here.
void Box::runNow(DiskWork work) {
    checkOpen();
    reportFailure();
    auto failure = std::make_shared<std::exception_ptr>();
    const std::uint64_t ticket =
        postWaited(std::move(work), [failure](std::exception_ptr f) { *failure = std::move(f); });
    _queue->waitFor(ticket);  // the job's outcome is written before it counts as done
    if (*failure) std::rethrow_exception(*failure);
}

QCoro::Task<> Box::sync() {
    return awaitDisk([](BoxDisk& disk) { disk.sync(); });
}

void Box::syncNow() {
    runNow([](BoxDisk& disk) { disk.sync(); });
}

// Returns without waiting. A flush that fails is kept like a failed append and thrown by a later
// call.
void Box::requestSync() {
    checkOpen();
    reportFailure();
    _lastJob = _queue->post([queue = _queue.get(), disk = _disk, id = _id] {
        try {
            disk->sync();
        } catch (const std::exception& e) {
            queue->log(QStringLiteral("Flushing box \"%1\" failed: %2").arg(disk->name(), failureText(e)));
            queue->fail(id, std::current_exception());
        }
    });
}

// Compacts whether or not compactionDue holds, and hands a failure to the caller, whereas the
// compaction after an append only logs it.
QCoro::Task<> Box::compact() {
    return awaitDisk([](BoxDisk& disk) { disk.compact(); });
}

void Box::compactNow() {
    runNow([](BoxDisk& disk) { disk.compact(); });
}

// Waits for the posted jobs but adds no flush of its own. It does not check that the box is open.
void Box::drainNow() {
    _queue->waitFor(_lastJob);
    reportFailure();
}

// The box counts as closed from here on, although the file closes later in a job posted behind its
// pending writes. Callers must have checked _open, since this does not.
std::uint64_t Box::beginClose(std::function<void(std::exception_ptr)> tell) {
    _open = false;
    _index = BoxIndex();
    const std::uint64_t ticket = postWaited([](BoxDisk& disk) { disk.close(); }, std::move(tell));
    if (_onClosed) {
        // The callback is moved out before it runs, so it cannot run twice. The ticket lets it
        // wait for the file to be closed.
        auto onClosed = std::move(_onClosed);
        _onClosed = nullptr;
        onClosed(this, ticket);
    }
    return ticket;
}

QCoro::Task<> Box::close() {
    // A repeated close returns at once, even while the first one's job is still running.
    if (!_open) co_return;
    auto completion = std::make_shared<DiskCompletion>();
    // No reportFailure comes first, as it would throw and leave the box open; postWaited delivers
    // an earlier failure after the closing work.
    beginClose([queue = _queue.get(), completion](std::exception_ptr failure) {
        queue->toOwner([completion, failure] { completion->finish(failure); });
    });
    co_await DiskCompletion::Awaiter{completion.get()};
}

// Also called by the destructor, which swallows what is thrown here; other callers get the failure
// after the close job has run.
void Box::closeNow() {
    if (!_open) return;
    auto failure = std::make_shared<std::exception_ptr>();
    const std::uint64_t ticket = beginClose([failure](std::exception_ptr f) { *failure = std::move(f); });
    _queue->waitFor(ticket);
    if (*failure) std::rethrow_exception(*failure);
}

}  // namespace zelvar
