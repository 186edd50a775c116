#pragma once

#include <QWidget>

class QPushButton;

// The "White Balance" page of the camera control dock: "AWB" switches the
// open camera's automatic white balance on; the hidden checkable "AUX WB"
// shows the white-balance rectangle on the current viewer. The page also keeps
// the parameter sets' colour temperature, which it never sends to the camera.
// GUI thread only.
class WhiteBalance : public QWidget
{
    Q_OBJECT

public:
    explicit WhiteBalance(QWidget *parent = nullptr);
    ~WhiteBalance() override;

    void ApplyPlayState(bool playing);
    void SetPageEnabled(bool enable);
    void SetAwbRectEnabled(bool enable);
    // Sets "AUX WB"'s check state without running its click slot.
    void SetAwbRectChecked(bool checked);
    // Clears the stored flag only; the camera keeps its mode.
    void ClearAutoWhiteBalance();
    int GetAutoWhiteBalance() const;
    int GetTempTint() const;
    void SetTempTint(int value);

signals:
    void cameraParameterChange();
    void autoWhiteBalanceChange(int flag);
    // Show or hide the white-balance rectangle on the current viewer.
    void showAWBRectRequested(bool show);

public slots:
    void OnShowAWBRect(bool show);
    void OnAutoWhiteBalance(int flag);

private slots:
    void on_btn_auto_white_balance_clicked();
    void on_btn_showawbaux_clicked(bool checked);

private:
    QPushButton *m_awbButton = nullptr;
    QPushButton *m_auxButton = nullptr;
    int m_autoWhiteBalance = 0;
    int m_tempTint = 3000;
};
