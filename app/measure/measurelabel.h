#pragma once

#include "baseshape.h"

#include <QMap>
#include <QRect>

namespace ORVIK {
namespace MEASURE {
namespace SHAPE {

// The value label of a measuring shape (type 1): its position is its
// reference point, in image pixels. The shape fills it with raw values each
// time it paints (lengths in image pixels, areas in square pixels, angles in
// degrees); the label converts them into the display unit with the
// calibration scale (micrometres per pixel) of the measure settings, in
// single precision and in the order the conversions are written. Owned by
// its shape and a QObject child of the manager.
class MeasureLabel : public BaseShape
{
    Q_OBJECT

public:
    enum ValueKind { Length = 0, Angle = 1, Area = 2, Text = 3 };

    MeasureLabel(QPoint position, INTERFACES::IOverlayerManager *manager, bool showHandles);
    ~MeasureLabel() override;

    // Adds the entry, or replaces the one of that name, with an empty text.
    void AddValue(const QString &name, int kind, float value);
    // Adds a text entry (kind 3), shown as it is.
    void AddText(const QString &name, const QString &text);
    void ClearValues();
    void SetLabelPosition(QPoint position);
    QPoint GetLabelPosition() const;
    // Every length, angle and area entry converted into the display unit, by
    // name; text entries are left out.
    QMap<QString, float> GetConvertedValues() const;
    static float ConvertLength(float pixels);
    static float ConvertArea(float squarePixels);
    static float ConvertAngle(float degrees);
    static QString LengthUnitText();
    static QString AreaUnitText();
    static QString AngleUnitText();
    // The rectangle of the last paint, view pixels.
    QRect Box() const { return m_box; }

    void Paint(QPainter *painter, bool onView, bool drawHandles) override;
    int GetCursor() const override;
    void Adjust(int dx, int dy, bool record) override;
    QString ToString() const override;
    // Strictly inside the last painted rectangle, tested in view pixels.
    bool InRange(QPoint point) override;
    void CreateLabel() override;

private:
    struct Entry {
        int kind;
        float value;
        QString text; // kind 3 only
    };
    static float Converted(const Entry &entry);
    static QString UnitText(int kind);
    QMap<QString, Entry> m_entries;
    QRect m_box;
};

} // namespace SHAPE
} // namespace MEASURE
} // namespace ORVIK
