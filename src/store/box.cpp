#include "store/box.h"

#include <QDir>
#include <algorithm>
#include <cstdio>

#include "core/util/clock.h"

#include "core/util/debug_print.h"
#include "store/box_format.h"
#include "store/frame_writer.h"
#include "store/store_error.h"

namespace zelvar {

Box::Paths Box::Paths::of(const QString& directory, const QString& name) {
    const QDir dir(directory);
    return {directory, dir.filePath(name + QLatin1String(boxformat::kBoxExtension)),
            dir.filePath(name + QLatin1String(boxformat::kCompactionExtension)),
            dir.filePath(name + QLatin1String(boxformat::kLockExtension))};
}

Box::Box(FileSystem& fs, const TypeRegistry& registry, QString name, Paths paths)
    : _fs(fs), _registry(registry), _name(std::move(name)), _paths(std::move(paths)) {}

Box::~Box() {
    if (_open) {
        _onClosed = nullptr;
        closeNow();
    }
}

std::shared_ptr<Box> Box::open(FileSystem& fs, const TypeRegistry& registry, const QString& directory,
                               const QString& name, std::optional<QByteArray> key) {
    std::shared_ptr<Box> box(new Box(fs, registry, name, Paths::of(directory, name)));
    if (key) box->_cipher.emplace(std::move(*key));
    const Paths& p = box->_paths;
    fs.createDirectories(directory);
    // The lock comes first: files of a box that another process has open are not touched.
    box->_lock = fs.lock(p.lock);
    try {
        if (fs.exists(p.box)) {
            fs.remove(p.compaction);  // an unfinished compaction
        } else if (fs.exists(p.compaction)) {
            debugPrint(QStringLiteral("Restoring compacted file."));
            fs.rename(p.compaction, p.box);
        }
        box->_writer = fs.openWrite(p.box, false);
        box->_reader = fs.openRead(p.box);

        const std::uint64_t size = box->_reader->size();
        QByteArray bytes(static_cast<qsizetype>(size), Qt::Uninitialized);
        const std::size_t got = box->_reader->read(0, bytes.data(), static_cast<std::size_t>(size));
        std::uint64_t at = 0;
        LoadedFrames loaded;
        try {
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
        if (loaded.validLength == 0 && loaded.stop == FrameStop::badChecksum) {
            throw UnreadableBoxError(
                QStringLiteral("Cannot open box \"%1\": its first frame fails the checksum, so the file was written "
                               "with another key, with a key where none is given (or the reverse), or is damaged at "
                               "its start. The file is left as it is.")
                    .arg(name));
        }
        if (loaded.validLength < got) {
            box->_keepCutTail(bytes.constData(), got, loaded.validLength);
            box->_writer->truncate(loaded.validLength);
        } else if (loaded.validLength < size) {
            box->_writer->truncate(loaded.validLength);  // the file shrank while it was read
        }
        box->_index = std::move(loaded.index);
        box->_writePos = loaded.validLength;
        box->_open = true;
    } catch (...) {
        box->_reader.reset();
        box->_writer.reset();
        box->_lock->releaseAndDelete();
        box->_lock.reset();
        throw;
    }
    return box;
}

namespace {

// The frames of a cut tail, counted by their length fields (a fragment counts as one).
std::uint64_t framesIn(const char* data, std::uint64_t from, std::uint64_t size) {
    std::uint64_t count = 0;
    for (std::uint64_t p = from; p < size;) {
        ++count;
        if (size - p < 4) break;
        const std::uint32_t length = boxformat::readLe32(data + p);
        if (length < 8) break;
        p += length;
    }
    return count;
}

}  // namespace

void Box::_keepCutTail(const char* data, std::uint64_t size, std::uint64_t from) {
    const QString stamp = now().toUtc().toFileStamp(QLatin1Char('-'));
    const QString base = QDir(_paths.directory).filePath(_name + QStringLiteral(".cut-") + stamp);
    QString copy = base + QLatin1String(boxformat::kCutTailExtension);
    for (int n = 2; _fs.exists(copy); ++n)
        copy = base + QStringLiteral("-%1").arg(n) + QLatin1String(boxformat::kCutTailExtension);

    const std::uint64_t bytes = size - from;
    {
        auto out = _fs.openWrite(copy, true);
        out->write(0, data + from, static_cast<std::size_t>(bytes));
        out->sync();
    }
    _fs.syncDirectory(_paths.directory);
    const QString report =
        QStringLiteral("Box \"%1\": cut %2 damaged frame(s), %3 bytes from offset %4; the cut bytes are kept in %5")
            .arg(_name)
            .arg(framesIn(data, from, size))
            .arg(bytes)
            .arg(from)
            .arg(copy);
    std::fprintf(stderr, "Recovering corrupted box.\n%s\n", report.toUtf8().constData());
    debugPrint(QStringLiteral("Recovering corrupted box."));
    debugPrint(report);
}

void Box::checkOpen() const {
    if (!_open) throw StoreError(QStringLiteral("Box has already been closed."));
}

std::optional<Value> Box::get(const BoxKey& key) const {
    const Value* v = find(key);
    return v ? std::optional<Value>(*v) : std::nullopt;
}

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
    return _index.deletedEntries();
}

std::uint64_t Box::fileLength() const {
    checkOpen();
    return _writePos;
}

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

QCoro::Task<> Box::compact() {
    compactNow();
    co_return;
}

QCoro::Task<> Box::sync() {
    syncNow();
    co_return;
}

void Box::syncNow() {
    checkOpen();
    if (!_unsynced) return;  // everything written is on the device already
    _writer->sync();
    _unsynced = false;
}

QCoro::Task<> Box::close() {
    closeNow();
    co_return;
}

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
    checkOpen();
    const FrameWriter writer(_registry, _cipher ? &*_cipher : nullptr);
    QByteArray buffer;
    BoxIndex::Undo undo(_index);
    bool writing = false;
    try {
        for (const auto& [key, value] : ops) {
            const std::uint64_t offset = _writePos + static_cast<std::uint64_t>(buffer.size());
            if (value) {
                const std::uint32_t length = writer.appendPut(buffer, key, *value);
                undo.note(key, _index.insert(key, IndexEntry{*value, offset, length}));
            } else if (_index.find(key)) {
                writer.appendDelete(buffer, key);
                undo.note(key, _index.remove(key));
            }
        }
        if (buffer.isEmpty()) return;
        writing = true;
        _writer->write(_writePos, buffer.constData(), static_cast<std::size_t>(buffer.size()));
    } catch (...) {
        undo.rollBack();
        if (writing) {
            // Part of the buffer may have reached the file; cut it off again.
            try {
                _writer->truncate(_writePos);
            } catch (...) {
                // The next write goes to the same position and overwrites what is left;
                // a tail that stays would be cut off at the next open.
            }
        }
        throw;
    }
    _writePos += static_cast<std::uint64_t>(buffer.size());
    _unsynced = true;
    compactIfDue();
}

bool Box::compactionDue(std::uint64_t deleted, std::size_t live) {
    if (deleted <= boxformat::kCompactionMinDeleted) return false;
    return live == 0 || static_cast<double>(deleted) / static_cast<double>(live) > boxformat::kCompactionRatio;
}

void Box::compactIfDue() {
    if (!compactionDue(_index.deletedEntries(), _index.size())) return;
    try {
        compactNow();
    } catch (const std::exception& e) {
        // The write itself succeeded and the box file is intact; compaction is tried again
        // after the next write.
        debugPrint(QStringLiteral("Compaction of box \"%1\" failed: %2").arg(_name, failureText(e)));
    }
}

void Box::compactNow() {
    checkOpen();
    if (_compacting || _index.deletedEntries() == 0) return;
    _compacting = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{_compacting};

    std::vector<IndexEntry*> live;
    live.reserve(_index.size());
    for (auto& [key, entry] : _index.entries()) live.push_back(&entry);
    std::sort(live.begin(), live.end(), [](const IndexEntry* a, const IndexEntry* b) { return a->offset < b->offset; });

    std::unique_ptr<ReadableFile> newReader;
    std::unique_ptr<WritableFile> newWriter;
    std::uint64_t total = 0;
    try {
        auto out = _fs.openWrite(_paths.compaction, true);
        std::vector<char> buffer(boxformat::kCompactionBufferSize);
        std::size_t pending = 0;
        for (const IndexEntry* e : live) {
            std::uint64_t from = e->offset;
            std::uint64_t left = e->length;
            while (left > 0) {
                const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size() - pending));
                if (_reader->read(from, buffer.data() + pending, n) != n)
                    throw StoreError(QStringLiteral("Could not compact box: Unexpected EOF."));
                pending += n;
                from += n;
                left -= n;
                if (pending >= buffer.size()) {
                    out->write(total, buffer.data(), pending);
                    total += pending;
                    pending = 0;
                }
            }
        }
        if (pending > 0) {
            out->write(total, buffer.data(), pending);
            total += pending;
        }
        // The new file must be complete on the device before it replaces the old one.
        out->sync();
        out.reset();
        // Handles on the new file follow it through the rename.
        newReader = _fs.openRead(_paths.compaction);
        newWriter = _fs.openWrite(_paths.compaction, false);
        _fs.rename(_paths.compaction, _paths.box);
    } catch (...) {
        newReader.reset();
        newWriter.reset();
        try {
            _fs.remove(_paths.compaction);
        } catch (...) {
            // A leftover compaction file is deleted at the next open.
        }
        throw;
    }
    _reader = std::move(newReader);
    _writer = std::move(newWriter);
    std::uint64_t offset = 0;
    for (IndexEntry* e : live) {
        e->offset = offset;
        offset += e->length;
    }
    _writePos = total;
    _unsynced = false;  // the new file was synced before it replaced the old one
    _index.setDeletedEntries(0);
    // Makes the rename itself durable.
    _fs.syncDirectory(_paths.directory);
}

void Box::closeNow() {
    if (!_open) return;
    _open = false;
    _reader.reset();
    _writer.reset();
    if (_lock) {
        _lock->releaseAndDelete();
        _lock.reset();
    }
    _index = BoxIndex();
    if (_onClosed) {
        auto onClosed = std::move(_onClosed);
        _onClosed = nullptr;
        onClosed(this);
    }
}

}  // namespace zelvar
