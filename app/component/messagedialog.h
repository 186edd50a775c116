#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace ORVIK {
namespace UI {

// A Yes/No question. exec() runs through the dialog seam (tests answer it
// by script): Yes gives Accepted; No and the window's close button give
// Rejected.
//
//     MessageDialog ask(tr("Information"), tr("Need restart,Restart now?"), this);
//     if (ask.exec() == QDialog::Accepted) ...
class MessageDialog : public QDialog
{
    Q_OBJECT

public:
    MessageDialog(const QString &title, const QString &text, QWidget *parent = nullptr);
    ~MessageDialog() override;

    int exec() override;

    QLabel *label() const { return m_label; }
    QPushButton *yesButton() const { return m_yes; }
    QPushButton *noButton() const { return m_no; }

private:
    QLabel *m_label;
    QPushButton *m_yes;
    QPushButton *m_no;
    bool m_running = false;
};

} // namespace UI
} // namespace ORVIK
