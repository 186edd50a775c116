#pragma once

#include <QDialog>

class QLabel;
class QSpinBox;

namespace ORVIK {
namespace UI {

// Asks for the length of a scale bar in the current display unit (10 to
// 10000) and gives it in image pixels through the current scale
// (micrometres per pixel). A value outside the range warns and keeps the
// dialog open. GUI thread.
class ScaleDlg : public QDialog
{
    Q_OBJECT

public:
    explicit ScaleDlg(QWidget *parent = nullptr);
    ~ScaleDlg() override;

    // The entered length in image pixels; a scale that is no calibration
    // counts as one unit per pixel.
    double pixelLength() const;

    QSpinBox *valueBox() const { return m_value; }
    QLabel *unitLabel() const { return m_unit; }

public slots:
    void accepted();
    void rejected();

private:
    QSpinBox *m_value = nullptr;
    QLabel *m_unit = nullptr;
};

} // namespace UI
} // namespace ORVIK
