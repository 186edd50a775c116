#include "measurepanel.h"

namespace ORVIK {
namespace UI {

MeasurePanel::MeasurePanel(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("MeasurePanel"));
}

MeasurePanel::~MeasurePanel() = default;

void MeasurePanel::setShapeDrag() { record(QStringLiteral("setShapeDrag")); }
void MeasurePanel::initObjectives() { record(QStringLiteral("initObjectives")); }
void MeasurePanel::updateCalibration() { record(QStringLiteral("updateCalibration")); }
void MeasurePanel::setObjectiveVisible(bool visible)
{
    record(QStringLiteral("setObjectiveVisible:") + (visible ? QStringLiteral("true")
                                                             : QStringLiteral("false")));
}

void MeasurePanel::ResetLensName(const QString &name)
{
    record(QStringLiteral("ResetLensName:") + name);
}

void MeasurePanel::ResetObjective(const QString &name)
{
    record(QStringLiteral("ResetObjective:") + name);
}

void MeasurePanel::onObjectiveChanged(QString name)
{
    record(QStringLiteral("onObjectiveChanged:") + name);
}

void MeasurePanel::onLensNameChanged(QString name)
{
    record(QStringLiteral("onLensNameChanged:") + name);
}

void MeasurePanel::onSetShapeType2Select() { record(QStringLiteral("onSetShapeType2Select")); }
void MeasurePanel::onLoadObjecRbtn() { record(QStringLiteral("onLoadObjecRbtn")); }
void MeasurePanel::onUpdateZoomLens() { record(QStringLiteral("onUpdateZoomLens")); }

void MeasurePanel::OnGetMagnification(QString magnification)
{
    record(QStringLiteral("OnGetMagnification:") + magnification);
}

} // namespace UI
} // namespace ORVIK
