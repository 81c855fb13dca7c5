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

namespace zelvar {

// A board scale within the limits the view allows (0.1 … 6).
double clampBoardScale(double scale);

// The zoom buttons: `delta` 0 restores the fit scale, otherwise the current scale moves by
// delta within 0.1 … 6 (rounded to six decimals, so repeated steps do not drift).
double zoomedBoardScale(double current, double delta, double fitScale);

// The width buttons with manual board width: +50 up to the longer window side (truncated),
// -50 down to 400.
int adjustedBoardWidth(int current, int delta, double windowWidth, double windowHeight);

// Where the view must scroll so that the content point under (px, py) stays in place when the
// zoom goes from `oldZoom` to `newZoom`; the result stays within the content.
struct ScrollPosition {
    double x = 0;
    double y = 0;
};
ScrollPosition scrollForZoom(double contentX, double contentY, double px, double py, double oldZoom, double newZoom,
                             double contentWidth, double contentHeight, double viewWidth, double viewHeight);

}  // namespace zelvar
