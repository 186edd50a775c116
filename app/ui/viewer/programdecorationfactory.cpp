#include "programdecorationfactory.h"

#include "chorruler.h"
#include "cmagnification.h"
#include "cverruler.h"
#include "magnifierdialog.h"

namespace ORVIK {
namespace UI {

void ProgramDecorationFactory::install()
{
    static ProgramDecorationFactory factory;
    setInstance(&factory);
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
