/*
 * Shows a scaled pixmap in a framed label and lets the left button drag the whole widget. A press
 * stores two starting points, each move places the widget from them, and the release ends the
 * drag. The mouse handlers also pass their events on to ViewerMagnifier.
 */
#include "magnifierdialog.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>

namespace ORVIK {
namespace UI {

MagnifierDialog::MagnifierDialog(QWidget *parent)
    : ViewerMagnifier(parent)
{
    // No window-type bit: the magnifier lives inside the viewer.
    const Qt::WindowFlags flags = windowFlags() & ~Qt::WindowContextHelpButtonHint;
    setWindowFlags(Qt::WindowTitleHint | (flags & Qt::CustomizeWindowHint));
    setObjectName(QStringLiteral("MagnifierDialog"));
    resize(200, 200);
    setContextMenuPolicy(Qt::NoContextMenu);
    setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    auto *layout = new QHBoxLayout(this);
    layout->setObjectName(QStringLiteral("horizontalLayout"));
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("label"));
    m_label->setMaximumSize(200, 200);
    m_label->setFrameShape(QFrame::Box);
    m_label->setMargin(3);
    layout->addWidget(m_label);
    setWindowTitle(tr("Magnifier"));
}

MagnifierDialog::~MagnifierDialog() = default;

void MagnifierDialog::setPixmap(QPixmap *pmap)
{
    // A null or empty pixmap leaves the last picture in place.
    if (!pmap || pmap->isNull())
        return;
    const QScreen *screen = QGuiApplication::primaryScreen();
    const qreal ratio = screen ? screen->devicePixelRatio() : 1.0;
    // At a pixel ratio of 1.5 n is 300, so a 400 x 200 pixmap becomes 300 x 150.
    const int n = int(200 * ratio);
    m_label->setPixmap(pmap->scaled(n, n, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void MagnifierDialog::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_dragging = true;
        // Global positions are used because local ones shift as the widget moves under the
        // pointer.
        m_pressGlobal = event->globalPos();
        m_pressCorner = frameGeometry().topLeft();
    }
    ViewerMagnifier::mousePressEvent(event);
}

void MagnifierDialog::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging)
        move(m_pressCorner + (event->globalPos() - m_pressGlobal));
    ViewerMagnifier::mouseMoveEvent(event);
}

void MagnifierDialog::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_dragging = false;
    ViewerMagnifier::mouseReleaseEvent(event);
}

void MagnifierDialog::enterEvent(QEvent *event)
{
    setCursor(Qt::ArrowCursor);
    ViewerMagnifier::enterEvent(event);
}

} // namespace UI
} // namespace ORVIK
