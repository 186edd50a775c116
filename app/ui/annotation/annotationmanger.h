#pragma once

#include "shapetypes.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSet>

#include <functional>
#include <map>
#include <memory>

class Annotation;
class AnnotationGroup;
class AnnotationList;
class AnnotationService;
class AnnotationTool;
class AnnotationWidget;
class QAction;
class QGraphicsItem;
class QGraphicsView;
class QIcon;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
class QtAnnotation;
class QtAnnotationGroup;

namespace ORVIK {
namespace GENERAL {
class KxData;
}
}

// The annotations of one viewer tab: the model (an annotation service), one
// graphics item per annotation on the view's scene, and the panel's tree with
// one row per group and per annotation. The tree leads: selecting rows
// selects items, and the nesting of rows is the group membership written into
// the model. At most one item is being drawn (the generating item: on the
// scene, not yet in the tree, the lists or the model); a tool ends it with
// endGenerating.
//
// Rows keep their data under Qt::UserRole: column 0 the colour, column 1 the
// QtAnnotation* or QtAnnotationGroup*, column 2 the visibility. Drops land
// only on group rows.
//
// Removed items and groups leave every list at once and are deleted later.
// Items and groups are QObject children of the manager. GUI thread only.
class AnnotationManger : public QObject
{
    Q_OBJECT

public:
    // The frame the value table measures: a new copy owned by the caller,
    // null when the viewer shows none (PictureViewer::copyCurrentData).
    using FrameSource = std::function<ORVIK::GENERAL::KxData *()>;

    AnnotationManger();
    ~AnnotationManger() override;

    // Stores the view (not owned) and starts a fresh model.
    bool init(QGraphicsView *view);
    QGraphicsView *view() const;
    void setFrameSource(FrameSource source);
    // A new copy of the viewer's frame (owned by the caller); null without a
    // source or a frame.
    ORVIK::GENERAL::KxData *copyFrame() const;

    void setCurrentType(ORVIK::MEASURE::SHAPE_TYPE type);
    ORVIK::MEASURE::SHAPE_TYPE currentType() const;
    ORVIK::MEASURE::SHAPE_TYPE previousType() const;
    void cancelActiveTool();

    // Factory of a tool's first press: a new annotation with the point as its
    // first coordinate becomes the generating item. Nothing while one is
    // generating or when the type has no item class registered.
    void createQtAnnotation(float x, float y, ORVIK::MEASURE::SHAPE_TYPE type);
    QtAnnotation *generatingAnnotation() const;
    // The generating item's finished flag; true when there is none.
    bool activeItemFlag() const;
    // Commits (false) or discards (true) the generating item.
    void endGenerating(bool discard);
    bool keepToolAfterCommit() const;

    void selectTreeItem(QtAnnotation *item);
    void deselectTreeItem(QtAnnotation *item);
    void clearSelection();
    QSet<QtAnnotation *> selectedAnnotations() const;
    QList<QtAnnotation *> getItems() const;
    QtAnnotation *currentItem() const;
    void removeAnnotation(QtAnnotation *item);
    void removeAnnotationGroup(QtAnnotationGroup *group);
    void removeSelected();

    // After the model was filled by a load: groups, then annotations.
    void addLoadedAnnotation(const std::shared_ptr<Annotation> &annotation);
    // The tree row of the annotation's group, null for the top level.
    QTreeWidgetItem *groupRowOf(const std::shared_ptr<Annotation> &annotation) const;
    // A polyline item for a type without an item class, under parentRow
    // (null: the top level).
    QtAnnotation *addStandInItem(const std::shared_ptr<Annotation> &annotation,
                                 QTreeWidgetItem *parentRow);
    void buildFromModel();
    // Puts an annotation that is already complete into the model and on the
    // scene, with its registered item class or, when its type has none yet, a
    // plain polyline item. Null for an empty pointer.
    QtAnnotation *addAnnotation(const std::shared_ptr<Annotation> &annotation);

    void moveSelectionToGroup(QtAnnotationGroup *group);
    void moveSelectionToRoot();
    // Eye icons from the rows' values; members take their group's colour.
    void refreshTree();

    // The "Alt to label" tool tip on every item.
    void setLabelHint(bool on);
    bool labelHint() const;
    // The segmentation paint flag: set while a processing plug-in lets the
    // user draw regions; new free-line and irregular-polygon items show no
    // label while it is set.
    bool paintingFlag() const;
    void setPaintingFlag(bool on);

    // The annotation file JSON plus "Selected", the selected annotations' names.
    QString toJsonText() const;
    // The panel, for the layer dock.
    QWidget *layerWidget() const;
    AnnotationWidget *panel() const;
    QTreeWidget *tree() const;
    AnnotationService *service() const;
    std::shared_ptr<AnnotationList> annotationList() const;
    QList<QtAnnotationGroup *> groups() const;
    QTreeWidgetItem *rowOf(QtAnnotation *item) const;
    QTreeWidgetItem *rowOf(QtAnnotationGroup *group) const;
    QTreeWidgetItem *currentGroupItem() const;
    int annotationCounter() const;
    int groupCounter() const;

    // The context menu as the next request would show it, with the "change"
    // sub-menu (owned by the caller; null when nothing is selected) added.
    QMenu *contextMenu() const;
    std::unique_ptr<QMenu> prepareContextMenu();

    static QtAnnotation *annotationOfRow(const QTreeWidgetItem *row);
    static QtAnnotationGroup *groupOfRow(const QTreeWidgetItem *row);

signals:
    void annotaionMangerChanged();

public slots:
    void addAnnotationGroup();
    void onClearButtonPressed();
    void onOptionsButtonPressed();
    void onLoadButtonPressed(QString filePath);
    void onLoadButtonPressed();
    bool onSaveButtonPressed();
    void onItemNameChanged(QTreeWidgetItem *item, int column);
    void onCurrentItemChanged(QTreeWidgetItem *cur, QTreeWidgetItem *pre);
    void onTreeWidgetItemDoubleClicked(QTreeWidgetItem *item, int column);
    void onTreeWidgetSelectedItemsChanged();
    void onTreeWidgetItemClicked(QTreeWidgetItem *item, int column);
    void updateGeneratingAnnotationLabel(QtAnnotation *annotation);
    std::shared_ptr<AnnotationTool> getActivateTool();
    void setAWBAUXRect(QRect rect);
    void clear();
    void onCreateScaleItem(double length);
    void updateAnnotationData();

private slots:
    void resizeOnExpand();
    void updateAnnotationToolTip(QtAnnotation *annotation);
    void onCustomContextMenuRequested(QPoint pos);
    void onActDeleteTrigger();
    void onCurrentClickedItems(QList<QGraphicsItem *> itms);
    void updateAnnoVisable();

protected:
    bool eventFilter(QObject *object, QEvent *event) override;

private:
    void fillValueTable(QTreeWidgetItem *row);
    void fillRegionValues(const Annotation &annotation);
    void notifyChanged();
    // The item's row (detached, not selected) with its name, type text, swatch,
    // eye and data, inserted below parent or at the top level.
    QTreeWidgetItem *insertAnnotationRow(QtAnnotation *item, QTreeWidgetItem *parent,
                                         const QColor &color);
    QTreeWidgetItem *insertGroupRow(QtAnnotationGroup *group, QTreeWidgetItem *parent,
                                    const QColor &color);
    void setRowColor(QTreeWidgetItem *row, const QColor &color);
    void setRowVisible(QTreeWidgetItem *row, bool visible);
    void resizeColumns();
    int getTreeWidgetItemHeight(QTreeWidgetItem *row) const;
    QIcon visibilityIcon(bool visible) const;
    static void collectSubtree(QTreeWidgetItem *row, QList<QTreeWidgetItem *> &list);
    void expandAncestors(QTreeWidgetItem *row);
    // A deleted item (its scene died first) leaves every list and its row.
    void forgetItem(QObject *item);
    void addToScene(QtAnnotation *item, double z);
    // Rescales a scale bar's end from the saved to the current calibration.
    static void rescaleBar(QtAnnotation *item, double savedScale, double currentScale);
    bool pickColor(const QColor &initial, QColor *picked) const;
    // The item of a type-24 annotation from the factory, committed at once.
    void createScaleBar(const std::shared_ptr<Annotation> &annotation, float length);

    std::shared_ptr<AnnotationTool> m_activeTool;
    QTreeWidgetItem *m_currentGroupItem = nullptr;
    std::unique_ptr<AnnotationService> m_service;
    QtAnnotation *m_generatingItem = nullptr;
    QtAnnotation *m_currentItem = nullptr;
    QSet<QtAnnotation *> m_selectedItems;
    QList<QtAnnotation *> m_items;
    QMap<QtAnnotation *, QTreeWidgetItem *> m_treeItems;
    std::map<std::shared_ptr<AnnotationGroup>, QTreeWidgetItem *> m_groupItems;
    QList<QtAnnotationGroup *> m_groupObjects;
    AnnotationWidget *m_panel = nullptr;
    QTreeWidget *m_tree = nullptr;
    QEvent *m_dropInProgress = nullptr;
    QPointer<QGraphicsView> m_view;
    QMenu *m_contextMenu = nullptr;
    QAction *m_deleteAction = nullptr;
    QAction *m_addGroupAction = nullptr;
    QAction *m_optionAction = nullptr;
    QAction *m_saveAction = nullptr;
    QAction *m_loadAction = nullptr;
    QAction *m_clearAction = nullptr;
    int m_annotationCounter = 1;
    int m_groupCounter = 1;
    bool m_annotationsVisible = true;
    ORVIK::MEASURE::SHAPE_TYPE m_currentType = ORVIK::MEASURE::SHAPE_NONE;
    ORVIK::MEASURE::SHAPE_TYPE m_previousType = ORVIK::MEASURE::SHAPE_NONE;
    bool m_segmentationPaint = false;
    bool m_keepToolAfterCommit = true;

    bool m_labelHint = false;
    FrameSource m_frameSource;
    // While buildFromModel runs the change signal is held and sent once.
    int m_holdChanged = 0;
    bool m_changedHeld = false;
    int m_buildRowHeight = 0;
};
