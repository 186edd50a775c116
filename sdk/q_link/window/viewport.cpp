/*
 * Fits a picture into the client area by comparing the two aspect ratios and shrinking the side
 * that has room to spare.
 */
#include "viewport.h"

#include <cstdint>

namespace qlink {

bool updateViewport(ViewState &state, int clientWidth, int clientHeight, bool forced, ViewportRect *rect)
{
    // In 64 bits the products below cannot overflow.
    const std::int64_t pw = state.pictureWidth, ph = state.pictureHeight;
    const std::int64_t cw = clientWidth, ch = clientHeight;
    if (pw == 0 || ph == 0 || (cw == 0 && ch == 0))
        return false;
    if (!forced && clientWidth == state.clientWidth && clientHeight == state.clientHeight)
        return false;
    state.clientWidth = clientWidth;
    state.clientHeight = clientHeight;
    ViewportRect r;
    if (float(cw) / float(ch) > float(pw) / float(ph)) {
        const std::int64_t w = ch * pw / ph;
        r = {cw > w ? int((cw - w) / 2) : 0, 0, int(w), clientHeight};
    } else {
        // A 1920 x 1080 picture in a 1000 x 1000 area gets v = 562 and y = (1000 - 562) / 2 = 219.
        const std::int64_t v = cw * ph / pw;
        r = {0, ch > v ? int((ch - v) / 2) : 0, clientWidth, int(v)};
    }
    if (rect)
        *rect = r;
    return true;
}

} // namespace qlink
