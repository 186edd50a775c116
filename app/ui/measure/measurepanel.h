#pragma once

#include <QStringList>
#include <QWidget>

namespace ORVIK {
namespace UI {

// The measure panel of the left dock (objectives, zoom lenses, measuring
// tools). Until the panel's own work lands, it only keeps the calls it got,
// in order, as "name" or "name:argument".
class MeasurePanel : public QWidget
{
    Q_OBJECT

public:
    explicit MeasurePanel(QWidget *parent = nullptr);
    ~MeasurePanel() override;

    QStringList calls() const { return m_calls; }
    void clearCalls() { m_calls.clear(); }

    void setShapeDrag();
    void initObjectives();
    void updateCalibration();
    void ResetLensName(const QString &name);
    void ResetObjective(const QString &name);
    // The objective selector, shown while a turret reports its objectives.
    void setObjectiveVisible(bool visible);

signals:
    void signal_setObjenble(bool enable);

public slots:
    void onObjectiveChanged(QString name);
    void onLensNameChanged(QString name);
    void onSetShapeType2Select();
    void onLoadObjecRbtn();
    void onUpdateZoomLens();
    void OnGetMagnification(QString magnification);

private:
    void record(const QString &call) { m_calls.append(call); }

    QStringList m_calls;
};

} // namespace UI
} // namespace ORVIK
