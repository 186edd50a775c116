#pragma once

// The camera IP dialog: an editable IP list and a masked password field that
// starts empty (an empty password keeps the stored one). The caller checks
// the answers.

#include <QDialog>

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;

namespace ORVIK {
namespace PLUGIN {

class setup_dialog : public QDialog
{
    Q_OBJECT

public:
    explicit setup_dialog(const QString &ip, QWidget *parent = nullptr);

    // The combo box's current text.
    QString ip() const;
    // The password typed, empty when none was.
    QString password() const;

private:
    QString m_ip;
    QDialogButtonBox *m_buttonBox;
    QLabel *m_labelIp;
    QComboBox *m_ipList;
    QLabel *m_labelPassword;
    QLineEdit *m_password;
};

} // namespace PLUGIN
} // namespace ORVIK
