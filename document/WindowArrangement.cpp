#include "document/WindowArrangement.h"

#include <algorithm>
#include <cmath>

namespace velmora {

TileGrid tileGrid(std::size_t n) {
    TileGrid grid;
    if (n < 2) return grid;
    grid = {2, 1};
    while (static_cast<std::size_t>(grid.columns) * static_cast<std::size_t>(grid.rows) < n) {
        if (grid.columns == grid.rows)
            ++grid.columns;
        else
            ++grid.rows;
    }
    return grid;
}

std::optional<std::vector<WindowFrame>> tiledWindowFrames(std::size_t n, const WindowFrame& screen,
                                                          double minimumWidth, double minimumHeight) {
    const TileGrid grid = tileGrid(n);
    const double width = std::floor(screen.width / grid.columns);
    const double height = std::floor(screen.height / grid.rows);
    if (minimumWidth > width || minimumHeight > height) return std::nullopt;
    std::vector<WindowFrame> frames;
    frames.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
        const auto column = static_cast<double>(k % static_cast<std::size_t>(grid.columns));
        const auto row = static_cast<double>(k / static_cast<std::size_t>(grid.columns));
        frames.push_back({screen.x + column * width, screen.y + row * height, width, height});
    }
    return frames;
}

std::vector<WindowFrame> stackedWindowFrames(std::size_t n, const WindowFrame& screen) {
    std::vector<WindowFrame> frames;
    if (n == 0) return frames;
    const std::size_t m = std::min<std::size_t>(n, 8);
    // The last window sits (n − 1) · 10 points to the right of the first: the
    // width leaves room for all of them.
    const double width = std::floor(screen.width - static_cast<double>(n - 1) * 10.0);
    const double height = std::floor(screen.height - static_cast<double>(m - 1) * 20.0);
    frames.reserve(n);
    for (std::size_t k = 0; k < n; ++k)
        frames.push_back({screen.x + static_cast<double>(k) * 10.0, screen.y + static_cast<double>(k % 8) * 20.0,
                          std::max(width, 1.0), height});
    return frames;
}

} // namespace velmora
