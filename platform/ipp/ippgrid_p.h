#pragma once

// Colour of the four sites of a grid's 2 x 2 cell, row by row: 0 red, 1 green, 2 blue.
inline constexpr int kGridCells[4][4] = {
    {2, 1, 1, 0}, // BGGR
    {0, 1, 1, 2}, // RGGB
    {1, 2, 0, 1}, // GBRG
    {1, 0, 2, 1}, // GRBG
};
