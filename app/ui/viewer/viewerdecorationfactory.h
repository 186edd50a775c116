#pragma once

#include <QPointF>
#include <QRectF>

class QGraphicsView;
class QWidget;

namespace ORVIK {
namespace UI {

class ViewerCalibrationDialog;
class ViewerMagnificationLabel;
class ViewerMagnifier;
class ViewerRegionItem;
class ViewerRuler;
class ViewerRulerItem;

// The one creation hook through which a viewer gets its interactive items
// and decorations (region rectangles, calibration ruler, calibration dialog,
// edge rulers, objective label, magnifier). The program installs the
// factory of the real classes; tests install doubles. Without a factory, or
// when it answers null, the viewer does without the part. Items go to the
// viewer's scene, widgets get the given parent. GUI thread only.
class ViewerDecorationFactory
{
public:
    virtual ~ViewerDecorationFactory();

    // The installed factory (not owned), or null.
    static void setInstance(ViewerDecorationFactory *factory);
    static ViewerDecorationFactory *instance();

    // ROI and auto-exposure area; the default caption and colour are the
    // auto-exposure area's.
    virtual ViewerRegionItem *createRegionItem(const QRectF &rect);
    // A horizontal ruler centred on centre, length in scene units.
    virtual ViewerRulerItem *createRulerItem(const QPointF &centre, double length);
    virtual ViewerCalibrationDialog *createCalibrationDialog(QWidget *parent);
    virtual ViewerRuler *createHorizontalRuler(QGraphicsView *view);
    virtual ViewerRuler *createVerticalRuler(QGraphicsView *view);
    virtual ViewerMagnificationLabel *createMagnificationLabel(QWidget *parent);
    virtual ViewerMagnifier *createMagnifier(QWidget *parent);
};

} // namespace UI
} // namespace ORVIK
