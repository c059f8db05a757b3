/*
 * Checks two ways of laying out windows on a screen, a grid of tiles and a cascade, against frames
 * worked out by hand. The grid test fixes columns and rows for a count, and the tiling test places
 * five windows in the 3 by 2 grid expected there. The cascade test checks that the offsets start
 * again before a window leaves the screen.
 */
#include "document/WindowArrangement.h"

#include <gtest/gtest.h>

using namespace velmora;

TEST(WindowArrangement, TileGridsHoldEveryWindow) {
    // Entry n holds the columns and rows for n windows, so no windows still give a 1 by 1 grid.
    // Columns grow before rows: 5 windows need 3 by 2, and 7 need 3 by 3.
    const int expected[][2] = {{1, 1}, {1, 1}, {2, 1}, {2, 2}, {2, 2}, {3, 2}, {3, 2}, {3, 3}, {3, 3}, {3, 3},
                               {4, 3}, {4, 3}, {4, 3}, {4, 4}, {4, 4}, {4, 4}, {4, 4}, {5, 4}, {5, 4}, {5, 4}, {5, 4}};
    for (std::size_t n = 0; n <= 20; ++n) {
        const TileGrid grid = tileGrid(n);
        EXPECT_EQ(grid.columns, expected[n][0]) << n;
        EXPECT_EQ(grid.rows, expected[n][1]) << n;
        EXPECT_GE(static_cast<std::size_t>(grid.columns * grid.rows), n);
    }
}

TEST(WindowArrangement, TiledFramesFillTheScreenRowByRow) {
    const WindowFrame screen{0, 25, 1440, 875};
    // Five windows: three above, two below.
    const auto five = tiledWindowFrames(5, screen, 400, 300);
    ASSERT_TRUE(five);
    // Two rows share 875 points, and the expected height of 437 drops the half point; the second
    // row therefore starts at 25 + 437 = 462.
    EXPECT_EQ((*five)[0], (WindowFrame{0, 25, 480, 437}));
    EXPECT_EQ((*five)[2], (WindowFrame{960, 25, 480, 437}));
    EXPECT_EQ((*five)[3], (WindowFrame{0, 462, 480, 437}));
    EXPECT_EQ((*five)[4], (WindowFrame{480, 462, 480, 437}));
    EXPECT_EQ((*tiledWindowFrames(1, screen, 0, 0))[0], screen);
    EXPECT_EQ((*tiledWindowFrames(2, screen, 0, 0))[1], (WindowFrame{720, 25, 720, 875}));
    // Windows that cannot be made so small are not tiled.
    EXPECT_FALSE(tiledWindowFrames(5, screen, 500, 300));
    // A row is just 437 high, so a minimum height of 440 refuses the whole tiling, as a minimum
    // width of 500 does against columns of 480.
    EXPECT_FALSE(tiledWindowFrames(5, screen, 400, 440));
}

TEST(WindowArrangement, StackedFramesStayOnTheScreen) {
    const WindowFrame screen{0, 0, 1440, 875};
    const auto three = stackedWindowFrames(3, screen);
    // Each window steps 10 across and 20 down. Three windows give up 2 × 10 in width and 2 × 20 in
    // height, so the last one ends exactly at the right and bottom edges.
    EXPECT_EQ(three[0], (WindowFrame{0, 0, 1420, 835}));
    EXPECT_EQ(three[1], (WindowFrame{10, 20, 1420, 835}));
    EXPECT_EQ(three[2], (WindowFrame{20, 40, 1420, 835}));
    // The ninth is back at the top, 80 points to the right.
    const auto nine = stackedWindowFrames(9, screen);
    EXPECT_EQ(nine[8].x, 80);
    EXPECT_EQ(nine[8].y, 0);
    // Every window of any number stays inside the screen.
    for (std::size_t n = 1; n <= 40; ++n)
        for (const WindowFrame& f : stackedWindowFrames(n, screen)) {
            EXPECT_LE(f.x + f.width, screen.x + screen.width) << n;
            EXPECT_LE(f.y + f.height, screen.y + screen.height) << n;
        }
}
