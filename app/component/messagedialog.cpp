/*
 * Builds a message label above a Yes and a No button and runs the question through DialogSeam. The
 * buttons end the dialog with accept() or reject(), and that result comes back through the seam to
 * the caller of exec(). Because exec() can be entered a second time from inside the seam,
 * m_running tells the outer call from the nested one.
 */
#include "messagedialog.h"

#include "dialogseam.h"

#include <QHBoxLayout>
#include <QLocale>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace ORVIK {
namespace UI {

MessageDialog::MessageDialog(const QString &title, const QString &text, QWidget *parent)
    : QDialog(parent)
    , m_label(nullptr)
    , m_yes(nullptr)
    , m_no(nullptr)
{
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    setObjectName(QStringLiteral("ORVIK__UI__MessageDialog"));
    resize(400, 150);
    setStyleSheet(QStringLiteral("font: 12pt \"微软雅黑\";"));
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    setLocale(english);
    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("label"));
    m_label->setLocale(english);
    layout->addWidget(m_label);
    auto *buttons = new QWidget(this);
    buttons->setObjectName(QStringLiteral("widget"));
    // The fixed height policy leaves spare height to the label when the dialog is enlarged.
    buttons->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(buttons);
    row->setObjectName(QStringLiteral("horizontalLayout"));
    m_yes = new QPushButton(buttons);
    m_yes->setObjectName(QStringLiteral("yesButton"));
    m_no = new QPushButton(buttons);
    m_no->setObjectName(QStringLiteral("noButton"));
    row->addWidget(m_yes);
    row->addWidget(m_no);
    layout->addWidget(buttons);

    setWindowTitle(tr("Dialog"));
    m_label->setText(tr("your message!!!"));
    m_yes->setText(tr("Yes"));
    m_no->setText(tr("No"));
    connect(m_yes, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_no, &QPushButton::clicked, this, &QDialog::reject);

    setWindowTitle(title);
    m_label->setText(text);
    m_label->setFont(QFont(QStringLiteral("微软雅黑"), 12));
}

MessageDialog::~MessageDialog() = default;

int MessageDialog::exec()
{
    // Without a script the seam runs QDialog::exec, which lands here again.
    if (m_running)
        return QDialog::exec();
    // The dialog may be destroyed while the seam runs; the guard then turns null and the member is
    // not written afterwards.
    QPointer<MessageDialog> guard(this);
    // Must be set before the seam is called, or the nested exec() would enter the seam again
    // without end.
    m_running = true;
    const int result = DialogSeam::exec(this);
    if (guard)
        m_running = false;
    return result;
}

} // namespace UI
} // namespace ORVIK
