/*
 * Builds the Wi-Fi form from three fixed lists and two text fields, and passes the settings
 * through as strings. setWireless() selects list items by text and getWireless() returns the
 * selected items' texts, so the strings in the constructor are also the values a caller gets back.
 * A mode change runs OnModeChanged(), which decides whether the SSID can be edited.
 */
#include "wireless_cfg_dialog.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

namespace ORVIK {
namespace PLUGIN {

namespace {

// Compares the whole text and takes the first match: "WPA2 PSK" selects "wpa2 psk", while "wpa"
// selects nothing.
void selectCaseless(QComboBox *list, const QString &text)
{
    for (int i = 0; i < list->count(); ++i) {
        if (list->itemText(i).compare(text, Qt::CaseInsensitive) == 0) {
            list->setCurrentIndex(i);
            return;
        }
    }
}

} // namespace

struct Wireless_Cfg_Dialog::Form
{
    QComboBox *mode_list = nullptr;
    QComboBox *net_type_list = nullptr;
    QComboBox *enc_list = nullptr;
    QLineEdit *edit_ssid = nullptr;
    QLineEdit *edit_password = nullptr;
};

Wireless_Cfg_Dialog::Wireless_Cfg_Dialog(QWidget *parent) : QDialog(parent), m_form(new Form)
{
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    const auto tr = [](const char *text) { return QCoreApplication::translate("Wireless_Cfg_Dialog", text); };
    setObjectName(QStringLiteral("Wireless_Cfg_Dialog"));
    resize(400, 300);
    setWindowTitle(tr("Network Config Dialog"));
    auto *grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    const auto addLabel = [&](const char *name, const char *text, int row) {
        auto *label = new QLabel(tr(text), this);
        label->setObjectName(QLatin1String(name));
        grid->addWidget(label, row, 0);
    };
    const auto addList = [&](const char *name, const QStringList &items, int row) {
        auto *list = new QComboBox(this);
        list->setObjectName(QLatin1String(name));
        list->addItems(items);
        grid->addWidget(list, row, 1);
        return list;
    };
    addLabel("label", "Wi-Fi Mode", 0);
    // The order matters: OnModeChanged() takes index 0 to be "ap".
    m_form->mode_list = addList("mode_list", {QStringLiteral("ap"), QStringLiteral("sta")}, 0);
    addLabel("label_2", "Wi-Fi Type", 1);
    m_form->net_type_list = addList("net_type_list", {QStringLiteral("5g")}, 1);
    addLabel("label_5", "Encode Type", 2);
    m_form->enc_list = addList("enc_list",
                               {QStringLiteral("wpa/wpa2 psk"), QStringLiteral("wpa2 psk"), QStringLiteral("pak"),
                                QStringLiteral("none")},
                               2);
    addLabel("label_3", "SSID", 3);
    m_form->edit_ssid = new QLineEdit(this);
    m_form->edit_ssid->setObjectName(QStringLiteral("edit_ssid"));
    grid->addWidget(m_form->edit_ssid, 3, 1);
    addLabel("label_4", "Password", 4);
    m_form->edit_password = new QLineEdit(this);
    m_form->edit_password->setObjectName(QStringLiteral("edit_password"));
    // Masks the display only; text() still returns the typed passphrase.
    m_form->edit_password->setEchoMode(QLineEdit::Password);
    grid->addWidget(m_form->edit_password, 4, 1);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    grid->addWidget(buttons, 6, 1);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // OnModeChanged() uses both lists and edit_ssid, so the connection is made only after all of
    // them exist.
    connect(m_form->mode_list, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &Wireless_Cfg_Dialog::OnModeChanged);

    // Selected by position: index 1 is "wpa2 psk" in the list above, so reordering those items
    // changes the default.
    m_form->enc_list->setCurrentIndex(1);
    // Disabling stops only the user. setWireless() can still select another item in a disabled
    // list, and getWireless() returns it.
    m_form->net_type_list->setEnabled(false);
    m_form->enc_list->setEnabled(false);
}

Wireless_Cfg_Dialog::~Wireless_Cfg_Dialog()
{
    // The widgets are children of the dialog and are not deleted through this struct.
    delete m_form;
}

void Wireless_Cfg_Dialog::setWireless(const QString &type, const QString &net, const QString &ssid,
                                      const QString &passwd, const QString &enc)
{
    // If this changes the mode, OnModeChanged() runs at once and sets whether edit_ssid is
    // enabled. The SSID text set below is stored either way.
    selectCaseless(m_form->mode_list, type);
    selectCaseless(m_form->net_type_list, net);
    selectCaseless(m_form->enc_list, enc);
    m_form->edit_ssid->setText(ssid);
    m_form->edit_password->setText(passwd);
}

void Wireless_Cfg_Dialog::getWireless(QString &type, QString &net, QString &ssid, QString &passwd,
                                      QString &enc) const
{
    // Returns the list's own spelling, so a type handed in as "STA" comes back as "sta".
    type = m_form->mode_list->currentText();
    net = m_form->net_type_list->currentText();
    ssid = m_form->edit_ssid->text();
    passwd = m_form->edit_password->text();
    enc = m_form->enc_list->currentText();
}

void Wireless_Cfg_Dialog::OnModeChanged(int index)
{
    m_form->net_type_list->setEnabled(false);
    m_form->enc_list->setEnabled(false);
    // Index 0 is "ap", where the SSID is locked; "sta" unlocks it.
    m_form->edit_ssid->setEnabled(index != 0);
}

} // namespace PLUGIN
} // namespace ORVIK
