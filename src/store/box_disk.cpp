#include "store/box_disk.h"

#include <QDir>
#include <algorithm>

#include "store/box_format.h"
#include "store/store_error.h"

namespace zelvar {

BoxPaths BoxPaths::of(const QString& directory, const QString& name) {
    const QDir dir(directory);
    return {directory, dir.filePath(name + QLatin1String(boxformat::kBoxExtension)),
            dir.filePath(name + QLatin1String(boxformat::kCompactionExtension)),
            dir.filePath(name + QLatin1String(boxformat::kLockExtension))};
}

void BoxDisk::append(const QByteArray& frames, const std::vector<FrameNote>& notes) {
    try {
        _writer->write(_layout.end, frames.constData(), static_cast<std::size_t>(frames.size()));
    } catch (...) {
        // Part of the frames may have reached the file; cut it off again.
        try {
            _writer->truncate(_layout.end);
        } catch (...) {
            // The next write goes to the same position and overwrites what is left; a tail that
            // stays would be cut off at the next open.
        }
        throw;
    }
    std::uint64_t offset = _layout.end;
    for (const FrameNote& note : notes) {
        if (note.deletion)
            _layout.remove(note.key);
        else
            _layout.put(note.key, FramePlace{offset, note.length});
        offset += note.length;
    }
    _layout.end = offset;
    _unsynced = true;
}

bool BoxDisk::compactionRule(std::uint64_t deleted, std::size_t live) {
    if (deleted <= boxformat::kCompactionMinDeleted) return false;
    return live == 0 || static_cast<double>(deleted) / static_cast<double>(live) > boxformat::kCompactionRatio;
}

void BoxDisk::compact(bool always) {
    if (_layout.deleted == 0 && !always) return;
    std::vector<FramePlace*> live;
    live.reserve(_layout.places.size());
    for (auto& [key, place] : _layout.places) live.push_back(&place);
    std::sort(live.begin(), live.end(), [](const FramePlace* a, const FramePlace* b) { return a->offset < b->offset; });

    std::unique_ptr<ReadableFile> newReader;
    std::unique_ptr<WritableFile> newWriter;
    std::uint64_t total = 0;
    try {
        auto out = _fs.openWrite(_paths.compaction, true);
        std::vector<char> buffer(boxformat::kCompactionBufferSize);
        std::size_t pending = 0;
        for (const FramePlace* p : live) {
            std::uint64_t from = p->offset;
            std::uint64_t left = p->length;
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
    for (FramePlace* p : live) {
        p->offset = offset;
        offset += p->length;
    }
    _layout.end = total;
    _layout.deleted = 0;
    _unsynced = false;  // the new file was synced before it replaced the old one
    // Makes the rename itself durable.
    _fs.syncDirectory(_paths.directory);
}

void BoxDisk::sync() {
    if (!_unsynced) return;  // everything written is on the device already
    _writer->sync();
    _unsynced = false;
}

void BoxDisk::close() {
    _reader.reset();
    _writer.reset();
    if (_lock) {
        try {
            _lock->releaseAndDelete();
        } catch (...) {
            // The lock goes with its handle below in any case.
        }
        _lock.reset();
    }
}

}  // namespace zelvar
