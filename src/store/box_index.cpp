#include "store/box_index.h"

#include "store/box_cipher.h"

namespace zelvar {

std::optional<IndexEntry> BoxIndex::insert(const BoxKey& key, IndexEntry entry) {
    auto [it, inserted] = _entries.try_emplace(key);
    std::optional<IndexEntry> previous;
    if (!inserted) previous = std::move(it->second);
    it->second = std::move(entry);
    return previous;
}

std::optional<IndexEntry> BoxIndex::remove(const BoxKey& key) {
    const auto it = _entries.find(key);
    if (it == _entries.end()) return std::nullopt;
    std::optional<IndexEntry> previous = std::move(it->second);
    _entries.erase(it);
    return previous;
}

void BoxIndex::Undo::rollBack() {
    for (auto it = _changes.rbegin(); it != _changes.rend(); ++it) {
        if (it->second) _index._entries.insert_or_assign(it->first, std::move(*it->second));
        else _index._entries.erase(it->first);
    }
    _changes.clear();
}

LoadedFrames loadFrames(const char* data, std::size_t size, const TypeRegistry& registry, const BoxCipher* cipher,
                        std::uint64_t* frameOffset) {
    LoadedFrames result;
    const std::uint32_t seed = cipher ? cipher->keyChecksum() : 0;
    FrameReader reader(data, size, seed);
    while (const auto frame = reader.next()) {
        if (frameOffset) *frameOffset = frame->offset;
        DecodedFrame decoded = decodeFrame(*frame, registry, cipher);
        if (decoded.value) {
            result.layout.put(decoded.key, FramePlace{frame->offset, frame->length});
            result.index.insert(decoded.key, IndexEntry{std::move(*decoded.value)});
        } else {
            result.layout.remove(decoded.key);
            result.index.remove(decoded.key);
        }
    }
    result.validLength = reader.position();
    result.layout.end = result.validLength;
    result.stop = reader.stop();
    return result;
}

}  // namespace zelvar
