#pragma once

#include "shapetypes.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QSize>
#include <QString>

namespace ORVIK {
namespace MEASURE {
class BaseShape;
struct ShapeProperty;
}

namespace INTERFACES {

// The layer manager of the measurement overlay as its shapes and its owner
// see it. Shapes keep image pixels and reach the view only through the
// mapping operations; view pixels = image pixels x zoom + the view offset.
// A shape is a QObject child of its manager. GUI thread only.
class IOverlayerManager : public QObject
{
    Q_OBJECT

public:
    explicit IOverlayerManager(QObject *parent = nullptr);
    ~IOverlayerManager() override;

    // Appends an outside overlay item (not owned) to the item list.
    virtual void AddItem(void *item) = 0;
    virtual QList<void *> GetItems() const = 0;
    // With apply: length x zoom (mapImageToViewLength); else unchanged.
    virtual int ImageToViewLength(int length, bool apply) const = 0;
    // With apply: mapImageToView with the view's zoom and offset; else p.
    virtual QPoint ImageToView(QPoint p, bool apply) const = 0;
    virtual QPoint ViewToImage(QPoint p) const = 0;
    virtual int ViewToImageLength(int length) const = 0;
    // The overlay text of all layers.
    virtual QString ToJson() const = 0;
    // Deletes every layer and shape; starts again with one empty layer and
    // the fixed overlays.
    virtual void Reset() = 0;

    // The view zoom (view pixels per image pixel), for line widths.
    virtual double Zoom() const = 0;
    // Size of the image under the overlay, image pixels.
    virtual QSize ImageSize() const = 0;
    // Appends a step to the undo history. operation: 0 created, 1 anchor
    // appended, 2 control point appended, 3 selection, 4 move, 5 adjust
    // (part 1 reference point, 2 anchor, 3 control point, 4 label; index of
    // the anchor or control point), 6 removal.
    virtual void RecordHistory(ORVIK::MEASURE::BaseShape *shape, int operation, int part, int index, int dx, int dy,
                               bool newStep) = 0;

    // What the fixed overlays read. Not pure, so that managers that draw no
    // fixed overlays need not answer: no view, no style.
    // Size of the view the overlay is drawn on, view pixels.
    virtual QSize ViewSize() const;
    // The style the property bar edits: the single selected shape's, else
    // the manager's own; null when the manager keeps none.
    virtual ORVIK::MEASURE::ShapeProperty *CurrentProperty();
    // The manager's own style for new shapes; null when it keeps none.
    virtual ORVIK::MEASURE::ShapeProperty *ManagerProperty();

signals:
    void ShapeCreated();
    // The selection changed to a shape of this type; 0 when nothing is selected.
    void ShapeSelected(ORVIK::MEASURE::SHAPE_TYPE type);
    void NotifyLayerChange();
    void Update();
    void ShowTextEditWindow(QPoint point, QString txt);
    void ShowCalibrationDialog(int width, int height);
};

// The one mapping rule between image and view pixels: products and quotients
// in double precision, truncated toward zero, the offset added after scaling
// (and taken off before). A zoom that is not positive and finite counts as
// 1.0; results beyond the int range saturate.
int mapImageToViewLength(int length, double zoom);
QPoint mapImageToView(QPoint p, double zoom, QPoint offset);
QPoint mapViewToImage(QPoint p, double zoom, QPoint offset);
int mapViewToImageLength(int length, double zoom);

} // namespace INTERFACES
} // namespace ORVIK
