#pragma once

#include <QColor>
#include <QJsonObject>
#include <QPointF>
#include <QString>
#include <QVariant>

#include <memory>
#include <utility>

class AnnotationGroup;

// Common part of a drawn annotation and of a group of annotations. Model
// objects live in shared pointers (std::make_shared) and hand out owning
// references to themselves; asking one that no shared pointer owns for
// itself throws std::bad_weak_ptr. Coordinates are scene units, which are
// image pixels (x right, y down); lengths are pixels, areas square pixels.
// GUI thread only.
class AnnotationBase : public std::enable_shared_from_this<AnnotationBase>
{
public:
    // The minimum and the maximum corner of a box.
    using BoundingPoints = std::pair<QPointF, QPointF>;

    AnnotationBase();
    AnnotationBase(const AnnotationBase &) = delete;
    AnnotationBase &operator=(const AnnotationBase &) = delete;
    virtual ~AnnotationBase();

    virtual BoundingPoints boundingPoints() const = 0;
    // boundingPoints minus boxCenter.
    virtual BoundingPoints localBoundingPoints() const;
    // The middle of boundingPoints.
    virtual QPointF boxCenter() const;
    virtual double area() const = 0;
    virtual double length() const = 0;
    virtual int pointCount() const = 0;
    // toJson(1, 1) as indented JSON text.
    virtual QString toString() const;
    // The object's entry of the annotation file; x scaled by sx, y by sy.
    virtual QJsonObject toJson(double sx, double sy) const = 0;

    QString name() const;
    void setName(const QString &name);
    // The stored colour; an invalid one is first replaced by the current
    // annotation line colour.
    QColor color();
    // The colour as stored, possibly invalid.
    QColor storedColor() const;
    void setColor(const QColor &color);

    // True at construction; which operations set it is theirs to say.
    bool isModified() const;
    void setModified(bool modified);

    // The parent group; empty at top level or once the group is gone.
    std::shared_ptr<AnnotationGroup> parentGroup() const;
    // The one operation that changes membership: leaves the old group (its
    // first entry for this object), joins the new one at the end, and marks
    // both groups modified, not this object. Nothing happens when the group is
    // the current one. A group that is this object or one of its descendants
    // is refused (logged, membership unchanged, false): groups never form a
    // cycle. Empty group: top level.
    bool setParentGroup(const std::shared_ptr<AnnotationGroup> &group);

    // The typed text of a text or arrow-with-text annotation (types 13, 39),
    // a plain-text string; unused by other types. Does not set modified.
    QVariant variant() const;
    void setVariant(const QVariant &variant);

protected:
    // "#rrggbb" of the stored colour, black when it is invalid.
    QString colorText() const;
    // The parent's name, or "None".
    QString parentGroupName() const;

    QString m_name;
    QColor m_color;
    bool m_modified = true;
    std::weak_ptr<AnnotationGroup> m_parentGroup;
    QVariant m_variant;
};
