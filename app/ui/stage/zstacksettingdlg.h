#pragma once

#include <QDialog>
#include <QString>

class QComboBox;
class QDialogButtonBox;
class QLineEdit;
class QSpinBox;

namespace ORVIK {
namespace UI {

// Range, step and direction of a motorised Z-stack (micrometres). Run
// modally by the capture tool bar, which reads rangeOption and frameCount
// directly and takes the start and end from GetZRange.
//
// frameCount = trunc(range / step) + 1, divided in single precision; the
// spin box only shows it (clamped to 0-500). A step of 0, empty or not a
// number, or a quotient beyond int, keeps the last count; a negative range
// gives 0 frames.
class ZstackSettingdlg : public QDialog
{
    Q_OBJECT

public:
    explicit ZstackSettingdlg(QWidget *parent = nullptr);

    // 0 "uptodown" (start at the current position, step with direction 2),
    // 1 "downtoup" (start one range below, step with direction 1).
    int rangeOption = 0;
    int frameCount = 0;

    // The step text as float; 0 when it is not a number.
    float stepSize() const;
    // From the Z stage's current position p (0.0 without a Z device) and the
    // range r: option 0 gives [p, p + r], option 1 [p - r, p]; other options
    // leave both unchanged. Null pointers are skipped.
    void GetZRange(float *start, float *end);

public slots:
    void on_rangeopt_cmb_currentIndexChanged(int index);
    void on_zrange_edit_textChanged(const QString &arg1);
    void on_zstepsize_edit_textChanged(const QString &arg1);

private:
    void setupUi();
    void retranslateUi();
    void updateFrameCount(const QString &rangeText, const QString &stepText);

    QComboBox *m_rangeCombo = nullptr;
    QLineEdit *m_rangeEdit = nullptr;
    QLineEdit *m_stepEdit = nullptr;
    QSpinBox *m_frameSpin = nullptr;
    QDialogButtonBox *m_buttonBox = nullptr;
};

} // namespace UI
} // namespace ORVIK
