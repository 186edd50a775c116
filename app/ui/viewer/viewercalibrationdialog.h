#pragma once

#include <QDialog>

namespace ORVIK {
namespace UI {

// The calibration dialog as the viewer uses it: it turns a measured pixel
// length into a calibration record. The viewer is its parent. GUI thread.
class ViewerCalibrationDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ViewerCalibrationDialog(QWidget *parent = nullptr) : QDialog(parent) {}
    ~ViewerCalibrationDialog() override = default;

    // Empties the name and sets the physical length to 0.
    virtual void resetInputs() = 0;
    // The measured length in image pixels.
    virtual void setPixelLength(double width, double height) = 0;
};

} // namespace UI
} // namespace ORVIK
