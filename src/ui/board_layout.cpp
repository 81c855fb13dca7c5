/*
 * Does the arithmetic for sizing, zooming and scrolling the board, keeping no state between calls.
 * computeBoardLayout picks a cell size, derives the board's extent from it with the one-pixel
 * gaps, and asks fitScaleFor for the zoom that brings such cells into the preferred range; the
 * remaining functions step the zoom or the width and move the scroll position to match.
 */
#include "ui/board_layout.h"

#include <algorithm>
#include <cmath>

namespace zelvar {

double fitScaleFor(double cell) {
    double s = 1.0;
    if (cell < 42)
        s = 42 / cell;
    else if (cell > 63)
        s = 63 / cell;
    return std::clamp(s, 0.1, 6.0);
}

BoardLayout computeBoardLayout(double W, double H, int columns, int rows, bool autoWidth, int manualWidth) {
    BoardLayout out;
    const auto extent = [](double cell, int n) { return cell * n + n - 1; };
    const double ch = std::max(4.0, H / rows - 1);
    if (autoWidth) {
        // The board fills one dimension exactly and may overflow the other.
        const double cw = std::max(4.0, W / columns - 1);
        // For 800 × 600 with 16 columns and 30 rows, cw is 49 and the rows take 1499, so the width
        // is filled and the height overflows.
        if (extent(cw, rows) > H) {
            out.cellSize = cw;
            out.width = std::max(W, extent(cw, columns));
            out.height = extent(cw, rows);
        } else {
            out.cellSize = ch;
            out.width = extent(ch, columns);
            out.height = std::max(H, extent(ch, rows));
        }
        out.fitScale = fitScaleFor(out.cellSize);
        return out;
    } else {
        double width = std::min<double>(manualWidth, W);
        if (W >= 400) width = std::max(width, 400.0);
        double cell = width / columns - 1;
        if (cell < 4) cell = 4;
        // Too tall at the wanted width, so the height decides the cell size instead.
        if (extent(cell, rows) > H) cell = ch;
        out.cellSize = cell;
    }
    out.width = extent(out.cellSize, columns);
    out.height = extent(out.cellSize, rows);
    out.fitScale = fitScaleFor(out.cellSize);
    return out;
}

}  // namespace zelvar

namespace zelvar {

double clampBoardScale(double scale) {
    return std::clamp(scale, 0.1, 6.0);
}

double zoomedBoardScale(double current, double delta, double fitScale) {
    const double s = delta == 0 ? fitScale : clampBoardScale(current + delta);
    return std::round(s * 1e6) / 1e6;
}

int adjustedBoardWidth(int current, int delta, double windowWidth, double windowHeight) {
    if (delta > 0) return std::min(current + delta, static_cast<int>(std::max(windowWidth, windowHeight)));
    return std::max(current + delta, 400);
}

// The point is scaled with the content and its offset in the view taken off again: contentX 100
// and px 50 at double zoom give 150 * 2 - 50 = 250. Content smaller than the view ends at 0.
ScrollPosition scrollForZoom(double contentX, double contentY, double px, double py, double oldZoom, double newZoom,
                             double contentWidth, double contentHeight, double viewWidth, double viewHeight) {
    const double ratio = oldZoom > 0 ? newZoom / oldZoom : 1.0;
    const auto limit = [](double v, double content, double view) { return std::max(0.0, std::min(v, content - view)); };
    return {limit((contentX + px) * ratio - px, contentWidth, viewWidth),
            limit((contentY + py) * ratio - py, contentHeight, viewHeight)};
}

}  // namespace zelvar
