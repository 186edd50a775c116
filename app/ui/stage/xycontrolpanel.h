#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace ORVIK {
namespace UI {

class ReadXYScaleThread;

// The operator panel of the motorised XY stage, shown in the "XYStage
// Control" dock: arrows that step once per click and move continuously while
// held, step entries, absolute moves, Stop, Reset, and the live position and
// axis state from its position thread. Every call goes to
// ElectricXYManager::instance(). Micrometres; X right = 1, left = 2; Y up = 1,
// down = 2.
//
// Built without an open XY device the panel is disabled and has neither
// thread nor hold timer. Widgets are touched on the GUI thread only.
class XYControlPanel : public QDialog
{
    Q_OBJECT

public:
    explicit XYControlPanel(QWidget *parent = nullptr);
    // Stops and joins the position thread before the form goes.
    ~XYControlPanel() override;

    // Stops and joins the position thread (idempotent). The main window calls
    // it before the stage devices are closed.
    void stopPolling();
    ReadXYScaleThread *positionThread() const { return readThread; }
    QTimer *holdTimerForTest() const { return holdTimer; }

    // Written by the position thread only (after construction).
    double lastX = 0;
    double lastY = 0;
    int xStatus = 0;
    int yStatus = 0;

    // GUI thread: the position thread's results.
    void showPosition(double x, double y);
    void showStatus(const QString &text);

public slots:
    void on_btn_up_clicked();
    void on_btn_down_clicked();
    void on_btn_left_clicked();
    void on_btn_right_clicked();
    void on_btn_setxpos_clicked();
    void on_btn_setypos_clicked();
    void on_btn_stop_clicked();
    void on_btn_reset_clicked();
    void on_btn_right_pressed();
    void on_btn_right_released();
    void on_btn_up_pressed();
    void on_btn_up_released();
    void on_btn_left_pressed();
    void on_btn_left_released();
    void on_btn_down_pressed();
    void on_btn_down_released();
    void Ontimeout();

private:
    void setupUi();
    void retranslateUi();
    void press(bool *held);
    void release(bool *held);
    void stepX(int direction);
    void stepY(int direction);

    ReadXYScaleThread *readThread = nullptr;
    QTimer *holdTimer = nullptr;
    bool leftHeld = false;
    bool rightHeld = false;
    bool downHeld = false;
    bool upHeld = false;

    QPushButton *m_up = nullptr;
    QPushButton *m_left = nullptr;
    QPushButton *m_right = nullptr;
    QPushButton *m_down = nullptr;
    QLineEdit *m_xStep = nullptr;
    QLineEdit *m_yStep = nullptr;
    QLineEdit *m_xTarget = nullptr;
    QLineEdit *m_yTarget = nullptr;
    QPushButton *m_setX = nullptr;
    QPushButton *m_setY = nullptr;
    QPushButton *m_stop = nullptr;
    QPushButton *m_reset = nullptr;
    QLabel *m_xPos = nullptr;
    QLabel *m_yPos = nullptr;
    QLabel *m_status = nullptr;
};

} // namespace UI
} // namespace ORVIK
