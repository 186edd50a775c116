#pragma once

#include "viewercalibrationdialog.h"

class QComboBox;
class QDialogButtonBox;
class QDoubleSpinBox;
class QJsonObject;
class QLabel;
class QLineEdit;

namespace ORVIK {
namespace MEASURE {

// Turns a ruler length in image pixels into a calibration record (micrometres
// per pixel) of the calibration file and makes it the current calibration.
// The viewer keeps one, modeless and reused. GUI thread.
class CalibrationDialog : public UI::ViewerCalibrationDialog
{
    Q_OBJECT

public:
    explicit CalibrationDialog(QWidget *parent = nullptr);
    ~CalibrationDialog() override;

    void setPixelLength(double width, double height) override;
    void resetInputs() override;

    double pixelLength() const { return m_pixelLength; }

    // Objective names ordered by the number before their last character
    // (a name without one counts 0); equal numbers keep their order.
    static QStringList sortedObjectives(const QStringList &names);
    // Micrometres per pixel in single precision; factor by unit position.
    static double scaleFor(int unitIndex, double physicalLength, double pixelLength);

public slots:
    void accept() override;
    void reject() override;

private:
    bool zoomLensesEnabled() const;
    void loadLists();
    QJsonObject buildRecord() const;

    QLineEdit *m_name = nullptr;
    QComboBox *m_objective = nullptr;
    QDoubleSpinBox *m_pixelSize = nullptr;
    QComboBox *m_unit = nullptr;
    QDoubleSpinBox *m_physicalSize = nullptr;
    QLabel *m_zoomLensLabel = nullptr;
    QComboBox *m_zoomLens = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
    double m_pixelLength = 0.0;
};

} // namespace MEASURE
} // namespace ORVIK
