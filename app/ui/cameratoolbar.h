#pragma once

#include <QWidget>

// The capture and record tool bar. Kept hidden; the customisable tool bar
// shows its actions. Until its own work lands it only keeps the broadcast
// state it was told.
class CameraToolbar : public QWidget
{
    Q_OBJECT

public:
    explicit CameraToolbar(QWidget *parent = nullptr);
    ~CameraToolbar() override;

    // enable false while a live broadcast runs.
    void NotifyBroadcast(bool enable);
    bool isBroadcastControlEnabled() const { return m_broadcastEnabled; }
    void SetWindowsStyle(int style);

private:
    bool m_broadcastEnabled = true;
    int m_style = 0;
};
