#pragma once

// A measuring tool of one type with its manager on a one-to-one 640 x 480
// view, and the helpers its tests share: mouse input to the tool, the drawing
// aids on the scene, items added as loaded, hover and one paint of the scene.

#include "annotation.h"
#include "annotationhosthooks.h"
#include "annotationmanger.h"
#include "annotationsettings.h"
#include "annotationtoolmanager.h"
#include "annotationtestsupport.h"
#include "qgraphicstextitemwithbackground.h"
#include "settingsmanager.h"

#include <QAction>

#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsView>
#include <QImage>
#include <QList>
#include <QPainter>

#include <memory>
#include <vector>

namespace AnnotationTest {

// Before each case: start values, no registry tools, no host hooks, the
// length unit and calibration scale given.
inline void resetMeasureState(int lengthUnit = 0, float scale = 1.0f)
{
    resetAnnotationSettings();
    AnnotationToolManager::instance().clear();
    AnnotationHostHooks::install({});
    ORVIK::GLOBAL::SettingsManager::instance()->length_unit = lengthUnit;
    ORVIK::GLOBAL::SettingsManager::instance()->scale = scale;
}

template <typename Tool, typename Item>
struct MeasureToolFixture
{
    explicit MeasureToolFixture(int shapeType) : type(shapeType)
    {
        showOneToOne(scene, view);
        manager = std::make_unique<AnnotationManger>();
        manager->init(&view);
        manager->setCurrentType(ORVIK::MEASURE::SHAPE_TYPE(shapeType));
        tool = std::make_unique<Tool>(manager.get(), ORVIK::MEASURE::SHAPE_TYPE(shapeType));
    }
    ~MeasureToolFixture()
    {
        tool.reset();
        manager.reset();
    }

    // Name, action text, tool tip, object name; "kept" when a second call
    // gives the same action.
    QStringList actionTexts() const
    {
        QAction *action = tool->getToolAction();
        return {tool->name(), action->text(), action->toolTip(), action->objectName(),
                action == tool->getToolAction() ? QStringLiteral("kept") : QStringLiteral("new")};
    }
    void click(QPoint pos, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        clickTool(*tool, pos, modifiers);
    }
    void move(QPoint pos, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        sendToTool(*tool, QEvent::MouseMove, pos, Qt::NoButton, modifiers);
    }
    // As Qt delivers one: press, release, double click, release.
    void doubleClick(QPoint pos)
    {
        click(pos);
        sendToTool(*tool, QEvent::MouseButtonDblClick, pos);
        sendToTool(*tool, QEvent::MouseButtonRelease, pos, Qt::NoButton);
    }
    // Of the annotation being drawn; -1 when none is.
    int points() const
    {
        QtAnnotation *generating = manager->generatingAnnotation();
        return generating ? generating->getAnnotation()->pointCount() : -1;
    }
    // Null when there is none.
    QString liveLabel() const
    {
        for (QGraphicsItem *item : scene.items())
            if (auto *label = dynamic_cast<QGraphicsTextItemWithBackground *>(item))
                return label->toPlainText();
        return QString();
    }
    // Top-level items of the class: the tool's drawing aids.
    template <typename T>
    QList<T *> aids() const
    {
        QList<T *> found;
        for (QGraphicsItem *item : scene.items())
            if (auto *t = dynamic_cast<T *>(item))
                if (!item->parentItem())
                    found << t;
        return found;
    }
    Item *add(int annotationType, const std::vector<QPointF> &coordinates)
    {
        auto annotation = std::make_shared<Annotation>();
        annotation->setType(annotationType);
        annotation->setCoordinates(coordinates);
        return qobject_cast<Item *>(manager->addAnnotation(annotation));
    }
    Item *committed() const
    {
        const QList<QtAnnotation *> items = manager->getItems();
        return items.isEmpty() ? nullptr : qobject_cast<Item *>(items.last());
    }
    void hover(QtAnnotation *item, QPointF at)
    {
        QGraphicsSceneHoverEvent event(QEvent::GraphicsSceneHoverMove);
        event.setScenePos(at);
        event.setPos(item->mapFromScene(at));
        scene.sendEvent(item, &event);
    }
    // Paints the whole scene once, as the view does.
    void render()
    {
        QImage image(640, 480, QImage::Format_ARGB32);
        QPainter painter(&image);
        scene.render(&painter, QRectF(0, 0, 640, 480), QRectF(0, 0, 640, 480));
    }

    int type;
    QGraphicsScene scene;
    QGraphicsView view;
    std::unique_ptr<AnnotationManger> manager;
    std::unique_ptr<Tool> tool;
};

} // namespace AnnotationTest
