#pragma once

// The camera's IPv4 settings (wired or wireless): DHCP, address, gateway,
// net mask and two DNS servers, handed in and read back as typed.

#include <QDialog>

class QCheckBox;
class QDialogButtonBox;
class QLineEdit;

namespace ORVIK {
namespace PLUGIN {

class SetIPv4Dialog : public QDialog
{
    Q_OBJECT

public:
    explicit SetIPv4Dialog(QWidget *parent = nullptr);
    ~SetIPv4Dialog() override;

    void setIPv4(const QString &ip, bool dhcp, const QString &gateway, const QString &netmask, const QString &dns1,
                 const QString &dns2);
    void getIPv4(QString &ip, bool &dhcp, QString &gateway, QString &netmask, QString &dns1, QString &dns2) const;

private:
    struct Form;
    Form *m_form;
};

} // namespace PLUGIN
} // namespace ORVIK
