#pragma once

// The video window's letterbox: the picture keeps its aspect ratio inside
// the client area, centred, with black bars on the two other sides. Sizes in
// pixels; the viewport's origin is the client area's bottom left (OpenGL).

namespace qlink {

// What the viewport was last computed for: the last picture drawn and the
// client size.
struct ViewState {
    int pictureWidth = 0;
    int pictureHeight = 0;
    int clientWidth = 0;
    int clientHeight = 0;
};

struct ViewportRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Nothing (false) for a zero picture side, a zero client area, or a client
// size already computed for unless forced; otherwise stores the client size
// and gives the viewport (the caller clears the colour buffer and sets it).
bool updateViewport(ViewState &state, int clientWidth, int clientHeight, bool forced, ViewportRect *rect);

} // namespace qlink
