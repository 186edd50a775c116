#pragma once

#include "baseshape.h"

#include <QMap>
#include <QRect>

namespace ORVIK {
namespace MEASURE {
namespace SHAPE {

// The value label of a measuring shape (type 1): its position is its
// reference point, in image pixels. The shape fills it with raw values each
// time it paints (lengths in image pixels); the label converts them into the
// display unit with the calibration scale (micrometres per pixel) of the
// measure settings. Owned by its shape and a QObject child of the manager.
class MeasureLabel : public BaseShape
{
    Q_OBJECT

public:
    enum ValueKind { Length = 0 };

    MeasureLabel(QPoint position, INTERFACES::IOverlayerManager *manager, bool showHandles);
    ~MeasureLabel() override;

    // Adds the entry, or replaces the one of that name.
    void AddValue(const QString &name, int kind, float value);
    void ClearValues();
    void SetLabelPosition(QPoint position);
    QPoint GetLabelPosition() const;
    // Every entry converted into the display unit, by name.
    QMap<QString, float> GetConvertedValues() const;
    static float ConvertLength(float pixels);
    static QString LengthUnitText();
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
    };
    QMap<QString, Entry> m_entries;
    QRect m_box;
};

} // namespace SHAPE
} // namespace MEASURE
} // namespace ORVIK
