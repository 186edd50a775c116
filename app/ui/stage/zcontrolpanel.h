#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace ORVIK {
namespace UI {

class ReadZScaleThread;

// The operator panel of the motorised Z drive, shown in the "ZControl" dock:
// forward and reverse buttons that step once per click and move continuously
// while held, the step entry, an absolute move, Stop, and the live position
// and status from its position thread. Every call goes to
// ElectricZManager::instance(). Micrometres; forward = 1, reverse = 2.
//
// Built without an open Z device the panel is disabled and has neither
// thread nor hold timer. Widgets are touched on the GUI thread only.
class ZControlPanel : public QDialog
{
    Q_OBJECT

public:
    explicit ZControlPanel(QWidget *parent = nullptr);
    ~ZControlPanel() override;

    // Stops and joins the position thread (idempotent).
    void stopPolling();
    ReadZScaleThread *positionThread() const { return readThread; }
    QTimer *holdTimerForTest() const { return holdTimer; }

    // Written by the position thread only (after construction).
    double lastZ = 0;
    int zStatus = 0;

    void showPosition(double z);
    void showStatus(const QString &text);

public slots:
    void on_btn_Stop_clicked();
    void on_btn_forward_clicked();
    void on_btn_forward_pressed();
    void on_btn_forward_released();
    void on_btn_reverse_clicked();
    void on_btn_reverse_pressed();
    void on_btn_reverse_released();
    void on_btn_zmovetoposition_clicked();
    void Ontimeout();

private:
    void setupUi();
    void retranslateUi();
    void press(bool *held);
    void release(bool *held);

    ReadZScaleThread *readThread = nullptr;
    QTimer *holdTimer = nullptr;
    bool reverseHeld = false;
    bool forwardHeld = false;

    QPushButton *m_forward = nullptr;
    QPushButton *m_reverse = nullptr;
    QLineEdit *m_step = nullptr;
    QLineEdit *m_target = nullptr;
    QPushButton *m_moveTo = nullptr;
    QPushButton *m_stop = nullptr;
    QLabel *m_position = nullptr;
    QLabel *m_status = nullptr;
};

} // namespace UI
} // namespace ORVIK
