#pragma once

#include "shapetypes.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>

class Annotation;
class AnnotationService;
class AnnotationTool;
class QGraphicsView;
class QTreeWidget;
class QWidget;
class QtAnnotation;

// The annotation controller of one viewer: its annotations, their items on
// the viewer's scene, the type of the next annotation and the tool drawing
// it. GUI thread.
class AnnotationManger : public QObject
{
    Q_OBJECT

public:
    AnnotationManger();
    ~AnnotationManger() override;

    // Stores the view (not owned) and starts a fresh annotation store.
    void init(QGraphicsView *view);
    QGraphicsView *view() const;

    // The registry's tool of the current type, else its tool of type 0, else
    // empty; also kept as the active tool.
    std::shared_ptr<AnnotationTool> getActivateTool();
    // Cancels the active tool's drawing; 0 also clears the selection.
    void setCurrentType(ORVIK::MEASURE::SHAPE_TYPE type);
    ORVIK::MEASURE::SHAPE_TYPE currentType() const;
    void cancelActiveTool();

    // The "Alt to label" hint on every item.
    void setLabelHint(bool on);
    bool labelHint() const;
    void refreshTree();
    // True while no annotation is being drawn.
    bool activeItemFlag() const;
    void clearSelection();

    // Set while a processing plug-in lets the user draw regions.
    bool paintingFlag() const;
    void setPaintingFlag(bool on);

    // Adds an item for the annotation to the view's scene.
    QtAnnotation *addAnnotation(const std::shared_ptr<Annotation> &annotation);
    // Items in the manager's order.
    QList<QtAnnotation *> getItems() const;
    // Removes the item from the scene and the list and deletes it later.
    void removeAnnotation(QtAnnotation *item);
    void updateAnnotationData();

    // The annotation file JSON plus "Selected", the selected annotations' names.
    QString toJsonText() const;
    QWidget *layerWidget() const;

public slots:
    void clear();

signals:
    void annotaionMangerChanged();

private:
    QPointer<QGraphicsView> m_view;
    std::unique_ptr<AnnotationService> m_service;
    std::unique_ptr<QTreeWidget> m_tree;
    // Guarded: a scene that dies first deletes its items.
    QList<QPointer<QtAnnotation>> m_items;
    std::shared_ptr<AnnotationTool> m_activeTool;
    ORVIK::MEASURE::SHAPE_TYPE m_currentType = ORVIK::MEASURE::SHAPE_NONE;
    ORVIK::MEASURE::SHAPE_TYPE m_previousType = ORVIK::MEASURE::SHAPE_NONE;
    bool m_labelHint = false;
    bool m_painting = false;
};
