#pragma once

#include <QDialog>

class QDialogButtonBox;
class QLineEdit;
class QTextEdit;

namespace ORVIK {
namespace UI {

// The about box: product text, the version line and the hidden line of the
// source revision the program was built from. Each construction logs the
// hardware device types of the linked FFmpeg, one debug line per name.
class AboutDialog : public QDialog
{
    Q_OBJECT

public:
    explicit AboutDialog(QWidget *parent = nullptr);
    ~AboutDialog() override;

    static QString versionText();

private:
    QTextEdit *m_text = nullptr;
    QLineEdit *m_version = nullptr;
    QLineEdit *m_revision = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
};

} // namespace UI
} // namespace ORVIK
