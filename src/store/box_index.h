#pragma once
// The in-memory index of an open box: every live key with its decoded value and the place of
// the frame that holds it, in key order, and the count of entries superseded since the file
// was last compacted.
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
    std::uint64_t offset = 0;
    std::uint32_t length = 0;
};

class BoxIndex {
public:
    using Entries = std::map<BoxKey, IndexEntry>;

    const IndexEntry* find(const BoxKey& key) const {
        const auto it = _entries.find(key);
        return it == _entries.end() ? nullptr : &it->second;
    }
    // Inserts or replaces; a replaced entry counts as deleted. Returns the replaced entry.
    std::optional<IndexEntry> insert(const BoxKey& key, IndexEntry entry);
    // Removes a present key (counted as deleted); an absent key changes nothing.
    std::optional<IndexEntry> remove(const BoxKey& key);

    std::size_t size() const { return _entries.size(); }
    std::uint64_t deletedEntries() const { return _deleted; }
    void setDeletedEntries(std::uint64_t n) { _deleted = n; }
    const Entries& entries() const { return _entries; }
    Entries& entries() { return _entries; }

    // Records changes so that a failed write can put everything back.
    class Undo {
    public:
        explicit Undo(BoxIndex& index) : _index(index), _deleted(index._deleted) {}
        void note(const BoxKey& key, std::optional<IndexEntry> previous) { _changes.push_back({key, std::move(previous)}); }
        void rollBack();

    private:
        BoxIndex& _index;
        std::uint64_t _deleted;
        std::vector<std::pair<BoxKey, std::optional<IndexEntry>>> _changes;
    };

private:
    Entries _entries;
    std::uint64_t _deleted = 0;
};

// The frames of a box file read into an index.
struct LoadedFrames {
    BoxIndex index;
    std::uint64_t validLength = 0;  // where reading stopped
    FrameStop stop = FrameStop::none;
};

// Reads every sound frame of `data` in file order. Throws when a sound frame cannot be decoded;
// `frameOffset`, when given, then holds that frame's offset.
LoadedFrames loadFrames(const char* data, std::size_t size, const TypeRegistry& registry, const BoxCipher* cipher,
                        std::uint64_t* frameOffset = nullptr);

}  // namespace zelvar
