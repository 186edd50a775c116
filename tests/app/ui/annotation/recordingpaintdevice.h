#pragma once

// A paint device that records what a painter hands over: lines with the pen
// in force and the number of line calls, rectangles with their pens, and a
// count of everything else.

#include <QGraphicsItem>
#include <QLineF>
#include <QList>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPen>
#include <QRectF>
#include <QStyleOptionGraphicsItem>
#include <QVector>

#include <climits>

namespace TvTest {

class RecordingEngine : public QPaintEngine
{
public:
    RecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}

    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }
    void updateState(const QPaintEngineState &state) override
    {
        if (state.state() & QPaintEngine::DirtyPen)
            pen = state.pen();
    }
    void drawLines(const QLine *l, int count) override
    {
        ++lineCalls;
        pens << pen;
        for (int i = 0; i < count; ++i)
            lines << QLineF(l[i]);
    }
    void drawLines(const QLineF *l, int count) override
    {
        ++lineCalls;
        pens << pen;
        for (int i = 0; i < count; ++i)
            lines << l[i];
    }
    void drawRects(const QRectF *r, int count) override
    {
        for (int i = 0; i < count; ++i) {
            rects << r[i];
            rectPens << pen;
        }
    }
    void drawRects(const QRect *r, int count) override
    {
        for (int i = 0; i < count; ++i) {
            rects << QRectF(r[i]);
            rectPens << pen;
        }
    }
    void drawPath(const QPainterPath &) override { ++otherCalls; }
    void drawPolygon(const QPointF *, int, PolygonDrawMode) override { ++otherCalls; }
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override { ++otherCalls; }
    void drawTextItem(const QPointF &, const QTextItem &) override { ++otherCalls; }

    QVector<QLineF> lines;
    QList<QPen> pens; // one per line call
    int lineCalls = 0;
    QVector<QRectF> rects;
    QList<QPen> rectPens;
    QPen pen;
    int otherCalls = 0;
};

class RecordingDevice : public QPaintDevice
{
public:
    QPaintEngine *paintEngine() const override { return &engine; }
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth:
        case PdmHeight:
            return 4000;
        case PdmWidthMM:
        case PdmHeightMM:
            return 1000;
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return INT_MAX;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        }
        return 0;
    }

    mutable RecordingEngine engine;
};

inline void paintItem(QGraphicsItem *item, QPaintDevice *device, qreal zoom = 1.0)
{
    QPainter painter(device);
    painter.scale(zoom, zoom);
    QStyleOptionGraphicsItem option;
    item->paint(&painter, &option, nullptr);
}

} // namespace TvTest
