/*
 * Rebuilds a box's memory state from the bytes of its file, and changes the index in a way that
 * can be undone. Loading alternates between two modes: a reader takes frames in sequence until one
 * fails, then a scanner looks for a later span that both passes its checksum and decodes, and the
 * reader resumes behind it. Accepted frames go through one step that updates layout and index
 * together, so both hold the same keys.
 */
#include "store/box_index.h"

#include "store/box_cipher.h"

namespace zelvar {

// An empty result means the key was new; passed to Undo::note(), it makes rollBack() erase the key
// instead of restoring a value.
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
    // Newest first, because a key may be noted twice: absent, then A, then B notes (none, A), and
    // going backwards restores A, then erases the key. Going forwards would leave A behind.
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
    std::optional<FrameScanner> scanner;  // made at the first damage
    const auto apply = [&result](const FrameSpan& frame, DecodedFrame decoded) {
        if (decoded.value) {
            result.layout.put(decoded.key, FramePlace{frame.offset, frame.length});
            result.index.insert(decoded.key, IndexEntry{std::move(*decoded.value)});
        } else {
            result.layout.remove(decoded.key);
            result.index.remove(decoded.key);
        }
        ++result.frames;
    };
    for (;;) {
        while (const auto frame = reader.next()) {
            if (frameOffset) *frameOffset = frame->offset;
            apply(*frame, decodeFrame(*frame, registry, cipher));
        }
        if (reader.stop() == FrameStop::endOfFile) {
            result.validLength = size;
            result.stop = FrameStop::endOfFile;
            break;
        }
        const std::uint64_t damaged = reader.position();
        if (!scanner) scanner.emplace(data, size, seed);
        std::optional<FrameSpan> found;
        std::optional<DecodedFrame> decoded;
        // Moves one byte past a rejected candidate, not past its length, since a real frame may
        // begin inside it.
        for (std::uint64_t from = damaged + 1; (found = scanner->find(from)); from = found->offset + 1) {
            try {
                decoded = decodeFrame(*found, registry, cipher);
                break;
            } catch (const std::exception&) {
                // A span that passes the checksum by chance: not a frame.
            }
        }
        if (!decoded) {
            result.validLength = damaged;
            result.stop = reader.stop();
            break;
        }
        result.skipped.push_back(SkippedRange{damaged, found->offset, reader.stop()});
        apply(*found, std::move(*decoded));
        // With damage at 100 and a 40-byte frame found at 180, bytes 100 to 180 count as skipped
        // and reading resumes at 220.
        reader.resumeAt(found->offset + found->length);
    }
    result.layout.end = result.validLength;
    return result;
}

bool anySoundFrame(const char* data, std::size_t size, std::uint32_t seed) {
    FrameReader reader(data, size, seed);
    if (reader.next()) return true;
    if (reader.stop() == FrameStop::endOfFile) return false;
    FrameScanner scanner(data, size, seed);
    return scanner.find(reader.position() + 1).has_value();
}

}  // namespace zelvar
