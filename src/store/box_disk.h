#pragma once
// The disk side of an open box: its file handles, its lock and the layout of its file.
//
// Box::open builds it on the interface thread; from then on only jobs on the store's worker
// (disk_queue.h) touch it, one after another in the order the box asked for them. Everything
// here runs to completion or throws a StoreError that names the file.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "store/box_index.h"
#include "store/box_key.h"
#include "store/file_system.h"

namespace zelvar {

struct BoxPaths {
    QString directory;
    QString box;         // N.zbox
    QString compaction;  // N.zboxc
    QString lock;        // N.lock
    static BoxPaths of(const QString& directory, const QString& name);
};

// One frame of an append: its key, its length and whether it deletes the key.
struct FrameNote {
    BoxKey key;
    std::uint32_t length = 0;
    bool deletion = false;
};

class BoxDisk {
public:
    BoxDisk(FileSystem& fs, QString name, BoxPaths paths) : _fs(fs), _name(std::move(name)), _paths(std::move(paths)) {}

    // Writes `frames` (the frames of `notes`, back to back) at the end of the file with one
    // write. When the write fails the file is cut back to where it was and nothing changes.
    void append(const QByteArray& frames, const std::vector<FrameNote>& notes);
    // Whether the compaction rule holds now (box_format.h).
    bool compactionDue() const { return compactionRule(_layout.deleted, _layout.places.size()); }
    static bool compactionRule(std::uint64_t deleted, std::size_t live);
    // Rewrites the file without superseded frames; nothing to do when none is superseded,
    // unless `always` (the open rewrites a file it skipped damaged bytes in). When it fails,
    // the box file and the layout stay as they were.
    void compact(bool always = false);
    // Flushes the box file to the device; nothing to do when nothing was written since the last
    // flush.
    void sync();
    // Releases the files and the lock and deletes the lock file. Never throws.
    void close();

    const QString& name() const { return _name; }
    const BoxPaths& paths() const { return _paths; }
    const FileLayout& layout() const { return _layout; }

private:
    friend class Box;  // the open fills in the handles, the lock and the layout
    FileSystem& _fs;
    QString _name;
    BoxPaths _paths;
    std::unique_ptr<ReadableFile> _reader;
    std::unique_ptr<WritableFile> _writer;
    std::unique_ptr<FileLock> _lock;
    FileLayout _layout;
    bool _unsynced = false;  // written since the last flush to the device
};

}  // namespace zelvar
