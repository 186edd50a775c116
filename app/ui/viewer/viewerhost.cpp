/*
 * Keeps the process-wide host pointer and gives every host operation a default that does nothing
 * or answers false or an empty list. Since instance() falls back to such a default host, callers
 * can use its result without a null check.
 */
#include "viewerhost.h"

#include <atomic>

namespace ORVIK {
namespace UI {

namespace {

std::atomic<ViewerHost *> g_host{nullptr};

} // namespace

ViewerHost::~ViewerHost() = default;

void ViewerHost::setInstance(ViewerHost *host)
{
    g_host = host;
}

ViewerHost *ViewerHost::instance()
{
    static ViewerHost fallback;
    ViewerHost *host = g_host.load();
    // The pointer is loaded once, so the test and the returned value agree even if setInstance()
    // runs in between.
    return host ? host : &fallback;
}

bool ViewerHost::has3DRender() const { return false; }
void ViewerHost::render3D(const QImage &) {}
bool ViewerHost::isFullScreen() const { return false; }
void ViewerHost::toggleFullScreen() {}
void ViewerHost::exitFullScreen() {}
void ViewerHost::loadCameraConfig(const QString &) {}
QList<QAction *> ViewerHost::imageMenuActions() const { return {}; }
void ViewerHost::enterHDROI(const QRect &) {}
void ViewerHost::exitHDROI() {}
void ViewerHost::fit2Window(bool) {}
void ViewerHost::showOriginalSize() {}
void ViewerHost::setShowCrossBar(bool) {}
void ViewerHost::setShowGridLine(bool) {}
void ViewerHost::setShowMagnifier(bool) {}
void ViewerHost::setShowRuler(bool) {}
void ViewerHost::showRoi(bool) {}
void ViewerHost::removeSelectedShapesWithoutUndo(INTERFACES::IOverlayerManager *) {}
void ViewerHost::removeAllShapes(INTERFACES::IOverlayerManager *) {}

} // namespace UI
} // namespace ORVIK
