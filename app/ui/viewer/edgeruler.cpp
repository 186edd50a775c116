/*
 * Draws both rulers in viewport pixels, with the painter moved so that coordinate 0 lies on the
 * scene origin. The vertical ruler's paint works out the tick step and stores it in g_tickStep,
 * which the horizontal one only reads. The marker is kept in scene units and scaled at paint time,
 * so it stays correct after a zoom.
 */
#include "edgeruler.h"

#include "rulerscale.h"
#include "unitscale.h"

#include <QGraphicsView>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTextOption>

#include <algorithm>

namespace ORVIK {
namespace UI {

namespace {

int g_tickStep = 10000;

} // namespace

EdgeRuler::EdgeRuler(QGraphicsView *view, Qt::Orientation orientation)
    : ViewerRuler(view)
    , m_view(view)
    , m_orientation(orientation)
{
}

EdgeRuler::~EdgeRuler() = default;

int EdgeRuler::tickStep() { return g_tickStep; }
// A step of at least 1 keeps the tick spacing and the labels from collapsing to zero.
void EdgeRuler::setTickStep(int step) { g_tickStep = std::max(1, step); }

int EdgeRuler::thickness()
{
    // Without a primary screen the thickness is derived from a height of 0.
    const QScreen *screen = QGuiApplication::primaryScreen();
    return rulerThickness(screen ? screen->geometry().height() : 0);
}

void EdgeRuler::notifySize()
{
    emit sizeChanged(size());
}

void EdgeRuler::setMarker(double sceneCoordinate)
{
    m_marker = sceneCoordinate;
    update();
}

void EdgeRuler::paintEvent(QPaintEvent *)
{
    if (!m_view)
        return;
    const bool horizontal = m_orientation == Qt::Horizontal;
    const QRect viewport = m_view->viewport()->rect();
    const double e = GetUnitScale();
    if (!horizontal)
        setTickStep(rulerTickStep(m_view->mapToScene(viewport).boundingRect().height(), e));
    const int step = tickStep();

    QPainter painter(this);
    const QPoint origin = m_view->mapFromScene(QPointF(0, 0));
    const double shift = horizontal ? origin.x() : origin.y();
    if (horizontal)
        painter.translate(shift, 0);
    else
        painter.translate(0, shift);
    const double zoom = m_view->transform().m11();
    const QRectF scene = m_view->sceneRect();
    // The axis line stops at the scene's size or at the viewport's far edge, whichever comes
    // first.
    const double extent = horizontal
        ? std::min(scene.width(), m_view->mapToScene(viewport.topRight()).x())
        : std::min(scene.height(), m_view->mapToScene(viewport.bottomLeft()).y());
    const double end = extent * zoom;
    const int w = width();
    const int h = height();
    if (horizontal)
        painter.drawLine(QPointF(0, h - 1), QPointF(end, h - 1));
    else
        painter.drawLine(QPointF(w - 1, 0), QPointF(w - 1, end));

    painter.setFont(font());
    const QString suffix = GetUnitSuffix();
    const double visibleLength = horizontal ? viewport.width() : viewport.height();
    // The step divided by e gives scene units, and the zoom turns those into pixels: zoom 0.5, e
    // 0.25 and step 100 put ticks 200 pixels apart. The last two arguments are the visible range
    // in shifted coordinates, so a shift of -300 starts it at 300.
    RulerTickWalk walk(zoom / e * step, end, -shift, visibleLength - shift);
    int64_t k = 0;
    double position = 0;
    while (walk.next(&k, &position)) {
        const int p = int(position);
        // Ticks 0, 5, 10 and so on are long and labelled; those between are 5 pixels long.
        if (k % 5 != 0) {
            if (horizontal)
                painter.drawLine(p, h - 5, p, h);
            else
                painter.drawLine(w - 5, p, w, p);
            continue;
        }
        const QString label = rulerLabel(k, step, suffix);
        if (horizontal) {
            QRect box = painter.fontMetrics().boundingRect(label);
            box.translate(p, 0);
            box.translate(4, box.height());
            painter.drawText(QRectF(box), label, QTextOption());
            painter.drawLine(p, 4, p, h);
        } else {
            painter.drawLine(4, p, w, p);
            // The rotation for the upright label must not reach the next tick, so it is undone for
            // each label.
            painter.save();
            painter.translate(5, p + 4);
            painter.rotate(90);
            painter.drawText(0, 0, label);
            painter.restore();
        }
    }

    painter.setPen(QPen(Qt::red, 1, Qt::DashLine, Qt::SquareCap, Qt::BevelJoin));
    const double m = zoom * m_marker;
    if (horizontal)
        painter.drawLine(QPointF(m, 0), QPointF(m, h));
    else
        painter.drawLine(QPointF(0, m), QPointF(w, m));
}

} // namespace UI
} // namespace ORVIK
