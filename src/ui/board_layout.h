#pragma once
// Fitting the 16 × 30 board into the space the game page leaves for it.

namespace zelvar {

struct BoardLayout {
    double cellSize = 0;
    double width = 0;
    double height = 0;
    double fitScale = 1.0;
};

// W × H is the available area, `columns` × `rows` the display grid (30 × 16 in landscape),
// with 1 logical pixel between cells. `manualWidth` is used only when `autoWidth` is off.
BoardLayout computeBoardLayout(double W, double H, int columns, int rows, bool autoWidth, int manualWidth);

// The zoom that shows cells between 42 and 63 logical pixels wide, within 0.1 … 6.
double fitScaleFor(double cellSize);

}  // namespace zelvar
