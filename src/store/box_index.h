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

// The frames of a box file read into an index.
struct LoadedFrames {
    BoxIndex index;
    FileLayout layout;              // its end is where reading stopped
    std::uint64_t validLength = 0;  // where reading stopped
    FrameStop stop = FrameStop::none;
};

// Reads every sound frame of `data` in file order. Throws when a sound frame cannot be decoded;
// `frameOffset`, when given, then holds that frame's offset.
LoadedFrames loadFrames(const char* data, std::size_t size, const TypeRegistry& registry, const BoxCipher* cipher,
                        std::uint64_t* frameOffset = nullptr);

}  // namespace zelvar
