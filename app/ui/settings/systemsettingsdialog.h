#pragma once

#include <QDialog>
#include <QString>

namespace ORVIK {
namespace UI {

// The older system settings dialog, kept embedded in UIManager for its serial
// port and objective notices. Until its own work lands it has no page and
// its serial port is never open.
class SystemSettingsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SystemSettingsDialog(QWidget *parent = nullptr);
    ~SystemSettingsDialog() override;

    // Writes command to the serial port when it is open.
    void SendSeriesInfo(const QString &command);
    bool isSerialOpen() const { return false; }

signals:
    void ObjectiveChange(QString objname);
};

} // namespace UI
} // namespace ORVIK
