/*
 * Lets a test look at drawing calls instead of pixels. paintItem() opens a QPainter on the device,
 * the painter passes pen changes and primitives to the device's engine, and the engine appends
 * them to public lists that the test reads afterwards. A line or rectangle is stored with the pen
 * that updateState() last took over. Nothing clears the lists, so records add up when one device
 * is painted on more than once.
 */
#pragma once

// A paint device that records what a painter hands over: lines with the pen
// in force and the number of line calls, rectangles with their pens,
// polygons, image targets and text, and a count of everything but lines and
// rectangles.

#include <QGraphicsItem>
#include <QLineF>
#include <QList>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPen>
#include <QPolygonF>
#include <QRectF>
#include <QStringList>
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
        // One pen per call but one style per line: a call with 3 lines adds 1 entry to pens and 3
        // to lineStyles, so pens cannot be indexed by line.
        pens << pen;
        for (int i = 0; i < count; ++i) {
            lines << QLineF(l[i]);
            lineStyles << pen.style();
        }
    }
    void drawLines(const QLineF *l, int count) override
    {
        ++lineCalls;
        pens << pen;
        for (int i = 0; i < count; ++i) {
            lines << l[i];
            lineStyles << pen.style();
        }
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
    void drawPolygon(const QPointF *points, int count, PolygonDrawMode) override
    {
        ++otherCalls;
        // The points are copied because the array belongs to the caller. The mode is dropped, so
        // an open polyline is stored like a closed polygon.
        polygons << QPolygonF(QVector<QPointF>(points, points + count));
    }
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override { ++otherCalls; }
    void drawImage(const QRectF &r, const QImage &, const QRectF &, Qt::ImageConversionFlags) override
    {
        ++otherCalls;
        images << r;
    }
    void drawTextItem(const QPointF &, const QTextItem &item) override
    {
        ++otherCalls;
        texts << item.text();
    }

    // Lines drawn with a pen of the style.
    QVector<QLineF> linesOf(Qt::PenStyle style) const
    {
        // Matches lines and lineStyles by index, so both drawLines() overloads must append to the
        // two together.
        QVector<QLineF> out;
        for (int i = 0; i < lines.size(); ++i)
            if (lineStyles.at(i) == style)
                out << lines.at(i);
        return out;
    }

    QVector<QLineF> lines;
    QVector<Qt::PenStyle> lineStyles; // one per line
    QList<QPen> pens; // one per line call
    int lineCalls = 0;
    QVector<QRectF> rects;
    QList<QPen> rectPens;
    QPen pen;
    int otherCalls = 0;
    QVector<QPolygonF> polygons;
    QVector<QRectF> images; // target rectangles
    QStringList texts;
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

    // Mutable because the const paintEngine() has to return a pointer to a non-const engine.
    mutable RecordingEngine engine;
};

inline void paintItem(QGraphicsItem *item, QPaintDevice *device, qreal zoom = 1.0)
{
    // The item paints in its own coordinates; its position in a scene is not applied. The painter
    // ends with this function, before the caller reads the records.
    QPainter painter(device);
    painter.scale(zoom, zoom);
    QStyleOptionGraphicsItem option;
    item->paint(&painter, &option, nullptr);
}

} // namespace TvTest
