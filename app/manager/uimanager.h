#pragma once

#include <memory>

namespace ORVIK {
namespace GENERAL {
class KxData;
}
namespace INTERFACES {
class IOverlayerManager;
}
namespace UI {
class PictureViewer;
}

namespace GLOBAL {

// The owner of the main window's panels and the relay between viewers,
// panels and processing plug-ins. This header declares the calls the viewer
// makes; the implementation comes with the main window. GUI thread only,
// except SendFrameToPlugins.
class UIManager
{
public:
    // The one manager, created on the first call.
    static std::shared_ptr<UIManager> instance();

    // Hands a frame to every loaded processing back end (the viewer passes
    // channel 0). Called from the viewer's display pass while it holds its
    // frame mutex, on whatever thread runs the pass: a back end must deliver
    // its results queued (signals, posted events), never by calling back into
    // the viewer on this thread, or the pass deadlocks on its own mutex.
    void SendFrameToPlugins(int channel, GENERAL::KxData *frame);

    // Mouse positions of a viewer (viewport pixels) for every back end in
    // turn; false as soon as one back end consumes the event, else true.
    bool SendMousePressToPlugins(INTERFACES::IOverlayerManager *overlay, int x, int y);
    bool SendMouseMoveToPlugins(INTERFACES::IOverlayerManager *overlay, int x, int y);
    bool SendMouseReleaseToPlugins(INTERFACES::IOverlayerManager *overlay, int x, int y);

    // Status bar: the view scale (1.0 = 100 %) and the pixel under the pointer.
    void DisplayScale(float scale);
    void DisplayPixelInfo(int x, int y, int red, int green, int blue, int extra);

    // Switches the measuring tools back to dragging shapes.
    void onDragShape();
    // A viewer tab became active or current.
    void UpdateViewerActions(UI::PictureViewer *viewer);
};

} // namespace GLOBAL
} // namespace ORVIK
