/*
 * Holds the process-wide pointer to the installed decoration factory and the base class defaults.
 * Every default create call returns null, so a derived factory overrides just the parts it offers
 * and callers must check each result.
 */
#include "viewerdecorationfactory.h"

#include <atomic>

namespace ORVIK {
namespace UI {

namespace {

// Atomic access covers the pointer alone; whoever installs a factory must keep it alive until it
// is replaced.
std::atomic<ViewerDecorationFactory *> g_factory{nullptr};

} // namespace

ViewerDecorationFactory::~ViewerDecorationFactory() = default;

void ViewerDecorationFactory::setInstance(ViewerDecorationFactory *factory)
{
    g_factory = factory;
}

ViewerDecorationFactory *ViewerDecorationFactory::instance()
{
    return g_factory.load();
}

ViewerRegionItem *ViewerDecorationFactory::createRegionItem(const QRectF &) { return nullptr; }
ViewerRulerItem *ViewerDecorationFactory::createRulerItem(const QPointF &, double) { return nullptr; }
ViewerCalibrationDialog *ViewerDecorationFactory::createCalibrationDialog(QWidget *) { return nullptr; }
ViewerRuler *ViewerDecorationFactory::createHorizontalRuler(QGraphicsView *) { return nullptr; }
ViewerRuler *ViewerDecorationFactory::createVerticalRuler(QGraphicsView *) { return nullptr; }
ViewerMagnificationLabel *ViewerDecorationFactory::createMagnificationLabel(QWidget *) { return nullptr; }
ViewerMagnifier *ViewerDecorationFactory::createMagnifier(QWidget *) { return nullptr; }

} // namespace UI
} // namespace ORVIK
