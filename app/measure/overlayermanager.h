#pragma once

#include "ioverlayermanager.h"
#include "overlayhistory.h"
#include "shapeproperty.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QRect>

class QPainter;

namespace ORVIK {
namespace MEASURE {
class BaseShape;
namespace SHAPE {
class Ruler;
class Magnification;
}

// One named layer of shapes, painted in list order. Owned by its manager,
// which owns the shapes.
struct OverlayLayer
{
    QString name;         // "Layer %d" with the order number
    bool visible = true;
    bool removed = false; // stays in the list, unpainted, written as "{}"
    int order = 0;        // the number of layers when it was made
    QString id;           // braced QUuid text
    QList<BaseShape *> shapes;
    bool removable = true;
};

// Pictures drawn over everything else at the view offset and zoom, pure black
// made transparent. Nothing in the program adds one yet.
struct OverlayImageLayer
{
    bool visible = true;
    bool removed = false;
    int x = 0;
    int y = 0;
    double scale = 1.0;
    QList<QImage> images;
};

// The measurement overlay of one viewer tab: measuring shapes in named
// layers, the fixed overlays (cross bar, grid, scale bar, ruler,
// magnification) in the first layer, a selection, an undo and redo history,
// the style of new shapes, and the overlay text (a JSON array of layer
// objects). Shapes are self-drawn, not scene items: Paint draws them into
// whatever the painter paints (a capture, a saved picture). Shapes and
// positions are image pixels; view pixels = image pixels x zoom + offset.
// The owner is the viewer (any QObject, not owned). GUI thread only.
class OverlayerManager : public INTERFACES::IOverlayerManager
{
    Q_OBJECT

public:
    // Larger overlay text is not read.
    static constexpr qint64 kMaxTextBytes = qint64(64) * 1024 * 1024;

    explicit OverlayerManager(QObject *owner = nullptr);
    ~OverlayerManager() override;

    // Appends an outside item, an OverlayItem * (not owned).
    void AddItem(void *item) override;
    QList<void *> GetItems() const override;
    int ImageToViewLength(int length, bool apply) const override;
    QPoint ImageToView(QPoint p, bool apply) const override;
    QPoint ViewToImage(QPoint p) const override;
    int ViewToImageLength(int length) const override;
    QString ToJson() const override;
    // Deletes every layer and shape; one removable empty layer with the cross
    // bar, grid, scale bar and ruler (no magnification) follows.
    void Reset() override;
    double Zoom() const override;
    QSize ImageSize() const override;
    void RecordHistory(BaseShape *shape, int operation, int part, int index, int dx, int dy, bool newStep) override;
    QSize ViewSize() const override;
    ShapeProperty *CurrentProperty() override;
    ShapeProperty *ManagerProperty() override;

    // A new manager (no owner) from overlay text, read as UTF-8. Text that
    // does not parse, is not an array or is larger than kMaxTextBytes gives
    // the default manager and a log line. The first layer object fills the
    // first layer, every further one adds a layer; layers get new ids;
    // elements that are not objects and shapes of a type without a class are
    // skipped.
    static OverlayerManager *FromJson(const QString &text, bool showHandles);

    // 1. outside items, 2. visible layers (the cross bar, grid and ruler only
    // with drawFixed), 3. the optional region shapes, 4. the image layer.
    // onView false: into a capture at image scale.
    void Paint(QPainter *painter, bool drawFixed, bool onView, bool drawHandles);
    QList<BaseShape *> GetSelectedShapes() const;
    // With two or more selected shapes each takes the manager's style but its
    // radius; with one, the manager takes that shape's style but the radius.
    void ApplyProperty();
    // Removes the selected items and shapes (recorded for undo).
    void RemoveSelectedShapes();
    // Deletes every measuring shape (types up to 20); keeps the fixed
    // overlays; clears the selection and the history.
    void RemoveAllShapes();
    // 0 new layer named key, 1 remove, 2 show, 3 hide, 4 up, 5 down,
    // 6 make current; key is a layer id. Each ends with Update.
    void LayerCommand(const QString &key, int command);
    // 0 select, 1 deselect, 2 remove (recorded), 3 show, 4 hide the shape of
    // that id in a layer not removed. Unknown ids only repaint.
    void SetShapeVisible(const QString &shapeId, int command);
    void Undo();
    void Redo();
    void ShowAWBRect(bool show, QPoint centre);
    void SetAutoExposeRegionMode(bool on);
    // Shows the first magnification of the current layer; nothing when the
    // current layer has none (after Reset) or there is no current layer.
    void ShowMagnification(bool show);
    void SetDisplayMagnification(double value);
    void SetRulerTheme(int style);
    void SetViewer(QObject *owner);
    QObject *Viewer() const;
    // Ends the creation of the shape being created, if any, and removes it.
    void CancelCreation();

    // The view the overlay is drawn on. Nothing in the program sets it yet:
    // zoom 1, offset (0, 0), sizes 0 x 0, so the fixed overlays and the
    // magnification draw nothing.
    void SetViewGeometry(double zoom, QPoint offset, QSize imageSize, QSize viewSize);
    QPoint ViewOffset() const { return m_offset; }

    const QList<OverlayLayer *> &Layers() const { return m_layers; }
    OverlayLayer *CurrentLayer() const { return m_currentLayer; }
    OverlayImageLayer &ImageLayer() { return m_imageLayer; }
    const OverlayHistory &History() const { return m_history; }
    // The shape of that id in any layer, or null.
    BaseShape *FindShape(const QString &shapeId) const;
    SHAPE::Ruler *RulerOverlay() const { return m_ruler; }
    int CreateType() const { return m_createType; }
    int CursorMode() const { return m_cursorMode; }
    bool IsAWBRectShown() const { return m_awbRectShown; }
    bool IsAutoExposeRegionMode() const { return m_autoExposeRegionMode; }

signals:
    void ResetROI();

public slots:
    // Every selected shape takes txt as its description.
    void OnTextInput(QString txt);
    void SetAWBAUXRect();
    void SetAEAUXRect();
    void ShowCalibrationSetupDialog();
    // The bounding box of the auto-exposure rectangle's anchors, or a null
    // rectangle when there is none.
    QRect GetAERect();

private:
    OverlayLayer *NewLayer(int order, bool removable);
    OverlayLayer *LayerById(const QString &id) const;
    OverlayLayer *FirstLayerNotRemoved() const;
    // Appends the fixed overlays to the layer, the magnification when asked.
    void AddFixedOverlays(OverlayLayer *layer, bool withMagnification);
    void AddShape(OverlayLayer *layer, BaseShape *shape);
    SHAPE::Magnification *CurrentMagnification() const;
    // Forgets records and selection, then deletes every shape and layer.
    void DeleteAll();
    void Apply(const OverlayRecord &record, bool undo);
    static QRect AnchorBounds(const BaseShape *shape);

    OverlayHistory m_history;
    QList<OverlayLayer *> m_layers;      // owned, in painting order
    OverlayLayer *m_currentLayer = nullptr;
    OverlayImageLayer m_imageLayer;
    int m_createType = 0;
    QList<BaseShape *> m_selection; // not owned
    ShapeProperty m_property;
    BaseShape *m_creatingShape = nullptr; // nothing sets it yet
    QPointer<QObject> m_owner;
    int m_cursorMode = 0;
    double m_zoom = 1.0;
    QPoint m_offset;
    QSize m_imageSize{0, 0};
    QSize m_viewSize{0, 0};
    // Optional region shapes; none exists in the program yet.
    BaseShape *m_calibrationLine = nullptr;
    BaseShape *m_awbRect = nullptr;
    BaseShape *m_aeRect = nullptr;
    BaseShape *m_roiShape = nullptr;
    SHAPE::Ruler *m_ruler = nullptr; // also in the first layer
    QList<void *> m_items;           // OverlayItem *, not owned
    bool m_awbRectShown = false;
    bool m_autoExposeRegionMode = false;
};

} // namespace MEASURE
} // namespace ORVIK
