#pragma once

#include <QDialog>

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QSpinBox;

// The interval of a timed capture series: a number and its unit
// (millisecond, second, minute). Run modally by the capture tool bar, which
// refuses intervals below 200 ms or beyond 32-bit milliseconds.
class DelaySettingDialog : public QDialog
{
    Q_OBJECT

public:
    explicit DelaySettingDialog(QWidget *parent = nullptr);

    // The interval in milliseconds, formed in 64 bits (at most 999999999
    // minutes, so it never overflows).
    qint64 intervalMs() const;

private:
    void setupUi();
    void retranslateUi();

    QLabel *m_label = nullptr;
    QSpinBox *m_spinBox = nullptr;
    QComboBox *m_comboBox = nullptr;
    QDialogButtonBox *m_buttonBox = nullptr;
};
