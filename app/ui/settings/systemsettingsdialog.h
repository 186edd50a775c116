#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <memory>

namespace ORVIK {
namespace UI {

class ObjectiveChangerPort;

// The global-parameters dialog. UIManager builds it, sends it a command and
// destroys it; nothing shows it, so it has no form. It owns the objective
// changer's serial port, which the program never opens.
class SystemSettingsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SystemSettingsDialog(QWidget *parent = nullptr);
    // Sends "CCCC" and closes the port when it is open.
    ~SystemSettingsDialog() override;

    bool isSerialOpen() const;
    QStringList serialPortNames() const;
    // Test hook: opens the port on a device path.
    bool openSerialDevice(const QString &path);

public slots:
    // Writes cmdstr as Latin-1 to the port when it is open.
    void SendSeriesInfo(const QString &cmdstr);

signals:
    void ObjectiveChange(QString objname);

private:
    std::unique_ptr<ObjectiveChangerPort> m_port;
};

} // namespace UI
} // namespace ORVIK
