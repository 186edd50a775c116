/*
 * Owns the layers and their shapes and runs what concerns them together: view mapping, painting,
 * saving and loading, selection, undo and redo. The selection, the history, m_creatingShape and
 * m_ruler hold plain pointers to shapes, so they have to be cleared before those shapes are
 * deleted. Ordinary removal merely sets a flag, which keeps the pointers valid and lets undo bring
 * a shape back. Mapping depends on the zoom and offset last given to SetViewGeometry. Many of the
 * changing methods end with the Update signal.
 */
#include "overlayermanager.h"

#include "baseshape.h"
#include "crossbar.h"
#include "gridline.h"
#include "magnification.h"
#include "overlayitem.h"
#include "overlayshapeclasses.h"
#include "overlaytext.h"
#include "ruler.h"
#include "scalebar.h"

#include <QBitmap>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QStringList>
#include <QUuid>

#include <algorithm>
#include <climits>
#include <cmath>

namespace ORVIK {
namespace MEASURE {

namespace {

constexpr char kLayerId[] = "layer_id";
constexpr char kLayerName[] = "layer_name";
constexpr char kShapes[] = "shapes";

// The operation codes that Apply understands. They also decide what dx and dy of a record mean: a
// position for an added point, an offset for a move or adjustment, and for a selection dx = 1
// means selected.
enum Kind { kCreated = 0, kAnchorAdded = 1, kControlAdded = 2, kSelection = 3, kMoved = 4, kAdjusted = 5, kRemoved = 6 };

} // namespace

// The property is initialised before the body runs because AddShape hands it to each fixed
// overlay. This first layer cannot be removed, and it is the one that gets the magnification
// overlay.
OverlayerManager::OverlayerManager(QObject *owner)
    : m_property(ShapeProperty::managerDefaults())
    , m_owner(owner)
{
    OverlayLayer *first = NewLayer(0, false);
    m_layers.append(first);
    m_currentLayer = first;
    AddFixedOverlays(first, true);
}

OverlayerManager::~OverlayerManager()
{
    DeleteAll();
}

// Order 2 gives the name "Layer 2". The id is a fresh UUID each time, and the caller has to append
// the layer to m_layers, or DeleteAll will not free it.
OverlayLayer *OverlayerManager::NewLayer(int order, bool removable)
{
    auto *layer = new OverlayLayer;
    layer->order = order;
    layer->name = QStringLiteral("Layer %1").arg(order);
    layer->id = QUuid::createUuid().toString();
    layer->removable = removable;
    return layer;
}

// The layer takes over the shape, which is deleted with it in DeleteAll.
void OverlayerManager::AddShape(OverlayLayer *layer, BaseShape *shape)
{
    shape->SetProperty(m_property);
    layer->shapes.append(shape);
}

void OverlayerManager::AddFixedOverlays(OverlayLayer *layer, bool withMagnification)
{
    const QPoint origin(0, 0);
    AddShape(layer, new SHAPE::CrossBar(origin, this, true));
    AddShape(layer, new SHAPE::GridLine(origin, this, true));
    AddShape(layer, new SHAPE::ScaleBar(origin, this, true));
    // Kept as a second pointer for SetRulerTheme; the layer still owns the ruler.
    m_ruler = new SHAPE::Ruler(origin, this, true);
    AddShape(layer, m_ruler);
    if (withMagnification)
        AddShape(layer, new SHAPE::Magnification(origin, this, true));
}

// The borrowed pointers are cleared first, so none is left pointing at a deleted shape. Removed
// layers are still in m_layers and are freed here as well.
void OverlayerManager::DeleteAll()
{
    m_history.Clear();
    m_selection.clear();
    m_creatingShape = nullptr;
    m_ruler = nullptr;
    for (OverlayLayer *layer : qAsConst(m_layers)) {
        qDeleteAll(layer->shapes);
        delete layer;
    }
    m_layers.clear();
    m_currentLayer = nullptr;
}

void OverlayerManager::Reset()
{
    // The fresh layer differs from the constructor's: it may be removed, and it has no
    // magnification overlay, so CurrentMagnification finds none in it.
    DeleteAll();
    OverlayLayer *layer = NewLayer(0, true);
    m_layers.append(layer);
    m_currentLayer = layer;
    AddFixedOverlays(layer, false);
    emit Update();
}

void OverlayerManager::AddItem(void *item)
{
    // Paint and RemoveSelectedShapes cast the pointer straight back to OverlayItem, so it must
    // have been an OverlayItem pointer before it became void. DeleteAll does not touch the items;
    // the manager does not own them.
    m_items.append(item);
}

QList<void *> OverlayerManager::GetItems() const
{
    return m_items;
}

int OverlayerManager::ImageToViewLength(int length, bool apply) const
{
    // With apply false the length stays in image pixels, which suits painting on the image itself
    // instead of the view.
    return apply ? INTERFACES::mapImageToViewLength(length, m_zoom) : length;
}

QPoint OverlayerManager::ImageToView(QPoint p, bool apply) const
{
    return apply ? INTERFACES::mapImageToView(p, m_zoom, m_offset) : p;
}

QPoint OverlayerManager::ViewToImage(QPoint p) const
{
    return INTERFACES::mapViewToImage(p, m_zoom, m_offset);
}

int OverlayerManager::ViewToImageLength(int length) const
{
    return INTERFACES::mapViewToImageLength(length, m_zoom);
}

double OverlayerManager::Zoom() const
{
    return m_zoom;
}

QSize OverlayerManager::ImageSize() const
{
    return m_imageSize;
}

QSize OverlayerManager::ViewSize() const
{
    return m_viewSize;
}

void OverlayerManager::SetViewGeometry(double zoom, QPoint offset, QSize imageSize, QSize viewSize)
{
    m_zoom = zoom;
    m_offset = offset;
    m_imageSize = imageSize;
    m_viewSize = viewSize;
}

ShapeProperty *OverlayerManager::CurrentProperty()
{
    // With exactly one shape selected the caller gets that shape's own property, so edits reach it
    // directly. With none or several, edits go to the manager's property until ApplyProperty hands
    // them out.
    if (m_selection.size() == 1)
        return m_selection.first()->GetProperty();
    return &m_property;
}

ShapeProperty *OverlayerManager::ManagerProperty()
{
    return &m_property;
}

QString OverlayerManager::ToJson() const
{
    QStringList layers;
    for (const OverlayLayer *layer : m_layers) {
        // An empty object holds the removed layer's place in the array.
        if (layer->removed) {
            layers << QStringLiteral("{}");
            continue;
        }
        QStringList shapes;
        for (const BaseShape *shape : layer->shapes) {
            const QString text = shape->ToString();
            // Shapes such as Magnification return no text; adding it would leave an empty place
            // between two commas.
            if (!text.isEmpty())
                shapes << text;
        }
        // The id and order fill the first three places. The remaining four are filled by one call,
        // so a "%5" inside a layer name or a shape's text is not replaced in turn.
        layers << QStringLiteral("{\"%1\":%2,\"layer_order\":\"%3\",\"%4\":%5,\"%6\":[%7]}")
                      .arg(QLatin1String(kLayerId), overlayString(layer->id))
                      .arg(layer->order)
                      .arg(QLatin1String(kLayerName), overlayString(layer->name), QLatin1String(kShapes),
                           shapes.join(QLatin1Char(',')));
    }
    return QLatin1Char('[') + layers.join(QLatin1Char(',')) + QLatin1Char(']');
}

// A manager is returned even when the text is refused; it then has just the first layer with its
// fixed overlays. The caller owns it.
OverlayerManager *OverlayerManager::FromJson(const QString &text, bool showHandles)
{
    auto *manager = new OverlayerManager(nullptr);
    // UTF-8 needs at least one byte per QString character, so a text with too many characters is
    // refused before the conversion allocates memory. The second test catches text that grows past
    // the limit when converted.
    if (qint64(text.size()) > kMaxTextBytes) {
        qWarning() << "overlay text of" << text.size() << "characters not read: larger than" << kMaxTextBytes
                   << "bytes";
        return manager;
    }
    const QByteArray bytes = text.toUtf8();
    if (qint64(bytes.size()) > kMaxTextBytes) {
        qWarning() << "overlay text of" << bytes.size() << "bytes not read: larger than" << kMaxTextBytes;
        return manager;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        qWarning() << "overlay text not read:"
                   << (error.error != QJsonParseError::NoError ? error.errorString() : QStringLiteral("not an array"));
        return manager;
    }
    bool first = true;
    for (const QJsonValue &element : document.array()) {
        if (!element.isObject())
            continue;
        const QJsonObject object = element.toObject();
        OverlayLayer *layer = nullptr;
        // The first object fills the layer the constructor made, so the fixed overlays are not
        // built twice. Further objects get new layers, and the last of these ends up as the
        // current one. The saved id and order are not read back.
        if (first) {
            layer = manager->m_layers.first();
            first = false;
        } else {
            layer = manager->NewLayer(manager->m_layers.size(), true);
            manager->m_layers.append(layer);
            manager->m_currentLayer = layer;
        }
        layer->name = object.value(QLatin1String(kLayerName)).toString();
        for (const QJsonValue &item : object.value(QLatin1String(kShapes)).toArray()) {
            if (!item.isObject())
                continue;
            const QJsonObject shapeObject = item.toObject();
            const int type = shapeObject.value(QLatin1String(OverlayKey::kType)).toInt();
            BaseShape *shape = OverlayShapeClasses::create(type, QPoint(0, 0), manager, showHandles);
            if (!shape)
                continue;
            // The default look is set before FromJson reads the shape, so it cannot overwrite what
            // the text supplies.
            shape->SetProperty(manager->m_property);
            shape->FromJson(shapeObject);
            OverlayShapeClasses::reportShortPoints(shape);
            layer->shapes.append(shape);
        }
    }
    return manager;
}

void OverlayerManager::Paint(QPainter *painter, bool drawFixed, bool onView, bool drawHandles)
{
    if (!painter)
        return;
    // Painting order is stacking order: the items lie lowest, then the layers in list order, then
    // the region shapes, and the image layer on top.
    for (void *item : qAsConst(m_items))
        if (item)
            static_cast<OverlayItem *>(item)->Paint(painter);
    for (const OverlayLayer *layer : qAsConst(m_layers)) {
        if (!layer->visible || layer->removed)
            continue;
        for (BaseShape *shape : layer->shapes) {
            if (shape->IsRemoved())
                continue;
            const int type = shape->GetType();
            // These types can be left out through drawFixed. Magnification is not among them, so
            // it is still asked to paint and decides by its own shown flag.
            const bool fixed = type == SHAPE_UNUSED_21 || type == SHAPE_CROSS_BAR || type == SHAPE_GRID_LINE
                               || type == SHAPE_RULER;
            if (fixed && !drawFixed)
                continue;
            shape->Paint(painter, onView, drawHandles);
        }
    }
    // These shapes are held outside the layers. Their handles are drawn whatever drawHandles says,
    // and the exposure rectangle also needs its mode switched on.
    const auto paintRegion = [&](BaseShape *shape) {
        if (shape && shape->m_visible)
            shape->Paint(painter, onView, true);
    };
    paintRegion(m_calibrationLine);
    paintRegion(m_awbRect);
    if (m_autoExposeRegionMode)
        paintRegion(m_aeRect);
    paintRegion(m_roiShape);

    if (m_imageLayer.visible && !m_imageLayer.removed && !m_imageLayer.images.isEmpty()) {
        // The image layer takes over the current offset and zoom at each paint, so it moves along
        // with the view.
        m_imageLayer.x = m_offset.x();
        m_imageLayer.y = m_offset.y();
        m_imageLayer.scale = m_zoom;
        for (const QImage &image : qAsConst(m_imageLayer.images)) {
            const double w = image.width() * m_imageLayer.scale;
            const double h = image.height() * m_imageLayer.scale;
            // Written as a negation so that a NaN size is skipped too. Less than one pixel would
            // scale to an empty image, and the upper limit stops a huge allocation: 4000 pixels at
            // zoom 20 would be 80000 wide and are skipped.
            if (!(w >= 1 && h >= 1 && w <= 65536 && h <= 65536))
                continue;
            QPixmap pixmap = QPixmap::fromImage(image.scaled(int(w), int(h), Qt::IgnoreAspectRatio));
            // Black pixels become transparent. The scaling above uses Qt's default fast mode,
            // which does not blend neighbours, so black stays exactly black and the mask still
            // finds it.
            pixmap.setMask(pixmap.createMaskFromColor(QColor(0, 0, 0), Qt::MaskInColor));
            painter->drawPixmap(m_imageLayer.x, m_imageLayer.y, pixmap);
        }
    }
}

QList<BaseShape *> OverlayerManager::GetSelectedShapes() const
{
    return m_selection;
}

void OverlayerManager::ApplyProperty()
{
    // Several shapes take the manager's look, but each keeps its own radius.
    if (m_selection.size() >= 2) {
        for (BaseShape *shape : qAsConst(m_selection)) {
            ShapeProperty style = m_property;
            style.radius = shape->GetProperty()->radius;
            shape->SetProperty(style);
        }
    } else if (m_selection.size() == 1) {
        BaseShape *shape = m_selection.first();
        shape->SetProperty(*shape->GetProperty());
        // A single shape was edited through CurrentProperty, so the look flows the other way, from
        // the shape to the manager, where AddShape picks it up for later shapes. The manager's
        // radius is put back because it is not part of that exchange.
        const int radius = m_property.radius;
        m_property = *shape->GetProperty();
        m_property.radius = radius;
    }
    emit Update();
}

void OverlayerManager::RemoveSelectedShapes()
{
    for (void *item : qAsConst(m_items)) {
        auto *overlayItem = static_cast<OverlayItem *>(item);
        if (overlayItem && overlayItem->IsSelected())
            overlayItem->Remove();
    }
    // The loop runs over a copy, so the selection is already empty while the shapes are being
    // marked as removed.
    const QList<BaseShape *> selected = m_selection;
    m_selection.clear();
    for (BaseShape *shape : selected)
        shape->SetRemoved(true, true);
    emit Update();
    emit ShapeSelected(SHAPE_NONE);
    emit NotifyLayerChange();
}

void OverlayerManager::RemoveAllShapes()
{
    // Shapes are really deleted here, not flagged, so the history must go first: its records point
    // at them and could no longer be undone.
    m_history.Clear();
    m_selection.clear();
    for (OverlayLayer *layer : qAsConst(m_layers)) {
        // Going backwards keeps the indexes still to come valid after removeAt. Types above
        // SHAPE_FREE_REGION stay in their layers.
        for (int i = layer->shapes.size() - 1; i >= 0; --i) {
            BaseShape *shape = layer->shapes.at(i);
            if (shape->GetType() > SHAPE_FREE_REGION)
                continue;
            if (shape == m_creatingShape)
                m_creatingShape = nullptr;
            layer->shapes.removeAt(i);
            delete shape;
        }
    }
    emit NotifyLayerChange();
}

OverlayLayer *OverlayerManager::LayerById(const QString &id) const
{
    for (OverlayLayer *layer : m_layers)
        if (layer->id == id)
            return layer;
    return nullptr;
}

OverlayLayer *OverlayerManager::FirstLayerNotRemoved() const
{
    for (OverlayLayer *layer : m_layers)
        if (!layer->removed)
            return layer;
    return nullptr;
}

void OverlayerManager::LayerCommand(const QString &key, int command)
{
    // For command 0 the key is the name of the new layer and not an id, so no lookup is made.
    OverlayLayer *layer = command == 0 ? nullptr : LayerById(key);
    const int at = layer ? m_layers.indexOf(layer) : -1;
    switch (command) {
    case 0: {
        OverlayLayer *added = NewLayer(m_layers.size(), true);
        added->name = key;
        m_layers.append(added);
        m_currentLayer = added;
        emit NotifyLayerChange();
        break;
    }
    case 1:
        if (layer && layer->removable)
            layer->removed = true;
        // The first layer not removed becomes current, even if the call removed nothing. The
        // result is null when no such layer is left, so users of m_currentLayer must check it.
        m_currentLayer = FirstLayerNotRemoved();
        emit NotifyLayerChange();
        break;
    case 2:
        if (layer)
            layer->visible = true;
        break;
    case 3:
        if (layer)
            layer->visible = false;
        break;
    case 4:
        // Commands 4 and 5 swap neighbours in the list, which is also the painting order: 4 moves
        // a layer down the stack and 5 moves it up. The order number stays as it was, and a layer
        // already at the end stays put.
        if (at > 0)
            m_layers.swapItemsAt(at, at - 1);
        break;
    case 5:
        if (at >= 0 && at + 1 < m_layers.size())
            m_layers.swapItemsAt(at, at + 1);
        break;
    case 6:
        if (layer)
            m_currentLayer = layer;
        break;
    default:
        break;
    }
    emit Update();
}

BaseShape *OverlayerManager::FindShape(const QString &shapeId) const
{
    // Shapes in removed layers are found too, whereas SetShapeVisible passes over those layers.
    for (const OverlayLayer *layer : m_layers)
        for (BaseShape *shape : layer->shapes)
            if (shape->GetId() == shapeId)
                return shape;
    return nullptr;
}

void OverlayerManager::SetShapeVisible(const QString &shapeId, int command)
{
    BaseShape *found = nullptr;
    for (const OverlayLayer *layer : qAsConst(m_layers)) {
        if (layer->removed)
            continue;
        for (BaseShape *shape : layer->shapes)
            if (shape->GetId() == shapeId) {
                found = shape;
                break;
            }
        // The break above leaves just the inner loop, so this one ends the search at the first
        // match.
        if (found)
            break;
    }
    if (!found) {
        emit Update();
        return;
    }
    switch (command) {
    case 0:
        found->SetSelected(true);
        // A shape must not be listed twice, because CurrentProperty and ApplyProperty choose their
        // case by the size of the selection.
        if (!m_selection.contains(found))
            m_selection.append(found);
        break;
    case 1:
        found->SetSelected(false);
        m_selection.removeAll(found);
        emit Update();
        break;
    case 2:
        found->SetRemoved(true, true);
        break;
    case 3:
        found->m_visible = true;
        break;
    case 4:
        found->m_visible = false;
        break;
    default:
        break;
    }
    emit Update();
}

void OverlayerManager::RecordHistory(BaseShape *shape, int operation, int part, int index, int dx, int dy,
                                     bool newStep)
{
    m_history.Record(shape, operation, part, index, dx, dy, newStep);
}

// Replays one record forwards or backwards. Shapes are told false in the last argument of
// SetRemoved, Move and Adjust, where a user's removal passes true.
void OverlayerManager::Apply(const OverlayRecord &record, bool undo)
{
    BaseShape *shape = record.shape;
    if (!shape)
        return;
    // Undo applies the opposite offsets (INT_MIN has no opposite in int).
    const auto signed_ = [undo](int v) { return undo ? (v == INT_MIN ? INT_MAX : -v) : v; };
    switch (record.kind) {
    case kCreated: shape->SetRemoved(undo, false); break;
    case kAnchorAdded:
        // Undo takes back the last anchor without looking at its position, so points must be
        // undone in the reverse of the order they were added. Redo appends the recorded position
        // again.
        if (undo && !shape->m_anchors.isEmpty())
            shape->m_anchors.removeLast();
        else if (!undo)
            shape->m_anchors.append(QPoint(record.dx, record.dy));
        break;
    case kControlAdded:
        // Works as for anchors, on the control points.
        if (undo && !shape->m_controlPoints.isEmpty())
            shape->m_controlPoints.removeLast();
        else if (!undo)
            shape->m_controlPoints.append(QPoint(record.dx, record.dy));
        break;
    case kSelection: shape->SetSelected(undo ? record.dx != 1 : record.dx == 1); break;
    case kMoved: shape->Move(signed_(record.dx), signed_(record.dy), false); break;
    case kAdjusted: {
        // Adjust moves the part marked as hit, so the recorded part is marked for the call. Marks
        // left by the pointer are cleared first, or the wrong part could move, and cleared again
        // so the replay leaves none behind. Undoing part 2, index 1, dx 5 shifts anchor 1 by -5.
        const auto clearHits = [shape] {
            shape->m_centerHit = shape->m_bodyHit = shape->m_labelHit = false;
            shape->m_hitAnchor = shape->m_hitControlPoint = -1;
        };
        clearHits();
        switch (record.part) {
        case 1: shape->m_centerHit = true; break;
        case 2: shape->m_hitAnchor = record.index; break;
        case 3: shape->m_hitControlPoint = record.index; break;
        case 4: shape->m_labelHit = true; break;
        default: break;
        }
        shape->Adjust(signed_(record.dx), signed_(record.dy), false);
        clearHits();
        break;
    }
    // The mirror of kCreated: undo brings the shape back and redo removes it again.
    case kRemoved: shape->SetRemoved(!undo, false); break;
    default: break;
    }
}

void OverlayerManager::Undo()
{
    const QList<OverlayRecord> taken = m_history.TakeUndo();
    // With nothing to undo no Update goes out, whereas Redo emits it in either case.
    if (taken.isEmpty())
        return;
    for (const OverlayRecord &record : taken)
        Apply(record, true);
    emit Update();
}

void OverlayerManager::Redo()
{
    const QList<OverlayRecord> taken = m_history.TakeRedo();
    for (const OverlayRecord &record : taken)
        Apply(record, false);
    emit Update();
}

void OverlayerManager::ShowAWBRect(bool show, QPoint centre)
{
    qDebug() << "ShowAWBRect" << show << centre;
    // Showing arms the creation of a region rectangle and switches the cursor mode; hiding resets
    // both. The centre is just logged.
    m_awbRectShown = show;
    if (show) {
        m_createType = SHAPE_REGION_RECT;
        m_cursorMode = 2;
        qDebug() << "set global cursor to cross----------";
    } else {
        m_createType = SHAPE_NONE;
        m_cursorMode = 0;
    }
}

void OverlayerManager::SetAutoExposeRegionMode(bool on)
{
    m_autoExposeRegionMode = on;
}

SHAPE::Magnification *OverlayerManager::CurrentMagnification() const
{
    // LayerCommand can leave no current layer, and a current layer need not hold a magnification
    // overlay. The two callers below then do nothing.
    if (!m_currentLayer)
        return nullptr;
    for (BaseShape *shape : m_currentLayer->shapes)
        if (shape->GetType() == SHAPE_MAGNIFICATION)
            return qobject_cast<SHAPE::Magnification *>(shape);
    return nullptr;
}

void OverlayerManager::ShowMagnification(bool show)
{
    qDebug() << "OverlayerManager::ShowMagnification" << show;
    if (SHAPE::Magnification *magnification = CurrentMagnification())
        magnification->SetShown(show);
}

void OverlayerManager::SetDisplayMagnification(double value)
{
    if (SHAPE::Magnification *magnification = CurrentMagnification())
        magnification->SetValue(value);
}

void OverlayerManager::SetRulerTheme(int style)
{
    // DeleteAll clears this pointer until fixed overlays are added again.
    if (m_ruler)
        m_ruler->SetTheme(style);
}

void OverlayerManager::SetViewer(QObject *owner)
{
    m_owner = owner;
}

QObject *OverlayerManager::Viewer() const
{
    return m_owner;
}

void OverlayerManager::CancelCreation()
{
    if (!m_creatingShape)
        return;
    // The unfinished shape is flagged and not deleted, so its layer still owns it and other
    // pointers to it stay valid.
    m_creatingShape->m_creating = false;
    m_creatingShape->SetRemoved(true, false);
    m_creatingShape = nullptr;
    emit Update();
}

void OverlayerManager::OnTextInput(QString txt)
{
    for (BaseShape *shape : qAsConst(m_selection))
        shape->SetDescribe(txt);
}

QRect OverlayerManager::AnchorBounds(const BaseShape *shape)
{
    if (!shape || shape->m_anchors.isEmpty())
        return QRect();
    // The extreme start values are replaced by the first anchor; the list is known not to be empty
    // here.
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    for (const QPoint &p : shape->m_anchors) {
        left = std::min(left, p.x());
        top = std::min(top, p.y());
        right = std::max(right, p.x());
        bottom = std::max(bottom, p.y());
    }
    // The difference is taken in 64 bits because far-apart anchors can exceed int, then capped.
    // Anchors (10, 20) and (110, 70) give a rectangle at (10, 20) of 100 x 50, the plain distances
    // with no extra pixel.
    const auto span = [](int from, int to) { return int(std::min<qint64>(qint64(to) - from, INT_MAX)); };
    return QRect(left, top, span(left, right), span(top, bottom));
}

void OverlayerManager::SetAWBAUXRect()
{
    qDebug() << "OverlayerManager:: SetAWBAUXRect2222";
    if (m_awbRect)
        qDebug() << "OverlayerManager:: SetAWBAUXRect" << AnchorBounds(m_awbRect);
}

void OverlayerManager::SetAEAUXRect() {}

void OverlayerManager::ShowCalibrationSetupDialog()
{
    // A length needs both ends of a visible line; otherwise no dialog is requested.
    if (!m_calibrationLine || !m_calibrationLine->m_visible || m_calibrationLine->m_anchors.size() < 2)
        return;
    const QPointF a = m_calibrationLine->m_anchors.at(0);
    const QPointF b = m_calibrationLine->m_anchors.at(1);
    // Ends at (0, 0) and (30, 40) give 50 image pixels. The length is capped before the cast,
    // since a double beyond the int range has no defined conversion.
    const double length = std::hypot(a.x() - b.x(), a.y() - b.y());
    emit ShowCalibrationDialog(int(std::min(length, double(INT_MAX))), 0);
}

QRect OverlayerManager::GetAERect()
{
    // Without an exposure rectangle, or before it has anchors, the result is an empty QRect.
    return AnchorBounds(m_aeRect);
}

} // namespace MEASURE
} // namespace ORVIK
