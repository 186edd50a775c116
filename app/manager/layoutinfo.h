#pragma once

#include <QPoint>

namespace ORVIK {
namespace GLOBAL {

// Where the main window's panels are, in main-window coordinates, for the
// first-run help overlay.
struct LayoutInfo
{
    struct Entry
    {
        int width = 0;
        int height = 0;
        QPoint pos;
    };
    Entry toolBar;
    Entry leftTab;
    Entry gallery;
    Entry layer;
};

} // namespace GLOBAL
} // namespace ORVIK
