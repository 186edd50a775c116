#pragma once

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

class QAction;

namespace ORVIK {
namespace INTERFACES {
class IOverlayerManager;
}
namespace UI {

// What the viewer, its context menu and its tool bars need from the main
// window side (UIManager, CameraManager, the overlay layer manager) beyond
// the calls uimanager.h declares. The program installs one host; without one
// a default host answers "nothing there" and does nothing. GUI thread only.
class ViewerHost
{
public:
    virtual ~ViewerHost();

    // The installed host (not owned), or the default one; null restores it.
    static void setInstance(ViewerHost *host);
    static ViewerHost *instance();

    // 3-D rendering object attached to the main window.
    virtual bool has3DRender() const;
    virtual void render3D(const QImage &image);

    virtual bool isFullScreen() const;
    virtual void toggleFullScreen();
    virtual void exitFullScreen();

    // Loads an image's camera parameter file (its path with ".ocam").
    virtual void loadCameraConfig(const QString &parameterFile);
    // The main window's image menu, appended to a file tab's context menu.
    virtual QList<QAction *> imageMenuActions() const;

    // Live camera crop to a region of the full frame, and back.
    virtual void enterHDROI(const QRect &region);
    virtual void exitHDROI();

    // View commands of the main tool bar, for the current tab.
    virtual void fit2Window(bool fit);
    virtual void showOriginalSize();
    virtual void setShowCrossBar(bool show);
    virtual void setShowGridLine(bool show);
    virtual void setShowMagnifier(bool show);
    virtual void setShowRuler(bool show);
    virtual void showRoi(bool show);

    // Layer manager operations: marks the selected shapes removed without an
    // undo record; removes every shape of every layer.
    virtual void removeSelectedShapesWithoutUndo(INTERFACES::IOverlayerManager *manager);
    virtual void removeAllShapes(INTERFACES::IOverlayerManager *manager);
};

} // namespace UI
} // namespace ORVIK
