#pragma once

// Shape objects of the overlay text for the shape tests, and a comparison of
// measured values by name.

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPoint>
#include <QString>
#include <QtTest>

namespace OverlayShapeObject {

inline QJsonArray flat(const QList<QPoint> &points)
{
    QJsonArray out;
    for (const QPoint &p : points)
        out << p.x() << p.y();
    return out;
}

// A complete, visible shape object with red lines and opaque black text.
inline QJsonObject shapeObject(int type, const QList<QPoint> &anchors, const QList<QPoint> &controls = {},
                               int radius = 0, QPoint centre = QPoint())
{
    return QJsonObject{{"type", type},
                       {"visible", true},
                       {"center", QJsonArray{centre.x(), centre.y()}},
                       {"anchors", flat(anchors)},
                       {"control_points", flat(controls)},
                       {"label_point", QJsonArray{120, 30}},
                       {"shape_line_size", 1},
                       {"shape_line_color", -65536},
                       {"shape_line_style", 1},
                       {"radius", radius},
                       {"shape_text_color", -16777216},
                       {"font_size", 10}};
}

// Same names, each value within tolerance.
inline void compareValues(const QMap<QString, float> &values, const QMap<QString, float> &expected,
                          float tolerance = 0.01f)
{
    QCOMPARE(values.keys(), expected.keys());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QVERIFY2(qAbs(values.value(it.key()) - it.value()) < tolerance,
                 qPrintable(QString("%1: %2 != %3").arg(it.key()).arg(values.value(it.key())).arg(it.value())));
}

} // namespace OverlayShapeObject
