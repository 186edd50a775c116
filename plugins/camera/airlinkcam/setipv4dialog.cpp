/*
 * Builds a form of one check box and five line edits and carries their contents in and out
 * unchanged. setIPv4() fills the fields before the dialog runs and getIPv4() reads them
 * afterwards. The texts are not parsed here, and ticking dhcp leaves the address fields editable.
 * getIPv4() returns the current fields after Cancel as well, so the dialog's result has to be
 * looked at before the values are used.
 */
#include "setipv4dialog.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

namespace ORVIK {
namespace PLUGIN {

struct SetIPv4Dialog::Form
{
    QCheckBox *dhcp = nullptr;
    QLineEdit *ip = nullptr;
    QLineEdit *gateway = nullptr;
    QLineEdit *netmask = nullptr;
    QLineEdit *dns1 = nullptr;
    QLineEdit *dns2 = nullptr;
};

SetIPv4Dialog::SetIPv4Dialog(QWidget *parent) : QDialog(parent), m_form(new Form)
{
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    // Fixes the translation context to the bare class name; QObject::tr would use the
    // namespace-qualified one.
    const auto tr = [](const char *text) { return QCoreApplication::translate("SetIPv4Dialog", text); };
    setObjectName(QStringLiteral("SetIPv4Dialog"));
    resize(400, 300);
    setWindowTitle(tr("Network Settings Dialog"));
    auto *grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    m_form->dhcp = new QCheckBox(tr("dhcp"), this);
    m_form->dhcp->setObjectName(QStringLiteral("dhcp"));
    grid->addWidget(m_form->dhcp, 0, 1);
    struct Row
    {
        const char *labelName;
        const char *text;
        // A reference to the pointer in Form, so the assignment in the loop below fills m_form
        // itself. Held by value, the Form pointers would stay null and setIPv4() would dereference
        // them.
        QLineEdit *&edit;
        const char *editName;
    };
    const Row rows[] = {{"label", "ip", m_form->ip, "ip"},
                        {"label_2", "gateway", m_form->gateway, "gateway"},
                        {"label_3", "netmask", m_form->netmask, "netmask"},
                        {"label_4", "dns1", m_form->dns1, "dns1"},
                        {"label_5", "dns2", m_form->dns2, "dns2"}};
    // Row 0 holds the check box, so the five edits take rows 1 to 5 and the buttons row 6. Another
    // entry in rows would need the button row moved down.
    int gridRow = 1;
    for (const Row &row : rows) {
        auto *label = new QLabel(tr(row.text), this);
        label->setObjectName(QLatin1String(row.labelName));
        row.edit = new QLineEdit(this);
        row.edit->setObjectName(QLatin1String(row.editName));
        grid->addWidget(label, gridRow, 0);
        grid->addWidget(row.edit, gridRow, 1);
        ++gridRow;
    }
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    grid->addWidget(buttons, 6, 0);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

SetIPv4Dialog::~SetIPv4Dialog()
{
    // Only the struct is freed here; the edits and the check box are children of the dialog.
    delete m_form;
}

void SetIPv4Dialog::setIPv4(const QString &ip, bool dhcp, const QString &gateway, const QString &netmask,
                            const QString &dns1, const QString &dns2)
{
    m_form->ip->setText(ip);
    m_form->dhcp->setChecked(dhcp);
    m_form->gateway->setText(gateway);
    m_form->netmask->setText(netmask);
    m_form->dns1->setText(dns1);
    m_form->dns2->setText(dns2);
}

void SetIPv4Dialog::getIPv4(QString &ip, bool &dhcp, QString &gateway, QString &netmask, QString &dns1,
                            QString &dns2) const
{
    ip = m_form->ip->text();
    dhcp = m_form->dhcp->isChecked();
    gateway = m_form->gateway->text();
    netmask = m_form->netmask->text();
    dns1 = m_form->dns1->text();
    dns2 = m_form->dns2->text();
}

} // namespace PLUGIN
} // namespace ORVIK
