/*
 * Shows a small fixed-size dialog with a text and a busy bar for work whose length is unknown. A
 * timer keeps bringing it to the front, and while m_locked is set the user can dismiss it neither
 * with Escape nor through the window's close button.
 */
#include "progressdialog.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

namespace ORVIK {
namespace PLUGIN {

ProgressDialog::ProgressDialog(QWidget *parent)
    : QDialog(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("ProgressDialog"));
    setMinimumSize(240, 80);
    setMaximumSize(240, 80);
    auto *grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    m_label = new QLabel(tr("TextLabel"), this);
    m_label->setObjectName(QStringLiteral("label"));
    m_label->setAlignment(Qt::AlignCenter);
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("progressBar"));
    m_bar->setMaximumHeight(20);
    m_bar->setAlignment(Qt::AlignCenter);
    m_bar->setTextDirection(QProgressBar::TopToBottom);
    grid->addWidget(m_label, 0, 0);
    grid->addWidget(m_bar, 1, 0);
    setWindowTitle(tr("Dialog"));
    // An empty range makes the bar show a moving busy indicator instead of a percentage.
    m_bar->setRange(0, 0);
    setStyleSheet(QStringLiteral(
        "QProgressBar{border: 2px solid grey;background:#FFFFFF;border-radius:5px;}"
        "QProgressBar::chunk{border:1px;background-color:#385ED5;border-radius:10px;}"));
    m_raise = new QTimer(this);
    connect(m_raise, &QTimer::timeout, this, &QWidget::raise);
    // Raises the dialog 20 times a second for as long as it exists, so other windows do not stay
    // on top of it.
    m_raise->start(50);
}

ProgressDialog::~ProgressDialog() = default;

void ProgressDialog::SetText(const QString &text)
{
    m_label->setText(text);
}

// Escape arrives here, so the lock has to be checked in this method as well as in closeEvent.
void ProgressDialog::reject()
{
    if (!m_locked)
        QDialog::reject();
}

void ProgressDialog::closeEvent(QCloseEvent *event)
{
    if (m_locked)
        event->ignore();
    else
        QDialog::closeEvent(event);
}

} // namespace PLUGIN
} // namespace ORVIK
