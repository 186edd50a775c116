#pragma once

#include "viewerregionitem.h"

#include <QColor>
#include <QCursor>
#include <QFont>
#include <QPointF>

namespace ORVIK {
namespace UI {

// A region rectangle (auto-exposure area, ROI) the user moves and resizes
// inside the scene rectangle: a two-tone dotted frame with eight handles and
// a caption above its top-left corner. Screen sizes follow the painted zoom.
// GUI thread.
class CGraphicsRectItem : public ViewerRegionItem
{
    Q_OBJECT

public:
    explicit CGraphicsRectItem(const QRectF &rect, QGraphicsItem *parent = nullptr);
    ~CGraphicsRectItem() override;

    void setCaption(const QString &caption) override;
    QString caption() const { return m_caption; }
    void setColor(const QColor &color) override;
    bool isMovableMode() const override;
    int zone() const { return m_zone; }
    double zoom() const { return m_zoom; }

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
               QWidget *widget = nullptr) override;

    // The mean level of a histogram (bins truncated into the running count,
    // halves rounded up); 0 without a finite, positive count.
    static int meanLevel(const QVector<double> &histogram);

public slots:
    void onChangeGray(QVector<double> red, QVector<double> green, QVector<double> blue,
                      QVector<double> gray, int left, int right, double gamma,
                      bool roiEnable) override;
    void onChangeGray(const QVector<double> &red, const QVector<double> &green,
                      const QVector<double> &blue, const QVector<double> &gray, int left,
                      int right, double gamma);

protected:
    void hoverEnterEvent(QGraphicsSceneHoverEvent *event) override;
    void hoverMoveEvent(QGraphicsSceneHoverEvent *event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent *event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;

private:
    // The handle squares in hover order: corners TL, TR, BL, BR, then the
    // middles of the top, bottom, left and right edges.
    QVector<QRectF> handles() const;
    QRectF captionBox() const;
    void setViewCursor(const QCursor &cursor);

    double m_zoom = 1.0;
    double m_handleSize = 4.0;
    QColor m_color = Qt::green;
    double m_penWidth = 2.0;
    QFont m_font{QStringLiteral("Arial")};
    bool m_pressed = false;
    int m_zone = 9;
    QPointF m_lastPos;
    QCursor m_savedCursor;
    QString m_caption;
};

} // namespace UI
} // namespace ORVIK
