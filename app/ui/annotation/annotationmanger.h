#pragma once

#include "measurestyle.h"
#include "shapetypes.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <vector>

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
struct AnnotationGeometry;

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

    // The service's annotation file object (scales 1, 1); empty without one.
    QJsonObject toJson() const;
    // The annotation file JSON plus "Selected", the selected annotations' names.
    QString toJsonText() const;

    // Adds the object's groups and annotations (points scaled by sx, sy) to
    // those shown, without asking or clearing; what was there stays in the
    // model. A failed load shows the warning and adds nothing. The result
    // of the load.
    bool loadFromFile(const QJsonObject &file, double sx, double sy);
    // Writes the annotation file; the model stays modified. A damaged file
    // that the save kept as ".bak" is told to the user.
    bool saveToFile(const QString &path, double sx, double sy);
    // True when nothing is unsaved, or the user saved or discarded it.
    bool maybeSave();

    // The measure style becomes the annotation style of every tab; this
    // tab's items, labels and value table follow at once. One change signal.
    void applyStyle(const MeasureStyle &style);
    // A temporary style while the scene is rendered into an image: every
    // item's line width and label size; with restore false each scale bar
    // is moved inside the view's scene rectangle (the offset kept in its data
    // under kRenderOffsetKey), with restore true moved back by it.
    void setItemStyle(int lineWidth, int fontSize, bool restore);
    static constexpr int kRenderOffsetKey = 259;

    // The export row of one annotation as CSV fields, in the header's column
    // order. Values are pixels converted to the current unit (lengths and
    // areas come formatted); the name is kept inert for spreadsheets. A row
    // that ends in a comma has an empty last field; a type without a row
    // gives no fields.
    static QStringList measurementFields(const QtAnnotation *item, const QString &name,
                                         ORVIK::MEASURE::SHAPE_TYPE type, const QString &length,
                                         const QString &area, const AnnotationGeometry &values);
    // The same as one CSV line (quoted where needed), no line end.
    static QString measurementRow(const QtAnnotation *item, const QString &name,
                                  ORVIK::MEASURE::SHAPE_TYPE type, const QString &length,
                                  const QString &area, const AnnotationGeometry &values);
    // The rows of every item in list order; text, picture, ruler and
    // text-arrow annotations have none. When the list's last item has none,
    // an empty row follows the others, so the text ends with a line end.
    QList<QStringList> measurementTable() const;
    // measurementTable as text: rows joined by CR LF.
    QString exportMeasurements() const;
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
    // Refills the value tables for what they show: the annotation last
    // filled in, else the one selected row; false when neither is there.
    bool refillValueTable();
    void fillRegionValues(const Annotation &annotation);
    void notifyChanged();
    void warnNotLoaded();
    // Rows and items for the given groups and annotations of the model.
    void buildRows(const std::vector<std::shared_ptr<AnnotationGroup>> &groups,
                   const std::vector<std::shared_ptr<Annotation>> &annotations);
    // The service's save, telling the user about a ".bak" copy it made.
    bool saveWithNotice(const QString &path, double sx, double sy);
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
    QPointer<QtAnnotation> m_tableItem; // the annotation the value tables show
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
