/*
 * Keeps four views of the annotations in step: the service's list, the graphics items in the
 * scene, the rows of the tree and the value panel. A drawn annotation lives in m_generatingItem
 * until endGenerating gives it a list entry and a row; loaded ones get theirs through buildRows. A
 * row carries its colour in column 0, its item or group pointer in column 1 and its visibility in
 * column 2. Tree signals drive the selection, so code that edits rows blocks them. m_holdChanged
 * gathers change notices during bulk work.
 */
#include "annotationmanger.h"

#include "annotation.h"
#include "annotationgroup.h"
#include "annotationhosthooks.h"
#include "annotationitemfactory.h"
#include "annotationlist.h"
#include "annotationservice.h"
#include "annotationsettings.h"
#include "annotationtool.h"
#include "annotationtoolmanager.h"
#include "annotationvaluetable.h"
#include "annotationwidget.h"
#include "component/dialogseam.h"
#include "component/exmessagebox.h"
#include "kxdata.h"
#include "measurecsv.h"
#include "measuresettingssource.h"
#include "measurestyle.h"
#include "polylineqtannotation.h"
#include "qtannotation.h"
#include "qtannotationgroup.h"
#include "scaleqtannotation.h"
#include "settingsmanager.h"
#include "unitscale.h"

#include <QColorDialog>
#include <QCoreApplication>
#include <QCursor>
#include <QDataStream>
#include <QDebug>
#include <QDropEvent>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QHeaderView>
#include <QIcon>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>
#include <iterator>

using ORVIK::MEASURE::SHAPE_TYPE;

namespace {

// Stream forms of the row pointers: the pointer value, for the tree's own
// drag data within this process.
template <typename T>
QDataStream &writePointer(QDataStream &out, T *const &pointer)
{
    return out << quint64(quintptr(pointer));
}

template <typename T>
QDataStream &readPointer(QDataStream &in, T *&pointer)
{
    quint64 value = 0;
    in >> value;
    pointer = reinterpret_cast<T *>(quintptr(value));
    return in;
}

// The calibration in force: micrometres per pixel, 1.0 when there is none.
double currentCalibrationScale()
{
    return double(ORVIK::MEASURE::effectiveCalibrationScale(
        ORVIK::GLOBAL::SettingsManager::instance()->scale));
}

// Scales are used as divisors and factors in rescaleBar, so zero, negative and non-finite ones are
// refused.
bool isValidScale(double scale)
{
    return std::isfinite(scale) && scale > 0;
}

} // namespace

QDataStream &operator<<(QDataStream &out, QtAnnotation *const &item)
{
    return writePointer(out, item);
}

QDataStream &operator>>(QDataStream &in, QtAnnotation *&item)
{
    return readPointer(in, item);
}

QDataStream &operator<<(QDataStream &out, QtAnnotationGroup *const &group)
{
    return writePointer(out, group);
}

QDataStream &operator>>(QDataStream &in, QtAnnotationGroup *&group)
{
    return readPointer(in, group);
}

// QVariant can stream a custom pointer type only after its stream operators are registered, and
// the tree streams row data when rows are dragged. The local static makes this happen once,
// however many managers are built.
static void registerRowMetaTypes()
{
    static const bool registered = [] {
        qRegisterMetaType<QtAnnotation *>("QtAnnotation*");
        qRegisterMetaType<QtAnnotationGroup *>("QtAnnotationGroup*");
        qRegisterMetaTypeStreamOperators<QtAnnotation *>("QtAnnotation*");
        qRegisterMetaTypeStreamOperators<QtAnnotationGroup *>("QtAnnotationGroup*");
        return true;
    }();
    Q_UNUSED(registered)
}

// Q_INIT_RESOURCE registers resources that were linked from a static library, and it has to be
// used outside any namespace, hence this free function.
static void initAnnotationResources()
{
    Q_INIT_RESOURCE(annotation);
}

// The menu and the panel get no parent, so the destructor deletes them; the actions belong to the
// menu and go with it.
AnnotationManger::AnnotationManger()
{
    initAnnotationResources();
    m_contextMenu = new QMenu;
    m_deleteAction = new QAction(tr("Delete"), m_contextMenu);
    m_addGroupAction = new QAction(tr("Add Group"), m_contextMenu);
    m_optionAction = new QAction(tr("Option"), m_contextMenu);
    m_saveAction = new QAction(tr("Save"), m_contextMenu);
    m_loadAction = new QAction(tr("Load"), m_contextMenu);
    m_clearAction = new QAction(tr("Clear"), m_contextMenu);
    for (QAction *action : {m_addGroupAction, m_deleteAction, m_optionAction, m_saveAction,
                            m_loadAction, m_clearAction})
        m_contextMenu->addAction(action);

    m_panel = new AnnotationWidget;
    m_panel->hide();
    m_tree = m_panel->treeWidget();
    // Mouse presses and drops arrive at the viewport, key presses at the tree itself, so
    // eventFilter has to watch both.
    m_tree->viewport()->installEventFilter(this);
    m_tree->installEventFilter(this);
    m_tree->setAttribute(Qt::WA_MouseTracking);
    m_tree->setProperty("contextMenuPolicy", int(Qt::CustomContextMenu));
    // A double click already means renaming or choosing a colour, so it must not fold the row as
    // well.
    m_tree->setExpandsOnDoubleClick(false);

    connect(m_tree, &QTreeWidget::itemChanged, this, &AnnotationManger::onItemNameChanged);
    connect(m_tree, &QTreeWidget::currentItemChanged, this,
            &AnnotationManger::onCurrentItemChanged);
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this,
            &AnnotationManger::onTreeWidgetItemDoubleClicked);
    connect(m_tree, &QTreeWidget::itemSelectionChanged, this,
            &AnnotationManger::onTreeWidgetSelectedItemsChanged);
    connect(m_tree, &QTreeWidget::itemExpanded, this, &AnnotationManger::resizeOnExpand);
    connect(m_tree, &QTreeWidget::itemClicked, this, &AnnotationManger::onTreeWidgetItemClicked);
    connect(m_tree, &QWidget::customContextMenuRequested, this,
            &AnnotationManger::onCustomContextMenuRequested);
    connect(m_addGroupAction, &QAction::triggered, this, &AnnotationManger::addAnnotationGroup);
    connect(m_panel, &AnnotationWidget::clearAnnotationsClicked, this, &AnnotationManger::clear);
    connect(m_optionAction, &QAction::triggered, this, &AnnotationManger::onOptionsButtonPressed);
    connect(m_deleteAction, &QAction::triggered, this, &AnnotationManger::onActDeleteTrigger);
    connect(m_saveAction, &QAction::triggered, this, &AnnotationManger::onSaveButtonPressed);
    // The slot has two overloads; the empty qOverload picks the one without a path, which asks for
    // the file.
    connect(m_loadAction, &QAction::triggered, this,
            qOverload<>(&AnnotationManger::onLoadButtonPressed));
    connect(m_clearAction, &QAction::triggered, this, &AnnotationManger::onClearButtonPressed);

    registerRowMetaTypes();
    m_service.reset(new AnnotationService);
}

AnnotationManger::~AnnotationManger()
{
    // Tools drop their drawing and aids while the scene still exists.
    AnnotationTool::releaseManager(this);
    // Nothing is published from a manager that is going away.
    blockSignals(true);
    if (m_panel) {
        clear();
        // The filter must not see the events of the tree's own destruction.
        m_tree->viewport()->removeEventFilter(this);
        m_tree->removeEventFilter(this);
        // clearSelection, refreshTree and eventFilter test m_tree and do nothing once it is null,
        // which keeps them off the panel while it is being destroyed.
        m_tree = nullptr;
        delete m_panel;
        m_panel = nullptr;
    }
    delete m_contextMenu;
    // Items and groups are QObject children: deleted after this body.
}

// Replaces the service made by the constructor, so a pointer taken from service() before this call
// must not be used afterwards.
bool AnnotationManger::init(QGraphicsView *view)
{
    m_view = view;
    m_service.reset(new AnnotationService);
    return true;
}

QGraphicsView *AnnotationManger::view() const
{
    return m_view;
}

void AnnotationManger::setFrameSource(FrameSource source)
{
    m_frameSource = std::move(source);
}

// Gives null without a frame source. Otherwise the caller owns the frame, as fillRegionValues does
// with what it gets from the same source.
ORVIK::GENERAL::KxData *AnnotationManger::copyFrame() const
{
    return m_frameSource ? m_frameSource() : nullptr;
}

// A drawing in progress is cancelled before the type changes, while the tool holding it can still
// be reached. Entering the region rectangle notes the type in force, to which setAWBAUXRect
// returns; SHAPE_NONE drops the selection.
void AnnotationManger::setCurrentType(SHAPE_TYPE type)
{
    if (m_generatingItem || m_activeTool)
        cancelActiveTool();
    if (type == ORVIK::MEASURE::SHAPE_REGION_RECT)
        m_previousType = m_currentType;
    else if (type == ORVIK::MEASURE::SHAPE_NONE)
        clearSelection();
    m_currentType = type;
}

SHAPE_TYPE AnnotationManger::currentType() const
{
    return m_currentType;
}

SHAPE_TYPE AnnotationManger::previousType() const
{
    return m_previousType;
}

// A type without a tool of its own falls back to tool 0. The tool handed out is remembered, so
// that cancelActiveTool reaches the one last used, even if the type has changed since.
std::shared_ptr<AnnotationTool> AnnotationManger::getActivateTool()
{
    AnnotationToolManager &registry = AnnotationToolManager::instance();
    std::shared_ptr<AnnotationTool> tool = registry.tool(int(m_currentType));
    if (!tool)
        tool = registry.tool(0);
    m_activeTool = tool;
    return tool;
}

void AnnotationManger::cancelActiveTool()
{
    if (m_activeTool)
        m_activeTool->cancelAnnotation();
}

// Ends the region rectangle: the earlier type comes back first, then the host receives the
// rectangle, automatic white balance is switched off and the button is unchecked.
void AnnotationManger::setAWBAUXRect(QRect rect)
{
    cancelActiveTool();
    setCurrentType(m_previousType);
    const AnnotationHostHooks &hooks = AnnotationHostHooks::current();
    if (hooks.setAWBAuxRect)
        hooks.setAWBAuxRect(rect);
    if (hooks.setAutoWhiteBalance)
        hooks.setAutoWhiteBalance(false);
    if (hooks.checkAWBRectButton)
        hooks.checkAWBRectButton(false);
}

// Without a view or a scene the item still gets its z value and remains usable by the model and
// the tree; it is simply not shown.
void AnnotationManger::addToScene(QtAnnotation *item, double z)
{
    if (m_view && m_view->scene())
        m_view->scene()->addItem(item);
    item->setZValue(z);
}

// Starts a drawing with its first point. The new item is held in m_generatingItem, outside m_items
// and without a row, until endGenerating commits or discards it. Nothing happens while another
// drawing is open, or when the type has no traits or no registered item class.
void AnnotationManger::createQtAnnotation(float x, float y, SHAPE_TYPE type)
{
    if (m_generatingItem)
        return;
    // Reset before the early returns, so that an attempt that makes nothing does not inherit the
    // answer of the previous drawing.
    m_keepToolAfterCommit = true;
    const AnnotationItemFactory::TypeTraits *traits = AnnotationItemFactory::traits(int(type));
    AnnotationItemFactory &factory = AnnotationItemFactory::instance();
    if (!traits || !factory.isRegistered(int(type)))
        return;

    auto annotation = std::make_shared<Annotation>();
    annotation->appendPoint(x, y);
    annotation->setType(int(type));
    annotation->setTypeString(ORVIK::MEASURE::shapeTypeName(int(type)));
    // For a scale bar x is the wanted length, not a position; createScaleBar works out both end
    // points and replaces the point appended above.
    if (type == ORVIK::MEASURE::SHAPE_SCALE_BAR) {
        createScaleBar(annotation, x);
        return;
    }
    if (traits->takesLineColour)
        annotation->setColor(annotationSettings().lineColor);
    QtAnnotation *item = factory.make(int(type), annotation, this);
    if (!item)
        return;
    if (traits->labelOffWhileSegmenting && m_segmentationPaint)
        item->setLabelEnabled(false);
    m_keepToolAfterCommit = traits->keepToolAfterCommit;

    m_generatingItem = item;
    // A scene deletes the items it still holds when it is destroyed. Hearing of the destruction
    // lets the manager drop its pointers to the item in time.
    connect(item, &QObject::destroyed, this, &AnnotationManger::forgetItem);
    addToScene(item, traits->zValue);
    item->setSelected(true);
    m_tree->clearSelection();
    updateGeneratingAnnotationLabel(item);
    connect(item, &QtAnnotation::annotationChanged, this,
            &AnnotationManger::updateGeneratingAnnotationLabel);
}

// Makes a finished bar in one go, near the lower left corner of the scene, and commits it at once,
// as no tool draws it. Without a scene there is no corner to place it at, so nothing is made.
void AnnotationManger::createScaleBar(const std::shared_ptr<Annotation> &annotation, float length)
{
    if (!m_view || !m_view->scene())
        return;
    QtAnnotation *item = AnnotationItemFactory::instance().make(24, annotation, this);
    if (!item)
        return;
    const QRectF sceneRect = m_view->scene()->sceneRect();
    const float half = 0.5f * length;
    // The bar's left end comes to lie 100 units from the left edge. With length 200 and a scene
    // from x 0 to bottom 1000, inner is 200, the ends are at x 100 and 300, and y is 900.
    const float inner = half + 100.0f;
    const double middle = sceneRect.left() + double(inner);
    const double y = sceneRect.bottom() - 100.0;
    item->setCoordinates({QPointF(middle - double(half), y), QPointF(middle + double(half), y)});
    // The bar remembers the calibration it was drawn for; updateAnnotationData needs it to find
    // the new length when the calibration changes.
    if (auto *bar = qobject_cast<ScaleQtAnnotation *>(item))
        bar->setSavedScale(currentCalibrationScale());
    const std::shared_ptr<AnnotationTool> tool = getActivateTool();
    if (!tool || tool->name() != QLatin1String("pan"))
        item->setToolTip(tr("Alt to label"));

    m_generatingItem = item;
    connect(item, &QObject::destroyed, this, &AnnotationManger::forgetItem);
    addToScene(item, 20);
    item->setSelected(true);
    m_tree->clearSelection();
    updateGeneratingAnnotationLabel(item);
    endGenerating(false);
}

void AnnotationManger::onCreateScaleItem(double length)
{
    // Zero, negative and non-finite lengths make no bar.
    if (!(length > 0) || !std::isfinite(length) || !m_view)
        return;
    // The length travels in both coordinates; createScaleBar receives the first.
    createQtAnnotation(float(length), float(length), ORVIK::MEASURE::SHAPE_SCALE_BAR);
}

QtAnnotation *AnnotationManger::generatingAnnotation() const
{
    return m_generatingItem;
}

// True means that no drawing is open: there is no item, or the one held has already been finished.
bool AnnotationManger::activeItemFlag() const
{
    return !m_generatingItem || m_generatingItem->isFinished();
}

bool AnnotationManger::keepToolAfterCommit() const
{
    return m_keepToolAfterCommit;
}

// Closes the current drawing. Discarding takes the item off the scene and schedules its deletion,
// leaving no trace in the list or tree. Committing names it, adds it to the list and to m_items,
// gives it a row and makes it the current item. Without a drawing the call does nothing.
void AnnotationManger::endGenerating(bool discard)
{
    QtAnnotation *item = m_generatingItem;
    if (!item)
        return;
    item->finish();
    // The slot used while drawing is removed here, and updateAnnotationToolTip takes over after
    // the commit, so that one change is not handled twice.
    disconnect(item, &QtAnnotation::annotationChanged, this,
               &AnnotationManger::updateGeneratingAnnotationLabel);
    if (discard) {
        m_generatingItem = nullptr;
        if (item->scene())
            item->scene()->removeItem(item);
        // Deletion waits for the event loop, because the caller may still be inside an event that
        // involves the item.
        item->deleteLater();
        return;
    }

    const std::shared_ptr<Annotation> annotation = item->getAnnotation();
    annotation->setName(tr("Annotation ") + QString::number(m_annotationCounter));
    ++m_annotationCounter;
    m_items.append(item);
    m_service->list()->addAnnotation(annotation);

    QTreeWidgetItem *parent = nullptr;
    QColor color = annotationSettings().lineColor;
    // A current group adopts the new annotation and passes on its colour; without one the
    // annotation goes to the top level in the default line colour.
    if (QtAnnotationGroup *group = groupOfRow(m_currentGroupItem)) {
        parent = m_currentGroupItem;
        annotation->setParentGroup(group->getGroup());
        color = group->getGroup()->color();
    }
    // From here on the item counts as committed. This has to precede the selection of its row,
    // whose handlers look at the manager's state.
    m_generatingItem = nullptr;
    QTreeWidgetItem *row = insertAnnotationRow(item, parent, color);
    m_currentItem = item;
    // updateGeneratingAnnotationLabel finds the row through this map, so the entry must exist
    // before the calls below.
    m_treeItems.insert(item, row);
    row->setSelected(true);
    updateGeneratingAnnotationLabel(item);
    connect(item, &QtAnnotation::annotationChanged, this,
            &AnnotationManger::updateAnnotationToolTip);
    const AnnotationHostHooks &hooks = AnnotationHostHooks::current();
    // Types that do not keep their tool hand control back to shape dragging through the host.
    if (!m_keepToolAfterCommit && hooks.dragShape)
        hooks.dragShape();
}

// Builds the row of an annotation and writes the given colour into the annotation too, so that the
// row and the model agree. The caller enters the row in m_treeItems.
QTreeWidgetItem *AnnotationManger::insertAnnotationRow(QtAnnotation *item,
                                                       QTreeWidgetItem *parent,
                                                       const QColor &color)
{
    const std::shared_ptr<Annotation> annotation = item->getAnnotation();
    auto *row = new QTreeWidgetItem;
    row->setText(1, annotation->name());
    row->setText(2, annotation->typeString());
    // Names can be edited in place. An annotation row takes no drops, since only groups have
    // members.
    row->setFlags((row->flags() | Qt::ItemIsEditable) & ~Qt::ItemIsDropEnabled);
    row->setData(1, Qt::UserRole, QVariant::fromValue(item));
    row->setData(2, Qt::UserRole, true);
    // Once the row is in the tree, setting its icons and data emits itemChanged; the handlers must
    // not run for a row that is only half set up.
    const QSignalBlocker blocker(m_tree);
    if (parent)
        parent->addChild(row);
    else
        m_tree->addTopLevelItem(row);
    // Comes after the insertion, because the swatch takes its size from the height the tree gives
    // the row.
    setRowColor(row, color);
    row->setIcon(2, visibilityIcon(true));
    annotation->setColor(color);
    resizeColumns();
    return row;
}

// Unlike annotation rows, a group row keeps its drop flag, so other rows can be dropped into it.
// It is entered in m_groupItems here, where rows of members and subgroups look for their parent.
QTreeWidgetItem *AnnotationManger::insertGroupRow(QtAnnotationGroup *group,
                                                  QTreeWidgetItem *parent, const QColor &color)
{
    auto *row = new QTreeWidgetItem;
    row->setText(1, group->getGroup()->name());
    row->setText(2, tr("Group"));
    row->setData(1, Qt::UserRole, QVariant::fromValue(group));
    row->setFlags(row->flags() | Qt::ItemIsEditable);
    row->setData(2, Qt::UserRole, true);
    const QSignalBlocker blocker(m_tree);
    if (parent)
        parent->addChild(row);
    else
        m_tree->addTopLevelItem(row);
    m_groupItems[group->getGroup()] = row;
    setRowColor(row, color);
    row->setIcon(2, visibilityIcon(true));
    return row;
}

void AnnotationManger::setRowColor(QTreeWidgetItem *row, const QColor &color)
{
    // Rows share one height (uniform row heights). While a model is built the
    // first row's height serves all: asking the tree lays out every row
    // again, which made building quadratic.
    int side = m_holdChanged > 0 ? m_buildRowHeight : 0;
    if (side <= 0) {
        side = getTreeWidgetItemHeight(row);
        if (m_holdChanged > 0)
            m_buildRowHeight = side;
    }
    QPixmap swatch(side, side);
    swatch.fill(color);
    row->setIcon(0, QIcon(swatch));
    // The colour is also kept as data, since it cannot be read back from an icon; the colour
    // dialog starts from it.
    row->setData(0, Qt::UserRole, color);
}

void AnnotationManger::setRowVisible(QTreeWidgetItem *row, bool visible)
{
    // The flag is the record of the row's state: a click reads it to find the opposite, and
    // refreshTree rebuilds the icon from it.
    row->setData(2, Qt::UserRole, visible);
    row->setIcon(2, visibilityIcon(visible));
}

void AnnotationManger::resizeColumns()
{
    // Once at the end of a build, not per row.
    if (m_holdChanged > 0)
        return;
    m_tree->resizeColumnToContents(0);
    m_tree->resizeColumnToContents(2);
}

// A row inside a collapsed parent has no rectangle on screen and reports height 0. The walk then
// goes up to the nearest ancestor that is laid out, and 25 serves when none is.
int AnnotationManger::getTreeWidgetItemHeight(QTreeWidgetItem *row) const
{
    for (QTreeWidgetItem *r = row; r; r = r->parent()) {
        const int h = m_tree->visualItemRect(r).height();
        if (h != 0)
            return h;
    }
    qCritical() << "getTreeWidgetItemHeight inValidParent";
    return 25;
}

QIcon AnnotationManger::visibilityIcon(bool visible) const
{
    if (ORVIK::GLOBAL::SettingsManager::instance()->windows_style != 0)
        return QIcon(visible ? QStringLiteral(":/qss/psblack/iconVisibleDark.png")
                             : QStringLiteral(":/qss/psblack/iconHideDark.png"));
    return QIcon(visible ? QStringLiteral(":/qss/psblack/iconVisible.png")
                         : QStringLiteral(":/qss/psblack/iconHide.png"));
}

// Appends the row and all rows below it to list, each parent ahead of its children; refreshTree
// relies on that order to pass colours down.
void AnnotationManger::collectSubtree(QTreeWidgetItem *row, QList<QTreeWidgetItem *> &list)
{
    // Depth first without recursion: a stack of rows still to visit.
    QList<QTreeWidgetItem *> stack{row};
    while (!stack.isEmpty()) {
        QTreeWidgetItem *r = stack.takeLast();
        list.append(r);
        // Children are pushed last to first, so the first is taken next. For A with children B and
        // C the stack holds C, B, and the list becomes A, B, C.
        for (int i = r->childCount() - 1; i >= 0; --i)
            stack.append(r->child(i));
    }
}

// Gives null for a null row and for a row that carries a group; groupOfRow does the reverse.
// Callers therefore try one after the other to tell the kinds of row apart.
QtAnnotation *AnnotationManger::annotationOfRow(const QTreeWidgetItem *row)
{
    return row ? row->data(1, Qt::UserRole).value<QtAnnotation *>() : nullptr;
}

QtAnnotationGroup *AnnotationManger::groupOfRow(const QTreeWidgetItem *row)
{
    return row ? row->data(1, Qt::UserRole).value<QtAnnotationGroup *>() : nullptr;
}

void AnnotationManger::expandAncestors(QTreeWidgetItem *row)
{
    for (QTreeWidgetItem *p = row ? row->parent() : nullptr; p && !p->isExpanded(); p = p->parent())
        p->setExpanded(true);
}

// Selects through the row and not on the item directly: the tree's selection signal then runs
// onTreeWidgetSelectedItemsChanged, which marks the item and fills m_selectedItems. Items without
// a row are ignored.
void AnnotationManger::selectTreeItem(QtAnnotation *item)
{
    QTreeWidgetItem *row = m_treeItems.value(item);
    if (!row)
        return;
    row->setSelected(true);
    expandAncestors(row);
}

void AnnotationManger::deselectTreeItem(QtAnnotation *item)
{
    if (QTreeWidgetItem *row = m_treeItems.value(item))
        row->setSelected(false);
}

// Clears the items, their active handles, the rows and the set together. As the tree's signals are
// blocked, its selection handler does not run, so everything it would have undone is undone here.
// m_currentItem stays as it was.
void AnnotationManger::clearSelection()
{
    if (!m_tree)
        return;
    const QSignalBlocker blocker(m_tree);
    for (QtAnnotation *item : m_selectedItems) {
        item->setSelected(false);
        item->clearActiveHandle();
        if (QTreeWidgetItem *row = m_treeItems.value(item))
            row->setSelected(false);
    }
    m_selectedItems.clear();
    m_tree->clearSelection();
}

QSet<QtAnnotation *> AnnotationManger::selectedAnnotations() const
{
    return m_selectedItems;
}

QList<QtAnnotation *> AnnotationManger::getItems() const
{
    return m_items;
}

QtAnnotation *AnnotationManger::currentItem() const
{
    return m_currentItem;
}

// Rebuilds the selection from the rows instead of tracking differences: everything previously
// selected is switched off, then each selected row contributes its whole subtree. Selecting a
// group thus selects the annotations below it, at any depth.
void AnnotationManger::onTreeWidgetSelectedItemsChanged()
{
    for (QtAnnotation *item : m_selectedItems) {
        item->setSelected(false);
        item->clearActiveHandle();
    }
    m_selectedItems.clear();
    m_currentItem = nullptr;
    const QList<QTreeWidgetItem *> selected = m_tree->selectedItems();
    for (QTreeWidgetItem *row : selected) {
        QList<QTreeWidgetItem *> subtree;
        collectSubtree(row, subtree);
        for (QTreeWidgetItem *r : subtree) {
            if (QtAnnotation *item = annotationOfRow(r)) {
                item->setSelected(true);
                m_selectedItems.insert(item);
                // The last annotation visited ends up as the current one; with none in the
                // selection it stays null.
                m_currentItem = item;
            }
        }
    }
    // The table shows one object, so a selection of several rows leaves its content as it is.
    if (selected.size() == 1)
        fillValueTable(selected.first());
}

// Mirrors a click in the view into the tree. An empty list, or one holding no annotation item,
// clears the selection.
void AnnotationManger::onCurrentClickedItems(QList<QGraphicsItem *> itms)
{
    if (itms.isEmpty()) {
        clearSelection();
        return;
    }
    bool any = false;
    for (QGraphicsItem *graphicsItem : itms) {
        // toGraphicsObject gives null for a plain QGraphicsItem, such as a tool's preview, so only
        // annotation items pass the cast.
        auto *item = qobject_cast<QtAnnotation *>(graphicsItem ? graphicsItem->toGraphicsObject()
                                                               : nullptr);
        if (!item)
            continue;
        any = true;
        selectTreeItem(item);
    }
    if (!any)
        clearSelection();
}

// Takes an annotation out of the scene, the model list, the maps and the tree, then schedules its
// deletion. The panel is refreshed even when item is null.
void AnnotationManger::removeAnnotation(QtAnnotation *item)
{
    if (item && m_tree) {
        if (item == m_currentItem)
            m_currentItem = nullptr;
        QTreeWidgetItem *row = m_treeItems.value(item);
        // Deselected while the item and its map entry still exist, because with signals on the
        // selection handler runs at this point and touches the selected items.
        if (row)
            row->setSelected(false);
        if (m_view) {
            item->hide();
            if (item->scene())
                item->scene()->removeItem(item);
        }
        const std::shared_ptr<AnnotationList> list = m_service->list();
        const auto annotations = list->annotations();
        for (size_t i = 0; i < annotations.size(); ++i) {
            // The list is searched by identity of the shared object, not by name, since names need
            // not be unique.
            if (annotations[i] == item->getAnnotation()) {
                list->removeAnnotationAt(int(i));
                break;
            }
        }
        m_treeItems.remove(item);
        m_items.removeOne(item);
        m_selectedItems.remove(item);
        if (item == m_generatingItem)
            m_generatingItem = nullptr;
        delete row;
        // All pointers to the item are gone by now; cutting the connections keeps its later
        // destruction from calling forgetItem for nothing.
        disconnect(item, nullptr, this, nullptr);
        item->deleteLater();
    }
    m_panel->showPanel();
}

// Removes the members first, subgroups recursively, then the group's own entry in the list, its
// row and its object.
void AnnotationManger::removeAnnotationGroup(QtAnnotationGroup *group)
{
    if (group && m_tree) {
        const auto it = m_groupItems.find(group->getGroup());
        QTreeWidgetItem *row = it == m_groupItems.end() ? nullptr : it->second;
        // The row is deleted below, so the current group must not go on pointing at it.
        if (row && row == m_currentGroupItem)
            m_currentGroupItem = nullptr;
        if (row) {
            // Runs backwards because each removal deletes a child row, which would shift the index
            // of those after it.
            for (int i = row->childCount() - 1; i >= 0; --i) {
                QTreeWidgetItem *child = row->child(i);
                if (QtAnnotation *item = annotationOfRow(child))
                    removeAnnotation(item);
                else if (QtAnnotationGroup *subgroup = groupOfRow(child))
                    removeAnnotationGroup(subgroup);
            }
        }
        const std::shared_ptr<AnnotationList> list = m_service->list();
        const auto groups = list->groups();
        for (size_t i = 0; i < groups.size(); ++i) {
            if (groups[i] == group->getGroup()) {
                list->removeGroupAt(int(i));
                break;
            }
        }
        m_groupObjects.removeOne(group);
        if (it != m_groupItems.end())
            m_groupItems.erase(it);
        if (row) {
            row->setSelected(false);
            delete row;
        }
        group->deleteLater();
    }
    m_panel->showPanel();
}

// Deletes the selected annotations and groups with one change notice at the end. Signals are
// blocked meanwhile, so that the selection handler does not run between the single removals.
void AnnotationManger::removeSelected()
{
    {
        const QSignalBlocker blocker(m_tree);
        QList<QTreeWidgetItem *> roots;
        // A row whose parent is selected too goes with that parent, so only the topmost rows are
        // collected.
        for (QTreeWidgetItem *row : m_tree->selectedItems())
            if (!(row->parent() && row->parent()->isSelected()) && !roots.contains(row))
                roots.append(row);
        // Resolve the objects first: removing a group deletes its member rows.
        QList<QPointer<QObject>> targets;
        for (QTreeWidgetItem *row : roots) {
            if (QtAnnotation *item = annotationOfRow(row))
                targets.append(item);
            else if (QtAnnotationGroup *group = groupOfRow(row))
                targets.append(group);
        }
        for (const QPointer<QObject> &target : targets) {
            if (!target)
                continue;
            if (auto *item = qobject_cast<QtAnnotation *>(target.data())) {
                // Removed objects live on until the event loop deletes them, so a set QPointer
                // does not prove that the item is still managed. It may have gone with a group
                // earlier in this loop: if G and an annotation in its unselected subgroup are both
                // selected, removing G takes the annotation along.
                if (m_treeItems.contains(item))
                    removeAnnotation(item);
            } else if (auto *group = qobject_cast<QtAnnotationGroup *>(target.data())) {
                if (m_groupObjects.contains(group))
                    removeAnnotationGroup(group);
            }
        }
        m_panel->resetValueTable();
        m_tableItem = nullptr;
    }
    // The selection handler did not run while the signals were blocked: the
    // selected set is rebuilt from the rows that are left.
    m_selectedItems.clear();
    for (auto it = m_treeItems.cbegin(); it != m_treeItems.cend(); ++it)
        if (it.value()->isSelected())
            m_selectedItems.insert(it.key());
    m_currentGroupItem = nullptr;
    notifyChanged();
}

void AnnotationManger::onActDeleteTrigger()
{
    removeSelected();
}

// Empties the scene, tree, model list and panel and starts the counters again. An open drawing is
// cancelled first. The steps on the tree need m_tree, but the change notice is sent in either
// case.
void AnnotationManger::clear()
{
    // Any tool may hold the drawing, so all of them are told to cancel.
    if (m_generatingItem)
        for (const auto &entry : AnnotationToolManager::instance().tools())
            entry.second->cancelAnnotation();
    if (m_tree) {
        // Done with signals on and before the maps are emptied, so the selection handler can still
        // unmark the items in the ordinary way.
        m_tree->clearSelection();
        m_treeItems.clear();
        m_groupItems.clear();
        {
            // Deleting the rows changes the current row and the selection; the handlers must not
            // be called with rows that are on their way out.
            const QSignalBlocker blocker(m_tree);
            m_tree->clear();
        }
        for (QtAnnotation *item : m_items) {
            // As in removeAnnotation, the connections go first, so that the deferred deletions do
            // not come back through forgetItem.
            disconnect(item, nullptr, this, nullptr);
            if (m_view) {
                item->hide();
                if (item->scene())
                    item->scene()->removeItem(item);
            }
            item->deleteLater();
        }
        m_items.clear();
        m_selectedItems.clear();
        m_currentItem = nullptr;
        if (m_generatingItem) {
            // No tool held it: it goes like a discarded one.
            disconnect(m_generatingItem, nullptr, this, nullptr);
            if (m_generatingItem->scene())
                m_generatingItem->scene()->removeItem(m_generatingItem);
            m_generatingItem->deleteLater();
            m_generatingItem = nullptr;
        }
        m_service->list()->clearAnnotations();
        m_service->list()->clearGroups();
        m_panel->resetValueTable();
        m_tableItem = nullptr;
        for (QtAnnotationGroup *group : m_groupObjects)
            group->deleteLater();
        m_groupObjects.clear();
        m_currentGroupItem = nullptr;
        // New default names begin at 1 again.
        m_groupCounter = 1;
        m_annotationCounter = 1;
    }
    // The viewer republishes the (now empty) annotation text.
    notifyChanged();
}

// Runs when an item is destroyed by someone other than the manager, for example along with its
// scene. It drops the held pointers and the row; the annotation itself is left in the model list.
void AnnotationManger::forgetItem(QObject *object)
{
    // The object is being destroyed: it is only compared, as a QObject, with
    // the pointers held (never cast down or called).
    auto same = [object](QtAnnotation *item) { return static_cast<QObject *>(item) == object; };
    if (m_generatingItem && same(m_generatingItem))
        m_generatingItem = nullptr;
    if (m_currentItem && same(m_currentItem))
        m_currentItem = nullptr;
    m_items.erase(std::remove_if(m_items.begin(), m_items.end(), same), m_items.end());
    for (auto it = m_selectedItems.begin(); it != m_selectedItems.end();)
        it = same(*it) ? m_selectedItems.erase(it) : std::next(it);
    for (auto it = m_treeItems.begin(); it != m_treeItems.end();) {
        if (!same(it.key())) {
            ++it;
            continue;
        }
        // Deleting a selected or current row would signal the tree's handlers while this map still
        // holds the destroyed item as a key.
        const QSignalBlocker blocker(m_tree);
        delete it.value();
        it = m_treeItems.erase(it);
    }
}

// Finds the row through m_groupItems, so group rows have to be made before the rows of their
// members; buildRows keeps to that order.
QTreeWidgetItem *AnnotationManger::groupRowOf(const std::shared_ptr<Annotation> &annotation) const
{
    const std::shared_ptr<AnnotationGroup> group = annotation->parentGroup();
    if (!group)
        return nullptr;
    const auto it = m_groupItems.find(group);
    // A group without a row (not among the model's groups): top level.
    return it != m_groupItems.end() ? it->second : nullptr;
}

// Makes the item and the row for an annotation that is already in the model list; it does not add
// it there. A null annotation, a type that is not loadable or one without a registered class is
// passed over silently, which addAnnotation detects by counting m_items.
void AnnotationManger::addLoadedAnnotation(const std::shared_ptr<Annotation> &annotation)
{
    if (!annotation)
        return;
    const AnnotationItemFactory::TypeTraits *traits =
        AnnotationItemFactory::traits(annotation->getType());
    if (!traits || !traits->loadable)
        return;
    QtAnnotation *item =
        AnnotationItemFactory::instance().make(annotation->getType(), annotation, this);
    if (!item)
        return;

    QTreeWidgetItem *parent = groupRowOf(annotation);

    if (annotation->getType() == ORVIK::MEASURE::SHAPE_SCALE_BAR) {
        auto *bar = qobject_cast<ScaleQtAnnotation *>(item);
        const double current = currentCalibrationScale();
        // The bar's points were stored under the calibration of the file. Rescaling keeps the real
        // length it stands for when the calibration in force differs.
        const double loaded = annotationSettings().loadedAnnotationScale;
        if (bar) {
            // A file without a valid "Scale" keeps the bar as read.
            if (isValidScale(loaded))
                rescaleBar(item, loaded, current);
            // Set even when nothing was rescaled, so that the next change of calibration starts
            // from the present one.
            bar->setSavedScale(current);
        }
        if (m_activeTool && m_activeTool->name() == QLatin1String("pan"))
            item->setToolTip(QString());
    }
    item->finish();
    m_items.append(item);
    connect(item, &QObject::destroyed, this, &AnnotationManger::forgetItem);
    addToScene(item, 20);
    // Loaded annotations count as well: after three are loaded into an empty manager, the next one
    // drawn is number 4.
    ++m_annotationCounter;

    QTreeWidgetItem *row = insertAnnotationRow(item, parent, annotation->color());
    m_treeItems.insert(item, row);
    updateGeneratingAnnotationLabel(item);
    connect(item, &QtAnnotation::annotationChanged, this,
            &AnnotationManger::updateAnnotationToolTip);
}

// Adds rows for everything in the list, so it expects an empty tree; the load button's handler
// calls clear beforehand.
void AnnotationManger::buildFromModel()
{
    const std::shared_ptr<AnnotationList> list = m_service->list();
    buildRows(list->groups(), list->annotations());
}

// Makes rows for the given groups and annotations. Groups come first, because each annotation
// looks up its parent's row. Change notices and column resizing are held back during the build and
// carried out once at the end.
void AnnotationManger::buildRows(const std::vector<std::shared_ptr<AnnotationGroup>> &groups,
                                 const std::vector<std::shared_ptr<Annotation>> &annotations)
{
    ++m_holdChanged;
    QList<QtAnnotationGroup *> pending;
    for (const std::shared_ptr<AnnotationGroup> &group : groups) {
        auto *object = new QtAnnotationGroup(group, this);
        if (!group->parentGroup()) {
            m_groupObjects.append(object);
            insertGroupRow(object, nullptr, group->color());
        } else {
            pending.append(object);
        }
    }
    // Each pass places the groups whose parent has a row; a pass that places
    // none ends it (a parent outside the model, or a cycle in the file).
    bool placed = true;
    while (!pending.isEmpty() && placed) {
        // For groups listed as C in B, B in A, then A: A gets its row at once, the first pass
        // finds no row for C but places B, and the second places C.
        placed = false;
        for (int i = 0; i < pending.size();) {
            QtAnnotationGroup *object = pending[i];
            const std::shared_ptr<AnnotationGroup> group = object->getGroup();
            const auto parent = m_groupItems.find(group->parentGroup());
            if (parent == m_groupItems.end()) {
                ++i;
                continue;
            }
            m_groupObjects.append(object);
            insertGroupRow(object, parent->second, group->color());
            // The next group moves into position i, so the index is not advanced.
            pending.removeAt(i);
            placed = true;
        }
    }
    for (QtAnnotationGroup *object : pending) {
        qWarning() << "annotation group" << object->getGroup()->name()
                   << "has no parent row; shown at the top level";
        m_groupObjects.append(object);
        insertGroupRow(object, nullptr, object->getGroup()->color());
    }
    for (const std::shared_ptr<Annotation> &annotation : annotations) {
        const AnnotationItemFactory::TypeTraits *traits =
            AnnotationItemFactory::traits(annotation->getType());
        if (traits && traits->loadable
            && !AnnotationItemFactory::instance().isRegistered(annotation->getType())) {
            // A loadable type without an item class still shows, as a polyline.
            addStandInItem(annotation, groupRowOf(annotation));
            continue;
        }
        addLoadedAnnotation(annotation);
    }
    --m_holdChanged;
    // The shared height was valid for this build only; the next one measures again.
    m_buildRowHeight = 0;
    // Has to follow the decrement above, since resizeColumns does nothing while notices are held.
    resizeColumns();
    // The notice is sent only if something asked for it during the build.
    if (m_changedHeld) {
        m_changedHeld = false;
        emit annotaionMangerChanged();
    }
}

// Adds the annotation to the model list and shows it. When the ordinary path makes no item, a
// polyline at the top level takes its place, so a non-null annotation always yields an item.
QtAnnotation *AnnotationManger::addAnnotation(const std::shared_ptr<Annotation> &annotation)
{
    if (!annotation)
        return nullptr;
    m_service->list()->addAnnotation(annotation);
    if (AnnotationItemFactory::instance().isRegistered(annotation->getType())) {
        // addLoadedAnnotation returns nothing; a grown list shows that it made an item, which is
        // then the last one.
        const int before = m_items.size();
        addLoadedAnnotation(annotation);
        if (m_items.size() > before)
            return m_items.last();
    }
    return addStandInItem(annotation, nullptr);
}

// Repeats the steps of addLoadedAnnotation with a fixed item class, whatever the annotation's
// type. It leaves adding to the model list to the caller.
QtAnnotation *AnnotationManger::addStandInItem(const std::shared_ptr<Annotation> &annotation,
                                               QTreeWidgetItem *parentRow)
{
    auto *item = new PolylineQtAnnotation(annotation, this, 1.0f);
    item->finish();
    m_items.append(item);
    connect(item, &QObject::destroyed, this, &AnnotationManger::forgetItem);
    addToScene(item, 20);
    ++m_annotationCounter;
    QTreeWidgetItem *row = insertAnnotationRow(item, parentRow, annotation->color());
    m_treeItems.insert(item, row);
    updateGeneratingAnnotationLabel(item);
    connect(item, &QtAnnotation::annotationChanged, this,
            &AnnotationManger::updateAnnotationToolTip);
    return item;
}

// Creates an empty group, with a name no other group has, and makes it the current one, so that
// annotations drawn next join it.
void AnnotationManger::addAnnotationGroup()
{
    if (!m_tree || !m_service)
        return;
    auto group = std::make_shared<AnnotationGroup>();
    auto *object = new QtAnnotationGroup(group, this);
    int n = m_groupCounter;
    auto nameOf = [](int k) { return tr("Annotation Group ") + QString::number(k); };
    auto taken = [this](const QString &name) {
        for (QtAnnotationGroup *g : m_groupObjects)
            if (g->getGroup()->name() == name)
                return true;
        return false;
    };
    // A loaded or renamed group may already bear the name. With the counter at 1 and group 1
    // present, the new group gets 2 and the counter becomes 2; the next call skips 2 and takes 3.
    while (taken(nameOf(n)))
        ++n;
    group->setName(nameOf(n));
    ++m_groupCounter;
    m_service->list()->addGroup(group);
    m_groupObjects.append(object);

    QTreeWidgetItem *parent = nullptr;
    QColor color = annotationSettings().lineColor;
    QtAnnotationGroup *current = groupOfRow(m_currentGroupItem);
    // Nests the new group only if the current group's row is still selected; otherwise it goes to
    // the top level.
    if (current && m_currentGroupItem->isSelected()) {
        parent = m_currentGroupItem;
        group->setParentGroup(current->getGroup());
        color = current->getGroup()->color();
    }
    QTreeWidgetItem *row = insertGroupRow(object, parent, color);
    group->setColor(color);
    resizeColumns();
    m_currentGroupItem = row;
}

// Keeps the current group in step with the current row: the row itself if it is a group, else the
// group that holds the annotation, else none. endGenerating and addAnnotationGroup choose the
// parent of new rows by it.
void AnnotationManger::onCurrentItemChanged(QTreeWidgetItem *cur, QTreeWidgetItem *)
{
    if (groupOfRow(cur))
        m_currentGroupItem = cur;
    else if (annotationOfRow(cur) && groupOfRow(cur->parent()))
        m_currentGroupItem = cur->parent();
    else
        m_currentGroupItem = nullptr;
}

// Moves rows only; the model follows in refreshTree, which reads the new nesting and gives the
// moved objects the colour of their group. A null group or one without a row changes nothing.
void AnnotationManger::moveSelectionToGroup(QtAnnotationGroup *group)
{
    const auto target = group ? m_groupItems.find(group->getGroup()) : m_groupItems.end();
    if (target == m_groupItems.end())
        return;
    QTreeWidgetItem *targetRow = target->second;
    for (QTreeWidgetItem *row : m_tree->selectedItems()) {
        // The target cannot move into itself, and a row whose parent is selected travels along
        // with that parent.
        if (row == targetRow || (row->parent() && row->parent()->isSelected()))
            continue;
        // A row that is the target or holds it would detach it from the tree.
        bool holdsTarget = false;
        for (QTreeWidgetItem *p = targetRow->parent(); p; p = p->parent())
            holdsTarget = holdsTarget || p == row;
        if (holdsTarget)
            continue;
        const QSignalBlocker blocker(m_tree);
        QTreeWidgetItem *from = row->parent();
        if (from)
            from->removeChild(row);
        else
            m_tree->takeTopLevelItem(m_tree->indexOfTopLevelItem(row));
        targetRow->addChild(row);
        // Taking a row out of the tree loses its selection, so it is restored to leave the user's
        // choice as it was.
        row->setSelected(true);
    }
    refreshTree();
}

// Moves selected rows out of their groups, appending them at the top level. Rows already there
// stay in place. The moved objects keep their colour, as refreshTree takes colours from parent
// groups only.
void AnnotationManger::moveSelectionToRoot()
{
    for (QTreeWidgetItem *row : m_tree->selectedItems()) {
        QTreeWidgetItem *from = row->parent();
        if (!from || from->isSelected())
            continue;
        const QSignalBlocker blocker(m_tree);
        from->removeChild(row);
        m_tree->addTopLevelItem(row);
        row->setSelected(true);
    }
    refreshTree();
}

// Brings the model in line with the tree, which is the authority on nesting: each object gets the
// parent group its row has now, or none. Needed after any move of rows.
void AnnotationManger::refreshTree()
{
    if (!m_tree)
        return;
    const QSignalBlocker blocker(m_tree);
    QList<QTreeWidgetItem *> rows;
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i)
        collectSubtree(m_tree->topLevelItem(i), rows);
    for (QTreeWidgetItem *row : rows) {
        row->setIcon(2, visibilityIcon(row->data(2, Qt::UserRole).toBool()));
        QtAnnotationGroup *parentGroup = groupOfRow(row->parent());
        std::shared_ptr<AnnotationBase> object;
        if (QtAnnotation *item = annotationOfRow(row))
            object = item->getAnnotation();
        else if (QtAnnotationGroup *group = groupOfRow(row))
            object = group->getGroup();
        if (!object)
            continue;
        if (parentGroup) {
            object->setParentGroup(parentGroup->getGroup());
            const QColor color = parentGroup->getGroup()->color();
            object->setColor(color);
            // Parents are visited before their children, so a colour runs down through several
            // levels in one pass: a red group colours its subgroup, which then colours its own
            // members.
            setRowColor(row, color);
        } else {
            object->setParentGroup(nullptr);
        }
    }
    resizeColumns();
}

void AnnotationManger::onTreeWidgetItemClicked(QTreeWidgetItem *item, int column)
{
    if (!item || column != 2)
        return;
    // The clicked row decides for the whole subtree: if it was visible, all rows below are hidden,
    // including those already hidden, instead of each being toggled by itself.
    const bool visible = !item->data(2, Qt::UserRole).toBool();
    QList<QTreeWidgetItem *> rows;
    collectSubtree(item, rows);
    const QSignalBlocker blocker(m_tree);
    for (QTreeWidgetItem *row : rows) {
        setRowVisible(row, visible);
        if (QtAnnotation *annotation = annotationOfRow(row))
            annotation->setVisible(visible);
    }
}

void AnnotationManger::updateAnnoVisable()
{
    m_annotationsVisible = !m_annotationsVisible;
    for (QtAnnotation *item : m_items)
        item->setVisible(m_annotationsVisible);
}

QMenu *AnnotationManger::contextMenu() const
{
    return m_contextMenu;
}

// Adapts the lasting context menu to the selection. With annotations selected it adds a submenu
// listing the groups and the root as targets. The caller receives that submenu and must keep it
// alive while the menu is open; destroying it removes its entry again.
std::unique_ptr<QMenu> AnnotationManger::prepareContextMenu()
{
    m_deleteAction->setVisible(false);
    m_saveAction->setVisible(false);
    std::unique_ptr<QMenu> change;
    if (!m_selectedItems.isEmpty()) {
        change.reset(new QMenu(tr("change")));
        for (QtAnnotationGroup *group : m_groupObjects) {
            const auto row = m_groupItems.find(group->getGroup());
            const QIcon icon = row != m_groupItems.end() ? row->second->icon(0) : QIcon();
            QAction *action = change->addAction(icon, group->getGroup()->name());
            // The group could be deleted before the action fires; the guarded pointer then turns
            // the action into nothing.
            const QPointer<QtAnnotationGroup> target(group);
            connect(action, &QAction::triggered, this, [this, target] {
                if (target)
                    moveSelectionToGroup(target);
            });
        }
        QAction *root = change->addAction(QIcon(QStringLiteral(":/AnnotationManger_icons/Root.png")),
                                          tr("root"));
        connect(root, &QAction::triggered, this, &AnnotationManger::moveSelectionToRoot);
        m_contextMenu->addMenu(change.get());
    }
    m_deleteAction->setVisible(!m_tree->selectedItems().isEmpty());
    m_saveAction->setVisible(m_tree->topLevelItemCount() > 0);
    return change;
}

void AnnotationManger::onCustomContextMenuRequested(QPoint)
{
    // Held in a local variable, so that the submenu lasts until exec returns and is then taken out
    // of the menu.
    const std::unique_ptr<QMenu> change = prepareContextMenu();
    m_contextMenu->exec(QCursor::pos());
}

// Writes picked only when the dialog was accepted with a valid colour; on false the caller's value
// is untouched.
bool AnnotationManger::pickColor(const QColor &initial, QColor *picked) const
{
    QColorDialog dialog(initial);
    dialog.setWindowTitle(tr("Select a color"));
    if (ORVIK::UI::DialogSeam::exec(&dialog) != QDialog::Accepted)
        return false;
    const QColor color = dialog.selectedColor();
    if (!color.isValid())
        return false;
    *picked = color;
    return true;
}

// Column 1 starts renaming and column 0 the choice of a colour. The colour can be chosen at the
// top level only, because rows inside a group take theirs from the group.
void AnnotationManger::onTreeWidgetItemDoubleClicked(QTreeWidgetItem *item, int column)
{
    if (!item)
        return;
    if (column == 1) {
        m_tree->editItem(item, 1);
        return;
    }
    if (column != 0 || item->parent())
        return;
    QColor color;
    if (!pickColor(item->data(0, Qt::UserRole).value<QColor>(), &color))
        return;
    {
        const QSignalBlocker blocker(m_tree);
        setRowColor(item, color);
    }
    if (QtAnnotation *annotation = annotationOfRow(item)) {
        annotation->getAnnotation()->setColor(color);
        annotation->update();
    } else if (QtAnnotationGroup *group = groupOfRow(item)) {
        group->getGroup()->setColor(color);
        // Passes the new colour to all members and subgroups. The items are repainted afterwards,
        // since they may lie at any depth.
        refreshTree();
        for (QtAnnotation *member : m_items)
            member->update();
    }
    notifyChanged();
}

// Carries a name edited in the tree over to the model. Changes in the other columns concern icons,
// colours and flags and are ignored.
void AnnotationManger::onItemNameChanged(QTreeWidgetItem *item, int column)
{
    if (!item || column != 1)
        return;
    if (QtAnnotation *annotation = annotationOfRow(item))
        annotation->getAnnotation()->setName(item->text(1));
    else if (QtAnnotationGroup *group = groupOfRow(item))
        group->getGroup()->setName(item->text(1));
}

void AnnotationManger::resizeOnExpand()
{
    resizeColumns();
}

// Returns true only for drops, which are dealt with here completely; other events go on to the
// tree after the manager has reacted.
bool AnnotationManger::eventFilter(QObject *object, QEvent *event)
{
    if (m_tree && object == m_tree->viewport()) {
        if (event->type() == QEvent::Drop) {
            // The sendEvent below brings the same event through this filter again. It is let
            // through this time, so that the tree performs the move.
            if (event == m_dropInProgress)
                return false;
            auto *drop = static_cast<QDropEvent *>(event);
            // Only the tree's own rows are moved; anything else is refused.
            if (drop->source() != m_tree) {
                drop->ignore();
                return true;
            }
            m_dropInProgress = event;
            QCoreApplication::sendEvent(m_tree->viewport(), event);
            // Only now do the rows sit in their new places, so the model can be matched to them.
            refreshTree();
            m_dropInProgress = nullptr;
            // Handled: passing it on would carry out the move a second time.
            return true;
        }
        if (event->type() == QEvent::MouseButtonPress) {
            const auto *press = static_cast<QMouseEvent *>(event);
            // A press on empty space ends the current group, so the next annotation is placed at
            // the top level.
            if (!m_tree->itemAt(press->pos()))
                m_currentGroupItem = nullptr;
        }
    } else if (m_tree && object == m_tree && event->type() == QEvent::KeyPress) {
        if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Delete)
            removeSelected();
    }
    return false;
}

// While m_holdChanged is above zero the request is only noted, and whoever ends the hold sends one
// signal for all of them.
void AnnotationManger::notifyChanged()
{
    if (m_holdChanged > 0) {
        m_changedHeld = true;
        return;
    }
    emit annotaionMangerChanged();
}

void AnnotationManger::updateGeneratingAnnotationLabel(QtAnnotation *annotation)
{
    if (!annotation) {
        m_panel->showPanel();
        return;
    }
    // An item still being drawn has no row, so the table is left alone until endGenerating has
    // entered one.
    if (QTreeWidgetItem *row = m_treeItems.value(annotation))
        fillValueTable(row);
}

void AnnotationManger::updateAnnotationToolTip(QtAnnotation *annotation)
{
    if (annotation)
        updateGeneratingAnnotationLabel(annotation);
}

// Shows the object of a row in the panel. Every refill also announces a change, which is how edits
// of an item reach those who listen to the manager.
void AnnotationManger::fillValueTable(QTreeWidgetItem *row)
{
    if (!row)
        return;
    notifyChanged();
    m_panel->showPanel();
    m_tableItem = nullptr;
    if (QtAnnotation *item = annotationOfRow(row)) {
        const std::shared_ptr<Annotation> annotation = item->getAnnotation();
        if (!annotation)
            return;
        // Remembered so that refillValueTable can show the same annotation again; for a group it
        // stays null.
        m_tableItem = item;
        AnnotationValueTable::fillAnnotation(m_panel, *annotation);
        if (annotation->getType() == ORVIK::MEASURE::SHAPE_RECTANGLE)
            fillRegionValues(*annotation);
    } else if (QtAnnotationGroup *group = groupOfRow(row)) {
        AnnotationValueTable::fillGroup(m_panel, *group->getGroup());
    }
}

// Refreshes what the table shows: the remembered annotation if it still has a row, otherwise the
// single selected row, which covers groups. False means there was nothing to show, and applyStyle
// then falls back to the last item.
bool AnnotationManger::refillValueTable()
{
    QTreeWidgetItem *row = m_treeItems.value(m_tableItem.data());
    if (!row && m_tree) {
        const QList<QTreeWidgetItem *> selected = m_tree->selectedItems();
        if (selected.size() == 1)
            row = selected.first();
    }
    if (!row)
        return false;
    fillValueTable(row);
    return true;
}

// Adds values taken from the picture inside a rectangle. It needs a frame source and exactly two
// points, the opposite corners; without a frame or a usable image the fields are left alone.
void AnnotationManger::fillRegionValues(const Annotation &annotation)
{
    if (!m_frameSource || annotation.pointCount() != 2)
        return;
    // Declared before the image and therefore destroyed after it, since the image only refers to
    // the frame's buffer.
    const std::unique_ptr<ORVIK::GENERAL::KxData> frame(m_frameSource());
    if (!frame)
        return;
    // A view on the copy's buffer; only the cut is copied (RGB48 gives null).
    const QImage image = frame->ToQImage(false);
    if (image.isNull())
        return;
    const AnnotationValueTable::RegionStatistics statistics = AnnotationValueTable::regionStatistics(
        image, QRectF(annotation.point(0), annotation.point(1)));
    const QStringList texts = AnnotationValueTable::regionTexts(statistics);
    m_panel->setRegionValues(texts[0], texts[1], texts[2], texts[3]);
}

// Changes the bar's length in pixels so that the real length stays the same. The first point stays
// fixed and the second keeps its y; invalid scales, fewer than two points or a non-finite result
// leave the bar unchanged.
void AnnotationManger::rescaleBar(QtAnnotation *item, double savedScale, double currentScale)
{
    const std::shared_ptr<Annotation> annotation = item->getAnnotation();
    if (!annotation || annotation->pointCount() < 2 || !isValidScale(savedScale)
        || !isValidScale(currentScale))
        return;
    const QPointF p0 = annotation->point(0);
    const QPointF p1 = annotation->point(1);
    // A bar of 100 pixels at 2 micrometres per pixel stands for 200 micrometres; at 4 per pixel it
    // becomes 100 * 2 / 4 = 50 pixels long.
    const double x = p0.x() + annotation->length() * savedScale / currentScale;
    if (!std::isfinite(x))
        return;
    item->setCoordinate(1, QPointF(x, p1.y()));
}

// To be called after the calibration or the unit has changed: it fits the scale bars, recomputes
// the geometry and repaints every item.
void AnnotationManger::updateAnnotationData()
{
    const double current = currentCalibrationScale();
    for (QtAnnotation *item : m_items) {
        if (auto *bar = qobject_cast<ScaleQtAnnotation *>(item)) {
            const double saved = bar->savedScale();
            if (isValidScale(saved))
                rescaleBar(item, saved, current);
            // Moves the reference to the present calibration; otherwise the next call would apply
            // the same change a second time.
            bar->setSavedScale(current);
        }
        if (const std::shared_ptr<Annotation> annotation = item->getAnnotation())
            annotation->updateGeometry();
        item->update();
    }
    // The tables show lengths in the new scale as the labels do.
    refillValueTable();
}

void AnnotationManger::setLabelHint(bool on)
{
    m_labelHint = on;
    for (QtAnnotation *item : m_items) {
        item->setToolTip(on ? tr("Alt to label") : QString());
        // Scale bars stay interactive for every tool.
        const std::shared_ptr<Annotation> annotation = item->getAnnotation();
        if (!annotation || annotation->getType() != ORVIK::MEASURE::SHAPE_SCALE_BAR)
            item->setAcceptHoverEvents(on);
    }
}

bool AnnotationManger::labelHint() const
{
    return m_labelHint;
}

bool AnnotationManger::paintingFlag() const
{
    return m_segmentationPaint;
}

// Takes effect for items created from now on, when createQtAnnotation decides on their labels;
// existing items are not changed.
void AnnotationManger::setPaintingFlag(bool on)
{
    m_segmentationPaint = on;
}

// The service's JSON plus a list with the names of the selected annotations, which toJson leaves
// out.
QString AnnotationManger::toJsonText() const
{
    QJsonObject object = m_service->toJson();
    QJsonArray selected;
    for (QtAnnotation *item : m_items)
        if (item->isSelected() && item->getAnnotation())
            selected.append(item->getAnnotation()->name());
    object.insert(QStringLiteral("Selected"), selected);
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QWidget *AnnotationManger::layerWidget() const
{
    return m_panel;
}

AnnotationWidget *AnnotationManger::panel() const
{
    return m_panel;
}

QTreeWidget *AnnotationManger::tree() const
{
    return m_tree;
}

AnnotationService *AnnotationManger::service() const
{
    return m_service.get();
}

std::shared_ptr<AnnotationList> AnnotationManger::annotationList() const
{
    return m_service->list();
}

QList<QtAnnotationGroup *> AnnotationManger::groups() const
{
    return m_groupObjects;
}

QTreeWidgetItem *AnnotationManger::rowOf(QtAnnotation *item) const
{
    return m_treeItems.value(item);
}

QTreeWidgetItem *AnnotationManger::rowOf(QtAnnotationGroup *group) const
{
    if (!group)
        return nullptr;
    const auto it = m_groupItems.find(group->getGroup());
    return it == m_groupItems.end() ? nullptr : it->second;
}

QTreeWidgetItem *AnnotationManger::currentGroupItem() const
{
    return m_currentGroupItem;
}

int AnnotationManger::annotationCounter() const
{
    return m_annotationCounter;
}

int AnnotationManger::groupCounter() const
{
    return m_groupCounter;
}

void AnnotationManger::warnNotLoaded()
{
    ORVIK::GLOBAL::ExMessageBox::warningEx(nullptr, tr("Warning"),
                                           tr("The annotations could not be loaded."));
}

// The notice appears whether or not the save succeeded: a backup path means that an unreadable
// file was found in the target's place and set aside.
bool AnnotationManger::saveWithNotice(const QString &path, double sx, double sy)
{
    const bool saved = m_service->save(path, sx, sy);
    const QString backup = m_service->lastBackupPath();
    if (!backup.isEmpty())
        ORVIK::GLOBAL::ExMessageBox::warningEx(
            nullptr, tr("Warning"),
            tr("The annotation file %1 could not be read; it was kept as %2").arg(path, backup));
    return saved;
}

// A cancelled question or a failed save leaves the annotations in place.
void AnnotationManger::onClearButtonPressed()
{
    if (maybeSave())
        clear();
}

void AnnotationManger::onOptionsButtonPressed()
{
    bool ok = false;
    AnnotationSettings &settings = annotationSettings();
    const double value = ORVIK::UI::DialogSeam::getDouble(
        m_view, tr("Set option for annotation"), tr("Selection sensitivity"),
        double(settings.selectionSensitivity), 1, 100, 1, &ok,
        Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // The limits are applied once more to whatever comes back; after a cancel or a non-finite
    // value the setting stays.
    if (ok && std::isfinite(value))
        settings.selectionSensitivity = float(std::clamp(value, 1.0, 100.0));
}

// An empty path opens the file dialog. Unsaved changes are settled before anything is cleared, and
// if the user cancels there, the present annotations stay.
void AnnotationManger::onLoadButtonPressed(QString filePath)
{
    QString path = filePath;
    if (path.isEmpty())
        path = ORVIK::UI::DialogSeam::getOpenFileName(nullptr, tr("Load annotations"), QString(),
                                                      tr("Annotation files")
                                                          + QStringLiteral("(*.json)"));
    if (!path.isEmpty()) {
        if (!maybeSave())
            return;
        clear();
        if (!m_service->loadFile(path))
            warnNotLoaded();
        // Runs after a failed load as well, showing whatever the list then holds.
        buildFromModel();
    }
    // Items just made have not had the hint applied, so it is set again according to the current
    // type.
    setLabelHint(m_currentType != ORVIK::MEASURE::SHAPE_NONE);
}

void AnnotationManger::onLoadButtonPressed()
{
    onLoadButtonPressed(QString());
}

// Returns false if the dialog is cancelled or the file cannot be written. maybeSave passes that
// on, and its callers then refrain from discarding the annotations.
bool AnnotationManger::onSaveButtonPressed()
{
    QString name = ORVIK::UI::DialogSeam::getSaveFileName(
        nullptr, tr("Save annotations"), QString(), tr("Json file") + QStringLiteral("(*.json)"));
    if (name.isEmpty())
        return false;
    // The dialog offers no default suffix; the service writes ".json" files only.
    if (!AnnotationService::isAnnotationFilePath(name))
        name += QStringLiteral(".json");
    if (saveWithNotice(name, 1, 1)) {
        // Cleared only after a successful save, so that a failed one still leads to the question
        // next time.
        m_service->list()->clearModified();
        return true;
    }
    ORVIK::GLOBAL::ExMessageBox::warningEx(nullptr, tr("Warning"),
                                           tr("The annotations could not be saved."));
    return false;
}

// Saves without a dialog and does not clear the modified mark here, unlike the save button's
// handler.
bool AnnotationManger::saveToFile(const QString &path, double sx, double sy)
{
    return m_service && saveWithNotice(path, sx, sy);
}

// Adds the content of a file to what is already shown, in contrast to the load button, which
// replaces it.
bool AnnotationManger::loadFromFile(const QJsonObject &file, double sx, double sy)
{
    // The service's load replaces its list: what is shown already is put back
    // into the model after the new content, so a later save keeps it.
    const std::shared_ptr<AnnotationList> list = m_service->list();
    const auto keptGroups = list->groups();
    const auto keptAnnotations = list->annotations();
    const bool loaded = m_service->load(file, sx, sy);
    const auto newGroups = list->groups();
    const auto newAnnotations = list->annotations();
    list->clearGroups();
    list->clearAnnotations();
    for (const auto &group : keptGroups)
        list->addGroup(group);
    for (const auto &group : newGroups)
        list->addGroup(group);
    for (const auto &annotation : keptAnnotations)
        list->addAnnotation(annotation);
    for (const auto &annotation : newAnnotations)
        list->addAnnotation(annotation);
    if (!loaded)
        warnNotLoaded();
    // Only the new objects need rows, as the kept ones have theirs: with two annotations shown and
    // three in the file, the list holds five and three rows are made.
    buildRows(newGroups, newAnnotations);
    return loaded;
}

// True means that the caller may go on and discard the annotations: nothing was modified, the save
// worked, or the user chose to discard. Cancelling, a failed save or a missing message box gives
// false.
bool AnnotationManger::maybeSave()
{
    if (!m_service->list()->isModified())
        return true;
    QSharedPointer<ORVIK::GLOBAL::ExMessageBox> &box = ORVIK::GLOBAL::ExMessageBox::instance();
    if (!box)
        return false;
    ORVIK::GLOBAL::ExMessageBox::prepare(box.data(), QString(),
                                         tr("Do you want to save your changes?"), 4);
    box->setStandardButtons(QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    box->setDefaultButton(QMessageBox::Save);
    switch (ORVIK::GLOBAL::ExMessageBox::run(box.data())) {
    case QMessageBox::Save:
        return onSaveButtonPressed();
    case QMessageBox::Discard:
        return true;
    default:
        return false;
    }
}

QJsonObject AnnotationManger::toJson() const
{
    return m_service ? m_service->toJson() : QJsonObject();
}

// Copies the style into the shared settings, limiting numbers to their valid ranges, then applies
// it to the existing items. New items use the settings.
void AnnotationManger::applyStyle(const MeasureStyle &style)
{
    AnnotationSettings &settings = annotationSettings();
    settings.pictureOpacity = unsigned(std::clamp(style.transparency, 0, 255));
    settings.showLabels = style.showLabel;
    // A size of zero or less leaves the size that the font itself carries.
    QFont font = style.font;
    if (style.fontSize > 0)
        font.setPointSize(style.fontSize);
    settings.labelFont = font;
    settings.textColor = style.fontColor;
    // A pen style of the line-type list: solid to dash-dot-dot.
    const int lineStyle = std::clamp(style.lineType, int(Qt::SolidLine), int(Qt::DashDotDotLine));
    const int lineWidth = std::max(style.lineWidth, 0);
    settings.lineStyle = lineStyle;
    settings.lineWidth = lineWidth;
    settings.lineColor = style.lineColor;
    settings.keepPictureAspect = style.keepRatio;
    settings.decimals = std::clamp(style.decimalDigits, 0, 17);

    // Refreshing every item's values would republish the whole annotation
    // text once per item: the change is sent once, at the end.
    ++m_holdChanged;
    for (QtAnnotation *item : m_items) {
        item->setLabelFont(font);
        item->setLabelColor(style.fontColor);
        item->setLineStyle(lineStyle);
        item->setLineWidth(float(lineWidth));
        if (const std::shared_ptr<Annotation> annotation = item->getAnnotation())
            annotation->updateGeometry();
    }
    // What the tables show is shown in the new unit; when they show
    // nothing, the last item.
    if (!refillValueTable() && !m_items.isEmpty())
        updateGeneratingAnnotationLabel(m_items.last());
    // The noted request is dropped and not sent, because the signal below goes out in any case.
    --m_holdChanged;
    m_changedHeld = false;
    // One repaint of the whole scene serves every item.
    if (m_view && m_view->scene())
        m_view->scene()->update();
    emit annotaionMangerChanged();
}

// Gives all items a temporary width and font for rendering, and moves scale bars so that they stay
// inside the view's scene rectangle. A second call with restore set takes the shift back; width
// and font are then those passed in that call.
void AnnotationManger::setItemStyle(int lineWidth, int fontSize, bool restore)
{
    QFont font = annotationSettings().labelFont;
    // Qt accepts only positive point sizes.
    font.setPointSize(std::max(fontSize, 1));
    const QRectF bounds = m_view ? m_view->sceneRect() : QRectF();
    ++m_holdChanged;
    for (QtAnnotation *item : m_items) {
        item->setLineWidth(float(lineWidth));
        item->setLabelFont(font);
        const std::shared_ptr<Annotation> annotation = item->getAnnotation();
        if (!annotation || annotation->getType() != ORVIK::MEASURE::SHAPE_SCALE_BAR)
            continue;
        if (restore) {
            // A bar without a stored offset yields (0, 0) and does not move.
            item->moveBy(-item->data(kRenderOffsetKey).toPointF());
            continue;
        }
        // Measured after the new width and font are set, since both can change the room the bar
        // and its label take up.
        const QRectF box = item->mapRectToScene(item->boundingRect());
        double dx = 0;
        double dy = 0;
        if (box.left() < 0)
            dx = -box.left();
        else if (box.right() > bounds.right())
            dx = bounds.right() - box.right();
        if (box.top() < 0)
            dy = -box.top();
        else if (box.bottom() > bounds.bottom())
            dy = bounds.bottom() - box.bottom();
        const QPointF offset(dx, dy);
        // Stored on the item itself, so that the restoring call can undo exactly this shift.
        item->setData(kRenderOffsetKey, offset);
        item->moveBy(offset);
    }
    --m_holdChanged;
    if (m_changedHeld) {
        m_changedHeld = false;
        emit annotaionMangerChanged();
    }
}

namespace {

// The export's own type names (they differ from the annotations' type names).
QString exportTypeText(int type)
{
    switch (type) {
    case 3: return AnnotationManger::tr("Line");
    case 4: return AnnotationManger::tr("AutoLine");
    case 5: return AnnotationManger::tr("Circle");
    case 6: return AnnotationManger::tr("ThreePointCircle");
    case 7: return AnnotationManger::tr("Parallel");
    case 8: return AnnotationManger::tr("Point-Line Distance");
    case 9: return AnnotationManger::tr("Rectangle");
    case 10: return AnnotationManger::tr("Polygon");
    case 11: return AnnotationManger::tr("Angle");
    case 12: return AnnotationManger::tr("Bessel");
    case 13: return AnnotationManger::tr("Text");
    case 14: return AnnotationManger::tr("Flag");
    case 15: return AnnotationManger::tr("Picture");
    case 16: return AnnotationManger::tr("Ellispe");
    case 17: return AnnotationManger::tr("NoRegularPolygon");
    case 18: return AnnotationManger::tr("BrokenLine");
    case 19: return AnnotationManger::tr("FreeLine");
    case 20: return AnnotationManger::tr("IrregularArea");
    case 30: return AnnotationManger::tr("CenterDistance");
    case 31: return AnnotationManger::tr("ThreePointCenterDistance");
    case 32: return AnnotationManger::tr("ConcentricCircles");
    case 33: return AnnotationManger::tr("ThreePointConcentricCircles");
    default: return QString();
    }
}

// The export's columns after name and type.
enum ExportColumn {
    // Columns 0 and 1 hold name and type, so the values begin at 2 and the angle comes out as
    // column 10.
    kPerimeter = 2,
    kArea,
    kRadius,
    kDiameter,
    kHeight,
    kWidth,
    kLength,
    kDistance,
    kAngle,
};

bool hasNoExportRow(int type)
{
    return type == 13 || type == 15 || type == 25 || type == 39;
}

} // namespace

// Builds the cells of one export row. length and area arrive as finished texts in the chosen unit,
// whereas the numbers in values are still in scene units and are scaled here, except for the
// angle.
QStringList AnnotationManger::measurementFields(const QtAnnotation *item, const QString &name,
                                                SHAPE_TYPE type, const QString &length,
                                                const QString &area,
                                                const AnnotationGeometry &values)
{
    const QString typeText = exportTypeText(int(type));
    // measurementTable keeps the empty list as an empty row, so a type without an export name,
    // such as 24, still holds its place in the table.
    if (typeText.isEmpty())
        return QStringList();
    const double f = GetUnitScale();
    const int decimals = std::clamp(annotationSettings().decimals, 0, 17);
    auto number = [decimals](double value) { return QString::number(value, 'f', decimals); };

    // Columns 0 to 9, then what follows the tenth column's comma.
    QStringList fields;
    // Makes ten empty cells, 0 to 9; each type fills in only those that apply, so a value stays in
    // the same column for all types.
    for (int i = 0; i < kAngle; ++i)
        fields << QString();
    fields[0] = MeasureCsv::inertText(name);
    fields[1] = typeText;
    switch (int(type)) {
    case 3: case 4: case 12: case 18: case 19:
        fields[kLength] = length;
        break;
    case 10: case 17: case 20:
        fields[kPerimeter] = length;
        fields[kArea] = area;
        break;
    case 5: case 6:
        fields[kPerimeter] = length;
        fields[kArea] = area;
        fields[kRadius] = number(values.radius * f);
        fields[kDiameter] = number(2 * values.radius * f);
        break;
    case 9: case 16:
        fields[kPerimeter] = length;
        fields[kArea] = area;
        fields[kHeight] = number(values.boxHeight * f);
        fields[kWidth] = number(values.boxWidth * f);
        break;
    case 7: case 30: case 31:
        fields[kDistance] = length;
        break;
    case 8: case 32: case 33: {
        // These types can have several distances. They share one cell, joined by semicolons, as in
        // 1.50;2.25, so that the number of columns does not change.
        QStringList distances;
        if (item && item->getAnnotation())
            for (double d : item->getAnnotation()->derivedValues())
                distances << number(d * f);
        fields[kDistance] = distances.join(QLatin1Char(';'));
        break;
    }
    case 11:
        // The angle is appended as cell 10, where other types get an empty one, so the row is
        // complete without the addition at the end.
        fields << number(values.angle);
        return fields;
    default: // text, flag, picture: one more empty column
        fields << QString();
        break;
    }
    fields << QString();
    return fields;
}

QString AnnotationManger::measurementRow(const QtAnnotation *item, const QString &name,
                                         SHAPE_TYPE type, const QString &length,
                                         const QString &area, const AnnotationGeometry &values)
{
    return MeasureCsv::row(measurementFields(item, name, type, length, area, values));
}

// Makes one row for each item in the order of m_items, leaving out the types for which
// hasNoExportRow is true.
QList<QStringList> AnnotationManger::measurementTable() const
{
    const double f = GetUnitScale();
    const int decimals = std::clamp(annotationSettings().decimals, 0, 17);
    QList<QStringList> rows;
    const QList<QtAnnotation *> items = m_items;
    bool lastSkipped = false;
    for (QtAnnotation *item : items) {
        const std::shared_ptr<Annotation> annotation = item->getAnnotation();
        const int type = annotation ? annotation->getType() : -1;
        lastSkipped = hasNoExportRow(type);
        if (lastSkipped)
            continue;
        if (!annotation) {
            // An item without an annotation keeps its place as an empty row.
            rows << QStringList();
            continue;
        }
        // Lengths take the unit factor once and areas twice, as a product of two lengths.
        rows << measurementFields(item, annotation->name(), SHAPE_TYPE(type),
                                  QString::number(annotation->length() * f, 'f', decimals),
                                  QString::number(annotation->area() * f * f, 'f', decimals),
                                  annotation->geometry());
    }
    // If the last item was left out, an empty row closes the table: a line followed by a text
    // gives the line's row and an empty one. A table with no rows stays empty.
    if (lastSkipped && !rows.isEmpty())
        rows << QStringList();
    return rows;
}

QString AnnotationManger::exportMeasurements() const
{
    return MeasureCsv::body(measurementTable());
}
