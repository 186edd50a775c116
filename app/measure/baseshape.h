#pragma once

#include "shapeproperty.h"
#include "shapetypes.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>

class QFont;
class QJsonObject;
class QPainter;
class QRect;

namespace ORVIK {
namespace INTERFACES {
class IOverlayerManager;
}

namespace MEASURE {
class OverlayerManager;
namespace SHAPE {
class MeasureLabel;
}

// A self-drawn shape of the measurement overlay. Not a graphics item: its
// manager paints it onto the view or into a captured image. Every point is in
// image pixels (integers); the manager maps them to the view. The manager is
// the shape's QObject parent and deletes it; the shape owns its label, which
// is also a child of the manager (whichever goes first, the other is told).
// The order of the virtual operations is fixed; Reserved1 and Reserved2 hold
// places and do nothing in every class. GUI thread only.
class BaseShape : public QObject
{
    Q_OBJECT

public:
    BaseShape(QPoint point, INTERFACES::IOverlayerManager *manager, bool showHandles);
    ~BaseShape() override;

    // onView false: painting into a captured image at image scale.
    virtual void Paint(QPainter *painter, bool onView, bool drawHandles);
    virtual HIT_TYPE HitTest(QPoint point);
    virtual int GetType() const;
    // A Qt::CursorShape for the handle last hit, -1 for none.
    virtual int GetCursor() const = 0;
    // Selects the shape when all its points lie in the rectangle (edges
    // included); otherwise it ends deselected. Hidden and removed shapes and
    // a null rectangle give false and keep their selection.
    virtual bool SelectInRect(QRect *rect);
    virtual void SetSelected(bool selected);
    virtual void Move(int dx, int dy, bool record);
    virtual void Adjust(int dx, int dy, bool record);
    virtual void Reserved1();
    // Copies the style and passes a copy on to the label.
    virtual void SetProperty(ShapeProperty property);
    virtual void SetRemoved(bool removed, bool record);
    virtual void SetDescribe(QString describe);
    virtual QString GetDescribe() const;
    // Measured values by translated name, in the current unit, from the last
    // paint.
    virtual QMap<QString, float> GetValues() const;
    // The shape's object in the overlay text; empty for the fixed overlays.
    virtual QString ToString() const;
    // One comma-separated export row; empty in the base.
    virtual QString GetMeasureRow() const;
    virtual QString GetId() const;
    virtual void FromJson(QJsonObject object);
    // The shape's own style, which callers may change in place.
    virtual ShapeProperty *GetProperty();
    virtual bool IsRemoved() const;
    virtual void OnMousePress(QPoint point);
    virtual void OnMouseMove(QPoint point);
    virtual void OnMouseRelease(QPoint point);
    virtual void Reserved2();
    virtual void OnMouseDoubleClick(QPoint point);
    virtual QList<QPoint> GetAnchors() const;
    virtual QList<QPoint> GetControlPoints() const;
    virtual void MoveLabel(int dx, int dy);
    virtual bool InRange(QPoint point) = 0;
    virtual void CreateLabel() = 0;

protected:
    // Undo and redo set hit states and trim point lists; cancelling ends a
    // creation.
    friend class OverlayerManager;

    // Pen of the line-like shapes: the line size in view pixels, or, painting
    // in image pixels, trunc(size / zoom + 1). No brush.
    void ApplyLinePen(QPainter *painter, bool onView) const;
    // The connector while the body or label is hit, then the label.
    void PaintLabel(QPainter *painter, bool onView);
    // The cursor of the line-like shapes: size-all on an anchor, a control
    // point or the reference point, a pointing hand on the body, size-all on
    // the label.
    int LineCursor() const;
    // The vertex chains' drag: the hit anchor moves and the reference point
    // becomes the centre of the anchors' box; a hit label moves. Records
    // nothing.
    void AdjustVertex(int dx, int dy);
    // Ends a drawing with the reference point at the anchors' box centre and
    // the label half the box width to its right.
    void FinishAtBoxCentre();
    // Gives the shape a label at its reference point.
    void CreateLabelAtReference();
    // Keeps a dragged label inside the image (view pixels; the right edge
    // allows 10 more).
    void ClampLabel();
    // Refills the label with one length in image pixels, places it at the
    // label point, and takes its converted values as the shape's.
    void RefreshLength(float pixels);
    // The same with several entries (name, MeasureLabel kind, raw value).
    struct LabelEntry {
        QString name;
        int kind;
        float value;
    };
    void RefreshLabel(const QList<LabelEntry> &entries);
    // A view point kept within +-2^30, so that boxes built around it cannot
    // overflow int (file coordinates may lie anywhere in the int range).
    static QPoint Drawable(QPoint view);
    // The property font at the font size (onView), or trunc(size / zoom + 1)
    // painting in image pixels; a size below 1 keeps the font's own.
    QFont ShapeFont(bool onView) const;
    // The zoom, counted as 1 when it is not positive and finite.
    double EffectiveZoom() const;
    // The shape object of the overlay text; afterType, when not empty, is
    // written as members right after "type" (with its own trailing comma).
    QString ShapeObject(const QString &afterType) const;

    INTERFACES::IOverlayerManager *m_manager; // not owned
    int m_type = SHAPE_NONE;                  // set by each shape class
    QString m_name;
    bool m_visible = true;
    bool m_removed = false; // a removed shape stays in its layer, unpainted
    bool m_selected = true;
    bool m_centerHit = false;
    bool m_bodyHit = false;
    bool m_labelHit = false;
    QPoint m_center;
    int m_hitAnchor = -1;
    QList<QPoint> m_anchors;
    int m_hitControlPoint = -1;
    QList<QPoint> m_controlPoints;
    ShapeProperty m_property; // only the font is set until SetProperty
    QPoint m_labelPoint;
    QPointer<SHAPE::MeasureLabel> m_label; // owned; null when none or already gone
    QString m_describe;                    // "discribe" in the overlay text
    QMap<QString, float> m_values;
    bool m_creating = true;
    QString m_shapeId; // braced QUuid text
    bool m_showHandles;
};

} // namespace MEASURE
} // namespace ORVIK
