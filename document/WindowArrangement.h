// Tiling and stacking the document windows on the screen's visible frame, as
// plain geometry (points, y downward as on the screen).
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace velmora {

struct WindowFrame {
    double x = 0.0, y = 0.0, width = 0.0, height = 0.0;
    bool operator==(const WindowFrame&) const = default;
};

// Columns and rows of the tiling of n windows: 1 × 1 below 2, then the first
// of 2 × 1, 2 × 2, 3 × 2, 3 × 3, 4 × 3, … that holds n.
struct TileGrid {
    int columns = 1, rows = 1;
};
TileGrid tileGrid(std::size_t n);

// The frames of n tiled windows, row by row from the top left; none when a
// cell is smaller than the largest minimum size of the windows.
std::optional<std::vector<WindowFrame>> tiledWindowFrames(std::size_t n, const WindowFrame& screen,
                                                          double minimumWidth, double minimumHeight);

// The frames of n stacked windows: each 10 points right of the one before and
// 20 points lower, the vertical steps starting again after every 8 windows;
// all of the same size, which keeps the last window inside the screen.
std::vector<WindowFrame> stackedWindowFrames(std::size_t n, const WindowFrame& screen);

} // namespace velmora
