#pragma once

// Shared by the annotation tests: a paint device that records what a painter
// draws, and a plain item registered under the real type numbers.

#include "annotation.h"
#include "annotationhosthooks.h"
#include "annotationitemfactory.h"
#include "annotationmanger.h"
#include "annotationsettings.h"
#include "annotationtool.h"
#include "annotationtoolmanager.h"
#include "qgraphicstextitemwithbackground.h"
#include "qtannotation.h"
#include "recordingpaintdevice.h"
#include "settingsmanager.h"

#include <QFrame>
#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsView>
#include <QLineF>
#include <QMouseEvent>
#include <QList>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPen>
#include <QPolygonF>
#include <QRectF>
#include <QStyleOptionGraphicsItem>
#include <QVector>

#include <climits>
#include <memory>
#include <vector>

namespace AnnotationTest {

using TvTest::paintItem;
using TvTest::RecordingDevice;
using TvTest::RecordingEngine;

// A plain item: its points' box, the label "plain" at the first point, and the
// common label and handles; counts the hook and its change signals.
class PlainItem : public QtAnnotation
{
public:
    PlainItem(std::shared_ptr<Annotation> annotation, AnnotationManger *manager)
        : QtAnnotation(std::move(annotation), manager, 1.0f)
    {
    }

    QRectF boundingRect() const override
    {
        if (!m_annotation)
            return QRectF();
        QPolygonF polygon;
        for (const QPointF &p : m_annotation->getCoordinates())
            polygon << mapFromScene(p);
        return polygon.boundingRect().adjusted(-5, -5, 5, 5);
    }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
               QWidget *widget) override
    {
        updateZoom(painter);
        setLabelText(labelOverride.isNull() ? QStringLiteral("plain") : labelOverride);
        QtAnnotation::paint(painter, option, widget);
    }
    void geometryHook() override { ++hooks; }

    using QtAnnotation::setLabelPos;
    int hooks = 0;
    QString labelOverride;
    // Steps of the registration run on each new item.
    QString stepTag;
};

// Types the factory table knows, 24 (the real scale bar) excepted.
inline QList<int> plainTypes()
{
    QList<int> types;
    for (int t = 0; t <= 40; ++t)
        if (t != 24 && AnnotationItemFactory::traits(t))
            types << t;
    return types;
}

inline void registerPlainItems()
{
    for (int t : plainTypes())
        AnnotationItemFactory::instance().registerItem(
            t,
            [](const std::shared_ptr<Annotation> &a, AnnotationManger *m) {
                return new PlainItem(a, m);
            },
            [t](QtAnnotation *item) {
                static_cast<PlainItem *>(item)->stepTag = QStringLiteral("steps %1").arg(t);
            });
}

inline void unregisterPlainItems()
{
    for (int t : plainTypes())
        AnnotationItemFactory::instance().unregisterItem(t);
}

// A 640 x 480 view showing its 640 x 480 scene one to one.
inline void showOneToOne(QGraphicsScene &scene, QGraphicsView &view)
{
    scene.setSceneRect(0, 0, 640, 480);
    view.setScene(&scene);
    view.setFrameShape(QFrame::NoFrame);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.resize(640, 480);
    view.show();
}

// Where every case starts: the annotation settings' start values, an empty
// tool registry, lengths in pixels without calibration.
inline void resetAnnotationState()
{
    resetAnnotationSettings();
    AnnotationToolManager::instance().clear();
    ORVIK::GLOBAL::SettingsManager::instance()->length_unit = 0;
    ORVIK::GLOBAL::SettingsManager::instance()->scale = 1.0f;
}

// A manager on a view of a 640 x 480 scene (not shown).
struct ManagerOnView
{
    ManagerOnView()
    {
        scene.setSceneRect(0, 0, 640, 480);
        view.setScene(&scene);
        manager.init(&view);
    }
    QGraphicsScene scene;
    QGraphicsView view;
    AnnotationManger manager;
};

// A complete annotation of the type and points, put in by the manager.
inline QtAnnotation *addShape(AnnotationManger &manager, int type,
                              const std::vector<QPointF> &points, const QString &name)
{
    auto annotation = std::make_shared<Annotation>();
    annotation->setType(type);
    annotation->setName(name);
    annotation->setCoordinates(points);
    return manager.addAnnotation(annotation);
}

// Hands a mouse event at a view position to the tool's handler of its type.
inline void sendToTool(AnnotationTool &tool, QEvent::Type type, QPoint pos,
                       Qt::MouseButtons buttons = Qt::LeftButton,
                       Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(pos), button, buttons, modifiers);
    switch (type) {
    case QEvent::MouseButtonPress: tool.mousePressEvent(&event); break;
    case QEvent::MouseMove: tool.mouseMoveEvent(&event); break;
    case QEvent::MouseButtonRelease: tool.mouseReleaseEvent(&event); break;
    default: tool.mouseDoubleClickEvent(&event); break;
    }
}

// A click: press, then release.
inline void clickTool(AnnotationTool &tool, QPoint pos,
                      Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    sendToTool(tool, QEvent::MouseButtonPress, pos, Qt::LeftButton, modifiers);
    sendToTool(tool, QEvent::MouseButtonRelease, pos, Qt::NoButton, modifiers);
}

// The second click of a double click: the double-click event, then the
// release.
inline void doubleClickTool(AnnotationTool &tool, QPoint pos)
{
    sendToTool(tool, QEvent::MouseButtonDblClick, pos);
    sendToTool(tool, QEvent::MouseButtonRelease, pos, Qt::NoButton);
}

// Start values of everything a tool test reads: annotation style, an empty
// registry, no host hooks, lengths in pixels without calibration.
inline void resetToolTestState()
{
    resetAnnotationSettings();
    AnnotationToolManager::instance().clear();
    AnnotationHostHooks::install({});
    ORVIK::GLOBAL::SettingsManager::instance()->length_unit = 0;
    ORVIK::GLOBAL::SettingsManager::instance()->scale = 1.0f;
}

// One tool of class Tool drawing on a manager of a one-to-one view.
template <typename Tool>
struct ToolFixture
{
    explicit ToolFixture(int type)
    {
        showOneToOne(scene, view);
        manager = std::make_unique<AnnotationManger>();
        manager->init(&view);
        tool = std::make_unique<Tool>(manager.get(), ORVIK::MEASURE::SHAPE_TYPE(type));
    }
    ~ToolFixture()
    {
        tool.reset();
        manager.reset();
    }

    void press(QPoint pos) { clickTool(*tool, pos); }
    void move(QPoint pos) { sendToTool(*tool, QEvent::MouseMove, pos, Qt::NoButton); }
    void doubleClick(QPoint pos) { doubleClickTool(*tool, pos); }
    // Top-level scene items of a class: the tool's drawing aids.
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
    // The live label's text; empty without one.
    QString liveLabel() const
    {
        const auto labels = aids<QGraphicsTextItemWithBackground>();
        return labels.isEmpty() ? QString() : labels[0]->toPlainText();
    }
    // An annotation put into the manager complete, its item finished.
    template <typename Item>
    Item *add(int type, const std::vector<QPointF> &points)
    {
        auto annotation = std::make_shared<Annotation>();
        annotation->setType(type);
        annotation->setCoordinates(points);
        auto *item = qobject_cast<Item *>(manager->addAnnotation(annotation));
        if (item)
            item->finish();
        return item;
    }
    // The coordinates of the last item kept; empty when none is.
    std::vector<QPointF> kept() const
    {
        if (manager->getItems().isEmpty())
            return {};
        return manager->getItems().last()->getAnnotation()->getCoordinates();
    }
    // A hover move over the item at a scene point; the view's cursor after it.
    Qt::CursorShape hoverAt(QtAnnotation *item, QPointF at)
    {
        QGraphicsSceneHoverEvent hover(QEvent::GraphicsSceneHoverMove);
        hover.setScenePos(at);
        hover.setPos(item->mapFromScene(at));
        scene.sendEvent(item, &hover);
        return view.viewport()->cursor().shape();
    }

    QGraphicsScene scene;
    QGraphicsView view;
    std::unique_ptr<AnnotationManger> manager;
    std::unique_ptr<Tool> tool;
};

} // namespace AnnotationTest
