/*
 * Keeps the annotations of one viewer in step in two places: the service's list, which
 * toJsonText() writes out, and the graphics items in m_items, which show them on the scene.
 * addAnnotation(), removeAnnotation() and clear() change both and then emit
 * annotaionMangerChanged(). Drawing runs through the tool that getActivateTool() picks and
 * remembers, so that a later type change or clear() can cancel it. The other methods reach the
 * items through getItems(), which leaves out those already deleted.
 */
#include "annotationmanger.h"

#include "annotation.h"
#include "annotationlist.h"
#include "annotationservice.h"
#include "annotationtool.h"
#include "annotationtoolmanager.h"
#include "qtannotation.h"

#include <QGraphicsScene>
#include <QGraphicsView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTreeWidget>

using ORVIK::MEASURE::SHAPE_TYPE;

AnnotationManger::AnnotationManger()
    : m_service(new AnnotationService), m_tree(new QTreeWidget)
{
    m_tree->setMouseTracking(true);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
}

AnnotationManger::~AnnotationManger()
{
    // Items still on a living scene leave it with the manager.
    for (QtAnnotation *item : getItems()) {
        if (item->scene())
            item->scene()->removeItem(item);
        // removeItem() hands ownership back to the caller, so the item has to be deleted here.
        delete item;
    }
}

void AnnotationManger::init(QGraphicsView *view)
{
    m_view = view;
    m_service.reset(new AnnotationService);
}

QGraphicsView *AnnotationManger::view() const
{
    return m_view;
}

std::shared_ptr<AnnotationTool> AnnotationManger::getActivateTool()
{
    AnnotationToolManager &registry = AnnotationToolManager::instance();
    std::shared_ptr<AnnotationTool> tool = registry.tool(int(m_currentType));
    if (!tool)
        tool = registry.tool(0);
    // Cancelling and activeItemFlag() look at this pointer and not at m_currentType, so they mean
    // the tool of the last call here.
    m_activeTool = tool;
    return tool;
}

void AnnotationManger::setCurrentType(SHAPE_TYPE type)
{
    cancelActiveTool();
    if (type == ORVIK::MEASURE::SHAPE_REGION_RECT)
        m_previousType = m_currentType;
    if (type == ORVIK::MEASURE::SHAPE_NONE)
        clearSelection();
    m_currentType = type;
}

SHAPE_TYPE AnnotationManger::currentType() const
{
    return m_currentType;
}

void AnnotationManger::cancelActiveTool()
{
    if (m_activeTool)
        m_activeTool->cancelAnnotation();
}

void AnnotationManger::setLabelHint(bool on)
{
    m_labelHint = on;
    for (QtAnnotation *item : getItems())
        item->setToolTip(on ? tr("Alt to label") : QString());
}

bool AnnotationManger::labelHint() const
{
    return m_labelHint;
}

void AnnotationManger::refreshTree()
{
    m_tree->viewport()->update();
}

bool AnnotationManger::activeItemFlag() const
{
    // Having no active tool yet also counts as not drawing and gives true.
    return !(m_activeTool && m_activeTool->isDrawing());
}

void AnnotationManger::clearSelection()
{
    m_tree->clearSelection();
    for (QtAnnotation *item : getItems())
        item->setSelected(false);
}

bool AnnotationManger::paintingFlag() const
{
    return m_painting;
}

void AnnotationManger::setPaintingFlag(bool on)
{
    m_painting = on;
}

QtAnnotation *AnnotationManger::addAnnotation(const std::shared_ptr<Annotation> &annotation)
{
    if (!annotation)
        return nullptr;
    m_service->list()->addAnnotation(annotation);
    auto *item = new QtAnnotation(annotation);
    // Without a scene the item is still kept in m_items, where clear() or the destructor finds it.
    if (m_view && m_view->scene())
        m_view->scene()->addItem(item);
    m_items.append(item);
    emit annotaionMangerChanged();
    return item;
}

QList<QtAnnotation *> AnnotationManger::getItems() const
{
    QList<QtAnnotation *> items;
    for (const QPointer<QtAnnotation> &item : m_items)
        if (item)
            items.append(item);
    return items;
}

void AnnotationManger::removeAnnotation(QtAnnotation *item)
{
    // removeOne() also tells whether the item is listed here: a null, foreign or already removed
    // item changes nothing and emits no signal.
    if (!item || !m_items.removeOne(item))
        return;
    const std::shared_ptr<AnnotationList> list = m_service->list();
    const auto annotations = list->annotations();
    for (size_t i = 0; i < annotations.size(); ++i) {
        if (annotations[i] == item->getAnnotation()) {
            list->removeAnnotationAt(int(i));
            break;
        }
    }
    if (item->scene())
        item->scene()->removeItem(item);
    // Deletion waits for the event loop, so a handler of the item that led here can still return.
    item->deleteLater();
    emit annotaionMangerChanged();
}

void AnnotationManger::updateAnnotationData()
{
    for (QtAnnotation *item : getItems()) {
        if (const std::shared_ptr<Annotation> a = item->getAnnotation())
            a->updateGeometry();
        item->update();
    }
}

QString AnnotationManger::toJsonText() const
{
    QJsonObject object = m_service->toJson();
    QJsonArray selected;
    for (QtAnnotation *item : getItems())
        if (item->isSelected() && item->getAnnotation())
            selected.append(item->getAnnotation()->name());
    object.insert(QStringLiteral("Selected"), selected);
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QWidget *AnnotationManger::layerWidget() const
{
    return m_tree.get();
}

void AnnotationManger::clear()
{
    // The active tool shows whether a drawing is under way, but then the whole registry is told to
    // cancel.
    if (m_activeTool && m_activeTool->isDrawing())
        for (const auto &entry : AnnotationToolManager::instance().tools())
            entry.second->cancelAnnotation();
    // Copied before m_items is emptied, so getItems() is already empty while the items leave the
    // scene.
    const QList<QtAnnotation *> items = getItems();
    m_items.clear();
    for (QtAnnotation *item : items) {
        if (item->scene())
            item->scene()->removeItem(item);
        item->deleteLater();
    }
    m_service->list()->clearAnnotations();
    m_service->list()->clearGroups();
    emit annotaionMangerChanged();
}
