#pragma once
#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

#include "core/records/board.h"
#include "core/records/clearable.h"
#include "core/records/json.h"
#include "core/util/date_time.h"

namespace zelvar {

// Rows of cell values: 0..8 the mines among the neighbours, 9 a mine.
using Grid = std::vector<std::vector<int>>;

// The minefield of one level, made for one first click. Stored under `uuid`.
struct MapData {
    QString uuid{};
    QString bitmapBase64{};  // the mine bitmap, standard Base64
    int mineCount = 0;
    DateTime createdAt{};
    int level = 0;
    int width = kBoardWidth;
    int height = kBoardHeight;
    int firstClickX = 0;
    int firstClickY = 0;
    std::optional<QString> previousMapUuid{};  // the map whose win led here
    bool locked = false;
    std::optional<DateTime> lastSyncAt{};  // present on a cloud map
    QString battlefrontUuid{};
    bool spareFlag = false;  // kept for the storage layout only
    std::optional<DateTime> completedAt{};

    struct Changes {
        std::optional<QString> uuid{};
        std::optional<QString> battlefrontUuid{};
        Clearable<DateTime> lastSyncAt{};
        Clearable<DateTime> completedAt{};
    };
    // Every other field is kept; `spareFlag` is reset to false.
    MapData copyWith(const Changes& c) const;

    // `height` rows of `width` values; bits beyond the stored bytes count as no mine.
    Grid grid() const;

    // The bitmap: cell i = y * width + x sets bit (7 - i % 8) of byte i / 8.
    static QByteArray encodeBitmap(const std::vector<bool>& mines, int width, int height);
    static QString encodeBitmapBase64(const std::vector<bool>& mines, int width, int height);
    // One flag a cell, row by row; cells past the end of `bitmap` are free.
    static std::vector<bool> decodeBitmap(const QByteArray& bitmap, int width, int height);
    // Mine values and neighbour counts of a layout.
    static Grid gridFromMines(const std::vector<bool>& mines, int width, int height);

    Json toJson() const;
    // Reads the JSON form of the web service; throws TypeError naming the first bad key.
    static MapData fromJson(const Json& j);
    QString toString() const { return prettyJson(toJson()); }
    bool operator==(const MapData&) const = default;
};

}  // namespace zelvar
