#pragma once

#include <QList>
#include <QMutex>
#include <QPoint>

#include <functional>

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
}

// What the viewer asked of the real UIManager, seen through its effects: a
// recording processing back end gets the frames and mouse calls (and gives
// the scripted answers), the status labels give the scales and pixel
// readouts, and the manager's observer hook the shape-drag and
// viewer-activation calls. Frames may arrive on pool threads; the rest on
// the GUI thread. reset() (or instance()) installs the recorder in the
// current manager.
struct UiManagerRecord
{
    struct PixelInfo
    {
        int x, y, red, green, blue, extra;
    };
    struct MouseCall
    {
        ORVIK::INTERFACES::IOverlayerManager *overlay;
        QPoint pos;
    };

    QMutex mutex; // guards frames and onFrame
    QList<ORVIK::GENERAL::KxData *> frames;
    std::function<void(ORVIK::GENERAL::KxData *)> onFrame;

    QList<MouseCall> presses;
    QList<MouseCall> moves;
    QList<MouseCall> releases;
    bool pressAnswer = true;
    bool moveAnswer = true;
    bool releaseAnswer = true;
    QList<float> scales;
    QList<PixelInfo> pixels;
    int dragShapeCalls = 0;
    QList<ORVIK::UI::PictureViewer *> activeViewers;

    static UiManagerRecord &instance();
    void reset();
    int frameCount();

private:
    void install();
};
