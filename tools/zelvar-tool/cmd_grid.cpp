// zelvar-tool grid --bitmap BASE64: prints the decoded board, one row a line.
#include <cstdio>
#include <stdexcept>

#include "command.h"
#include "core/records/map_data.h"
#include "core/util/base64.h"

namespace zelvar::tool {

// Turns a Base64 mine bitmap into text on stdout: the options are checked, the bytes are decoded
// to mines, the mines become a grid of cell values, and each row prints as one line.
Command gridCommand() {
    return {"grid", "print the board a mine bitmap encodes", "grid --bitmap BASE64 [--width 16] [--height 30]",
            [](const QStringList& args) {
                const Options o = Options::parse(args, {});
                if (!o.has(QStringLiteral("--bitmap"))) throw std::invalid_argument("--bitmap BASE64 is required");
                const auto bytes = base64::decode(o.value(QStringLiteral("--bitmap")));
                if (!bytes) throw std::invalid_argument("--bitmap is not valid Base64");
                const int width = int(o.integer(QStringLiteral("--width"), kBoardWidth));
                const int height = int(o.integer(QStringLiteral("--height"), kBoardHeight));
                // Checked before the bitmap is decoded, so the board never has more than 1000 *
                // 1000 = 1,000,000 cells.
                if (width <= 0 || height <= 0 || width > 1000 || height > 1000)
                    throw std::invalid_argument("--width and --height take 1 to 1000");
                const Grid g = MapData::gridFromMines(MapData::decodeBitmap(*bytes, width, height), width, height);
                for (const auto& row : g) {
                    std::string line;
                    // A value other than a mine must lie within 0 to 9 to print as one digit: 3
                    // gives '0' + 3, the character '3'.
                    for (int v : row) line += v == kMineValue ? '*' : char('0' + v);
                    std::printf("%s\n", line.c_str());
                }
                return 0;
            }};
}

}  // namespace zelvar::tool
