/*
 * Supplies the concrete rulers, dialogs and graphics items behind the abstract types a viewer
 * works with. After install() has registered the one factory object, each create call returns a
 * new object through its base type and keeps no record of it.
 */
#include "programdecorationfactory.h"

#include "calibrationdialog.h"
#include "cgraphicsrectitem.h"
#include "cgraphicsruleritem.h"
#include "chorruler.h"
#include "cmagnification.h"
#include "cverruler.h"
#include "magnifierdialog.h"

namespace ORVIK {
namespace UI {

void ProgramDecorationFactory::install()
{
    // The function-local static lives until program exit, so the unowned pointer stays valid while
    // viewers run; a repeated call registers the same object again.
    static ProgramDecorationFactory factory;
    setInstance(&factory);
}

ViewerRegionItem *ProgramDecorationFactory::createRegionItem(const QRectF &rect)
{
    // Made without parent or scene, so the caller has to place it in a scene or delete it.
    return new CGraphicsRectItem(rect);
}

ViewerRulerItem *ProgramDecorationFactory::createRulerItem(const QPointF &centre, double length)
{
    return new CGraphicsRulerItem(centre, length);
}

ViewerCalibrationDialog *ProgramDecorationFactory::createCalibrationDialog(QWidget *parent)
{
    return new MEASURE::CalibrationDialog(parent);
}

ViewerRuler *ProgramDecorationFactory::createHorizontalRuler(QGraphicsView *view)
{
    return new CHorRuler(view);
}

ViewerRuler *ProgramDecorationFactory::createVerticalRuler(QGraphicsView *view)
{
    return new CVerRuler(view);
}

ViewerMagnificationLabel *ProgramDecorationFactory::createMagnificationLabel(QWidget *parent)
{
    return new CMagnification(parent);
}

ViewerMagnifier *ProgramDecorationFactory::createMagnifier(QWidget *parent)
{
    return new MagnifierDialog(parent);
}

} // namespace UI
} // namespace ORVIK
