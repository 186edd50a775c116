#pragma once

// The camera's Wi-Fi configuration: mode ("ap" or "sta"), band, encryption,
// SSID and passphrase. Band and encryption are shown but fixed ("5g",
// "wpa2 psk"); the SSID can be edited only in the "sta" mode.

#include <QDialog>

class QComboBox;
class QLineEdit;

namespace ORVIK {
namespace PLUGIN {

class Wireless_Cfg_Dialog : public QDialog
{
    Q_OBJECT

public:
    explicit Wireless_Cfg_Dialog(QWidget *parent = nullptr);
    ~Wireless_Cfg_Dialog() override;

    // Selects the items matching type, net and enc, ignoring case (a list
    // without a match keeps its selection), and fills SSID and passphrase.
    void setWireless(const QString &type, const QString &net, const QString &ssid, const QString &passwd,
                     const QString &enc);
    void getWireless(QString &type, QString &net, QString &ssid, QString &passwd, QString &enc) const;

public slots:
    void OnModeChanged(int index);

private:
    struct Form;
    Form *m_form;
};

} // namespace PLUGIN
} // namespace ORVIK
