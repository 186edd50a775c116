/*
 * Builds a small fixed-layout dialog for a camera's address and password. The constructor creates
 * the widgets as children, so Qt deletes them with the dialog, and connects the buttons to accept
 * and reject. Nothing is checked or stored here: the caller runs the dialog and, once it is
 * accepted, reads both answers while the dialog still exists.
 */
#include "setup_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>

namespace ORVIK {
namespace PLUGIN {

setup_dialog::setup_dialog(const QString &ip, QWidget *parent)
    : QDialog(parent)
    , m_ip(ip)
    , m_buttonBox(new QDialogButtonBox(this))
    , m_labelIp(new QLabel(this))
    , m_ipList(new QComboBox(this))
    , m_labelPassword(new QLabel(this))
    , m_password(new QLineEdit(this))
{
    setObjectName(QStringLiteral("setup_dialog"));
    resize(400, 300);
    setWindowTitle(tr("Plover Camera Config"));

    m_buttonBox->setObjectName(QStringLiteral("buttonBox"));
    m_buttonBox->setGeometry(30, 240, 341, 32);
    m_buttonBox->setOrientation(Qt::Horizontal);
    m_buttonBox->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);

    m_labelIp->setObjectName(QStringLiteral("label_ip"));
    m_labelIp->setGeometry(42, 112, 111, 26);
    m_labelIp->setText(tr("Camera IP"));

    m_ipList->setObjectName(QStringLiteral("ipList"));
    m_ipList->setGeometry(170, 110, 141, 32);
    // Being editable, the box accepts any text, and ip() returns that text even if it is not in
    // the list.
    m_ipList->setEditable(true);
    m_ipList->addItem(QStringLiteral("192.168.7.1"));
    m_ipList->setCurrentText(QStringLiteral("192.168.7.1"));
    // Comes last so that the field shows the address passed in instead of the list's entry.
    m_ipList->setEditText(m_ip);

    m_labelPassword->setObjectName(QStringLiteral("label_passwd"));
    m_labelPassword->setGeometry(42, 162, 111, 26);
    m_labelPassword->setText(tr("Camera password"));

    m_password->setObjectName(QStringLiteral("passwd"));
    m_password->setGeometry(170, 160, 141, 32);
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setPlaceholderText(tr("unchanged"));
}

QString setup_dialog::ip() const
{
    return m_ipList->currentText();
}

QString setup_dialog::password() const
{
    return m_password->text();
}

} // namespace PLUGIN
} // namespace ORVIK
