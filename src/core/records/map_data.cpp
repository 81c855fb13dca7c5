/*
 * Converts a minefield between its forms: one flag a cell, a packed bitmap, Base64 text and a grid
 * of values. grid() runs the chain from the stored text through decodeBitmap to gridFromMines,
 * while encodeBitmapBase64 goes from flags to text. All steps share the same row-by-row cell
 * numbering, so a change to it must be made in each of them. The rest copies a map with changes
 * and handles its JSON.
 */
#include "core/records/map_data.h"

#include "core/records/json_read.h"
#include "core/util/base64.h"

namespace zelvar {

// Starts from a full copy, so a field not named below is carried over, including one added later.
MapData MapData::copyWith(const Changes& c) const {
    MapData m = *this;
    m.uuid = keepOr(c.uuid, uuid);
    m.battlefrontUuid = keepOr(c.battlefrontUuid, battlefrontUuid);
    m.lastSyncAt = c.lastSyncAt.applyTo(lastSyncAt);
    m.completedAt = c.completedAt.applyTo(completedAt);
    m.spareFlag = false;
    return m;
}

QByteArray MapData::encodeBitmap(const std::vector<bool>& mines, int width, int height) {
    const int cells = width * height;
    // Adding 7 rounds up to whole bytes: 480 cells take 60 bytes, 10 cells take 2.
    QByteArray bytes((cells + 7) / 8, '\0');
    // Flags missing from a short list leave their bits at zero. Cell 10 sets 0x80 >> 2 = 0x20 in
    // byte 1.
    for (int i = 0; i < cells && i < static_cast<int>(mines.size()); ++i)
        if (mines[static_cast<std::size_t>(i)]) bytes[i / 8] = static_cast<char>(bytes[i / 8] | (0x80 >> (i % 8)));
    return bytes;
}

QString MapData::encodeBitmapBase64(const std::vector<bool>& mines, int width, int height) {
    return base64::encode(encodeBitmap(mines, width, height));
}

std::vector<bool> MapData::decodeBitmap(const QByteArray& bitmap, int width, int height) {
    // A width or height of zero or less gives an empty result instead of a bad size.
    const int cells = width > 0 && height > 0 ? width * height : 0;
    std::vector<bool> mines(static_cast<std::size_t>(cells), false);
    // Reverses the packing: cell 10 is byte 1 shifted right by 5. The loop stops where the bytes
    // end, leaving the remaining cells false.
    for (int i = 0; i < cells && i / 8 < bitmap.size(); ++i)
        mines[static_cast<std::size_t>(i)] = (static_cast<unsigned char>(bitmap[i / 8]) >> (7 - i % 8)) & 1;
    return mines;
}

// `mines` needs at least width * height entries, since the lookup below is unchecked; decodeBitmap
// delivers exactly that many. The max() calls keep a negative size from becoming a huge unsigned
// one.
Grid MapData::gridFromMines(const std::vector<bool>& mines, int width, int height) {
    Grid g(static_cast<std::size_t>(std::max(height, 0)), std::vector<int>(static_cast<std::size_t>(std::max(width, 0)), 0));
    auto mine = [&](int x, int y) { return mines[static_cast<std::size_t>(y * width + x)]; };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (mine(x, y)) {
                g[y][x] = kMineValue;
                continue;
            }
            int n = 0;
            // The board's size must be passed on: with the default 16 x 30 a smaller map would be
            // read outside its cells.
            forEachNeighbour(x, y, [&](int nx, int ny) { n += mine(nx, ny) ? 1 : 0; }, width, height);
            g[y][x] = n;
        }
    return g;
}

Grid MapData::grid() const {
    // A text that is not valid Base64 decodes leniently: whatever bytes it yields count.
    const QByteArray bytes = QByteArray::fromBase64(bitmapBase64.toLatin1());
    // Both calls need the same size, or cells would land in the wrong rows. The grid is worked out
    // anew on each call.
    return gridFromMines(decodeBitmap(bytes, width, height), width, height);
}

Json MapData::toJson() const {
    Json j;
    j["uuid"] = zelvar::toJson(uuid);
    j["bitmapBase64"] = zelvar::toJson(bitmapBase64);
    j["mineCount"] = mineCount;
    j["createdAt"] = zelvar::toJson(createdAt);
    j["level"] = level;
    j["width"] = width;
    j["height"] = height;
    j["firstClickX"] = firstClickX;
    j["firstClickY"] = firstClickY;
    // An optional field that is absent has no key at all, rather than a null.
    if (previousMapUuid) j["previousMapUuid"] = zelvar::toJson(*previousMapUuid);
    if (completedAt) j["completedAt"] = zelvar::toJson(*completedAt);
    j["locked"] = locked;
    if (lastSyncAt) j["lastSyncAt"] = zelvar::toJson(*lastSyncAt);
    return j;
}

MapData MapData::fromJson(const Json& j) {
    const JsonReader r(j, "MapData");
    MapData m;
    m.uuid = r.text("uuid");
    m.bitmapBase64 = r.text("bitmapBase64");
    m.battlefrontUuid = r.text("battlefrontUuid");
    m.level = r.integer("level");
    m.mineCount = r.integer("mineCount");
    m.width = r.integer("width");
    m.height = r.integer("height");
    m.firstClickX = r.integer("firstClickX");
    m.firstClickY = r.integer("firstClickY");
    m.createdAt = r.dateTime("createdAt");
    // This date and the next are optional in the struct but required here, so a missing or null
    // one throws.
    m.lastSyncAt = r.dateTime("lastSyncAt");
    m.completedAt = r.dateTime("completedAt");
    m.previousMapUuid = r.optionalText("previousMapUuid");
    // A missing or null value counts as not locked, but any other kind than a boolean throws.
    m.locked = r.optionalBool("locked").value_or(false);
    m.spareFlag = false;
    return m;
}

}  // namespace zelvar
