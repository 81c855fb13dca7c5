#pragma once
// The in-memory index of an open box: every live key with its decoded value, in key order.
// Beside it, the layout of the box file: where the frame of each live key lies, where the next
// frame goes and how many entries were superseded since the file was last compacted. The index
// belongs to the interface thread; the layout to whoever does the box's disk work (box_disk.h).
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "store/box_key.h"
#include "store/frame_reader.h"
#include "store/value.h"

namespace zelvar {

struct IndexEntry {
    Value value;
};

class BoxIndex {
public:
    using Entries = std::map<BoxKey, IndexEntry>;

    const IndexEntry* find(const BoxKey& key) const {
        const auto it = _entries.find(key);
        return it == _entries.end() ? nullptr : &it->second;
    }
    // Inserts or replaces. Returns the replaced entry.
    std::optional<IndexEntry> insert(const BoxKey& key, IndexEntry entry);
    // Removes a present key; an absent key changes nothing.
    std::optional<IndexEntry> remove(const BoxKey& key);

    std::size_t size() const { return _entries.size(); }
    const Entries& entries() const { return _entries; }

    // Records changes so that a write that cannot be encoded can put everything back.
    class Undo {
    public:
        explicit Undo(BoxIndex& index) : _index(index) {}
        void note(const BoxKey& key, std::optional<IndexEntry> previous) { _changes.push_back({key, std::move(previous)}); }
        void rollBack();

    private:
        BoxIndex& _index;
        std::vector<std::pair<BoxKey, std::optional<IndexEntry>>> _changes;
    };

private:
    Entries _entries;
};

struct FramePlace {
    std::uint64_t offset = 0;
    std::uint32_t length = 0;
};

// The layout of a box file. The deleted-entries counter grows by one whenever a frame replaces
// a live entry or a deletion frame removes one.
struct FileLayout {
    std::map<BoxKey, FramePlace> places;  // the frame of every live key
    std::uint64_t deleted = 0;
    std::uint64_t end = 0;  // where the next frame goes

    // A put frame at `place`.
    void put(const BoxKey& key, FramePlace place) {
        const auto [it, inserted] = places.insert_or_assign(key, place);
        if (!inserted) ++deleted;
    }
    // A deletion frame; a key that is not live changes nothing.
    void remove(const BoxKey& key) {
        if (places.erase(key) > 0) ++deleted;
    }
};

// Damaged bytes between two sound frames, passed over when the file was read.
struct SkippedRange {
    std::uint64_t from = 0;  // where the damage begins (the frame that failed)
    std::uint64_t to = 0;    // the sound frame found after it
    FrameStop why = FrameStop::none;
};

// The frames of a box file read into an index.
struct LoadedFrames {
    BoxIndex index;
    FileLayout layout;                  // its end is validLength
    std::uint64_t validLength = 0;      // where the damaged tail begins; the file's size without one
    FrameStop stop = FrameStop::none;   // why reading ended at validLength
    std::vector<SkippedRange> skipped;  // damage with sound frames after it, in file order
    std::uint64_t frames = 0;           // sound frames read
};

// Reads every sound frame of `data` in file order. Where a frame fails (its length or its
// checksum), the bytes up to the next sound frame (FrameScanner) are skipped and reading goes
// on from there; a candidate whose checksum is right but whose content cannot be decoded is
// taken for a false match and the search goes on. Damage with no sound frame after it is the
// damaged tail. So no frame is lost but the damaged ones: a skipped put leaves the key's
// earlier value (or none), a skipped deletion leaves the entry it deleted.
// Throws when a frame read in sequence (not found by the search) passes its checksum but
// cannot be decoded; `frameOffset`, when given, then holds that frame's offset.
LoadedFrames loadFrames(const char* data, std::size_t size, const TypeRegistry& registry, const BoxCipher* cipher,
                        std::uint64_t* frameOffset = nullptr);

// Whether any sound frame lies in `data` under `seed` (0, or a key's checksum): a bounded scan
// (FrameScanner) that decodes nothing.
bool anySoundFrame(const char* data, std::size_t size, std::uint32_t seed);

}  // namespace zelvar
