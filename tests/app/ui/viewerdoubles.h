/*
 * Replaces the viewer's decorations and host with simple objects whose public fields a test can
 * read or preset. ScopedViewerDoubles registers one factory and one host as the global instances;
 * the viewer then obtains its parts from that factory and sends its requests to that host. The
 * factory lists the region items, ruler items and dialogs it creates, while rulers, magnification
 * labels and magnifiers are only returned to the caller. Some fields keep just the last value,
 * others grow by one entry per call.
 */
#pragma once

#include "viewercalibrationdialog.h"
#include "viewerdecorationfactory.h"
#include "viewerhost.h"
#include "viewermagnificationlabel.h"
#include "viewermagnifier.h"
#include "viewerregionitem.h"
#include "viewerruler.h"
#include "viewerruleritem.h"

#include <QGraphicsView>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QStringList>

// Doubles of the viewer's decorations and of its host, for viewer tests.
// Install them with ScopedViewerDoubles; every call is recorded.

class FakeRegionItem : public ORVIK::UI::ViewerRegionItem
{
    Q_OBJECT

public:
    explicit FakeRegionItem(const QRectF &rect) : ViewerRegionItem(rect) {}
    void setCaption(const QString &caption) override { m_caption = caption; }
    void setColor(const QColor &color) override { m_color = color; }
    // Answers with whatever the test put in m_movable; nothing in this class changes it.
    bool isMovableMode() const override { return m_movable; }
    void onChangeGray(QVector<double>, QVector<double>, QVector<double>, QVector<double> gray, int,
                      int, double, bool roiEnable) override
    {
        // Adding up the gray histogram's bins gives the number of pixels counted: bins 2, 3 and 5
        // record 10, and an empty vector records 0. Both lists grow together, so equal indexes
        // belong to the same call.
        double n = 0;
        for (double v : gray)
            n += v;
        m_grayCounts.append(n);
        m_roiEnables.append(roiEnable);
    }

    QString m_caption = QStringLiteral("Auto Expose Area");
    QColor m_color = Qt::green;
    bool m_movable = false;
    QList<double> m_grayCounts; // pixels counted per statistics call
    QList<bool> m_roiEnables;
};

// A horizontal bar with fixed geometry. boundingRect() is computed from m_centre and m_length, so
// these should stay unchanged while the item is in a scene, which would not be told of the change.
class FakeRulerItem : public ORVIK::UI::ViewerRulerItem
{
    Q_OBJECT

public:
    FakeRulerItem(const QPointF &centre, double length) : m_centre(centre), m_length(length) {}
    void setBounds(const QRectF &bounds) override { m_bounds = bounds; }
    // The zero height marks the bar as purely horizontal.
    QSizeF lengthSize() const override { return QSizeF(m_length, 0); }
    bool isActive() const override { return false; }
    QRectF boundingRect() const override
    {
        // Centre (100, 50) and length 40 give a box from (80, 49), 40 wide and 2 high; paint()
        // draws along its top edge.
        return QRectF(m_centre.x() - m_length / 2, m_centre.y() - 1, m_length, 2);
    }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) override
    {
        painter->drawLine(boundingRect().topLeft(), boundingRect().topRight());
    }

    QPointF m_centre;
    double m_length;
    // Last bounds received; they do not limit the bar's geometry.
    QRectF m_bounds;
};

class FakeCalibrationDialog : public ORVIK::UI::ViewerCalibrationDialog
{
    Q_OBJECT

public:
    explicit FakeCalibrationDialog(QWidget *parent) : ViewerCalibrationDialog(parent) {}
    // A count rather than a flag, so that a repeated reset shows up.
    void resetInputs() override { ++m_resets; }
    void setPixelLength(double width, double height) override { m_lengths.append(QSizeF(width, height)); }

    int m_resets = 0;
    QList<QSizeF> m_lengths;
};

// Paints a solid red box of size 10 x point size.
class FakeMagnificationLabel : public ORVIK::UI::ViewerMagnificationLabel
{
    Q_OBJECT

public:
    explicit FakeMagnificationLabel(QWidget *parent) : ViewerMagnificationLabel(parent) {}
    double pointSize() const override { return m_point; }
    void setFontPointSize(double size) override { m_point = size; }
    // Wider than sizeHint(), so the two can be told apart: at 12 points this is 144 x 12 and the
    // hint 120 x 12. Fractions are cut off, so 7.55 points gives a height of 7.
    QSize placeholderSize() const override { return QSize(int(12 * m_point), int(m_point)); }
    QSize sizeHint() const override { return QSize(int(10 * m_point), int(m_point)); }
    void setMenuEnabled(bool enabled) override { m_menuEnabled = enabled; }

    double m_point = 12;
    bool m_menuEnabled = true;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // Fills whatever size the widget was given, which makes its exact extent visible in a
        // grabbed image.
        painter.fillRect(rect(), Qt::red);
    }
};

class FakeRuler : public ORVIK::UI::ViewerRuler
{
    Q_OBJECT

public:
    FakeRuler(QWidget *parent, QSize size) : ViewerRuler(parent) { resize(size); }
    void notifySize() override
    {
        // Counted before the signal, so a directly connected slot already sees the new total.
        ++m_notified;
        emit sizeChanged(size());
    }
    void setMarker(double sceneCoordinate) override { m_markers.append(sceneCoordinate); }
    int m_notified = 0;
    QList<double> m_markers;
};

// Keeps the last pixmap it was fed.
class FakeMagnifier : public ORVIK::UI::ViewerMagnifier
{
    Q_OBJECT

public:
    explicit FakeMagnifier(QWidget *parent) : ViewerMagnifier(parent)
    {
        // Plain widget flags keep the magnifier inside its parent instead of making it a separate
        // window.
        setWindowFlags(Qt::Widget);
        resize(200, 200);
    }
    void setPixmap(QPixmap *pmap) override
    {
        // A null pixmap still counts as a feed but leaves the previous image in place. The image
        // is converted here, so the caller's pointer is not kept.
        if (pmap)
            m_last = pmap->toImage();
        ++m_fed;
    }
    QImage m_last;
    int m_fed = 0;
};

class FakeDecorationFactory : public ORVIK::UI::ViewerDecorationFactory
{
public:
    ORVIK::UI::ViewerRegionItem *createRegionItem(const QRectF &rect) override
    {
        auto *item = new FakeRegionItem(rect);
        // The list holds the same pointer the caller receives and does not own it; use an entry
        // only while the item is alive. The ruler item and dialog lists work the same way.
        regions.append(item);
        return item;
    }
    ORVIK::UI::ViewerRulerItem *createRulerItem(const QPointF &centre, double length) override
    {
        auto *item = new FakeRulerItem(centre, length);
        rulers.append(item);
        return item;
    }
    ORVIK::UI::ViewerCalibrationDialog *createCalibrationDialog(QWidget *parent) override
    {
        auto *dialog = new FakeCalibrationDialog(parent);
        dialogs.append(dialog);
        return dialog;
    }
    ORVIK::UI::ViewerRuler *createHorizontalRuler(QGraphicsView *view) override
    {
        // The size is fixed, whatever the view's own size; the vertical ruler swaps the two
        // numbers.
        return new FakeRuler(view, QSize(300, 24));
    }
    ORVIK::UI::ViewerRuler *createVerticalRuler(QGraphicsView *view) override
    {
        return new FakeRuler(view, QSize(24, 300));
    }
    ORVIK::UI::ViewerMagnificationLabel *createMagnificationLabel(QWidget *parent) override
    {
        return new FakeMagnificationLabel(parent);
    }
    ORVIK::UI::ViewerMagnifier *createMagnifier(QWidget *parent) override
    {
        return new FakeMagnifier(parent);
    }

    QList<FakeRegionItem *> regions;
    QList<FakeRulerItem *> rulers;
    QList<FakeCalibrationDialog *> dialogs;
};

// Records every call as text ("fit2Window(true)") plus the images and rects.
class RecordingViewerHost : public ORVIK::UI::ViewerHost
{
public:
    // This query, isFullScreen() and imageMenuActions() answer from fields the test sets and add
    // nothing to m_calls.
    bool has3DRender() const override { return m_has3D; }
    // The log entry has only the name; the nth "render3D" entry goes with the nth image in
    // m_rendered. enterHDROI() pairs with m_hdRegions likewise.
    void render3D(const QImage &image) override { m_rendered.append(image); log("render3D"); }
    bool isFullScreen() const override { return m_fullScreen; }
    // Only logged: m_fullScreen stays as it is, so a test that needs the new state must set it
    // itself.
    void toggleFullScreen() override { log("toggleFullScreen"); }
    void exitFullScreen() override { log("exitFullScreen"); }
    void loadCameraConfig(const QString &file) override { log("loadCameraConfig(" + file + ")"); }
    QList<QAction *> imageMenuActions() const override { return m_imageActions; }
    void enterHDROI(const QRect &region) override { m_hdRegions.append(region); log("enterHDROI"); }
    void exitHDROI() override { log("exitHDROI"); }
    void fit2Window(bool fit) override { log(flag("fit2Window", fit)); }
    void showOriginalSize() override { log("showOriginalSize"); }
    void setShowCrossBar(bool show) override { log(flag("setShowCrossBar", show)); }
    void setShowGridLine(bool show) override { log(flag("setShowGridLine", show)); }
    void setShowMagnifier(bool show) override { log(flag("setShowMagnifier", show)); }
    void setShowRuler(bool show) override { log(flag("setShowRuler", show)); }
    void showRoi(bool show) override { log(flag("showRoi", show)); }
    // The manager passed in is neither used nor recorded, and no shape is removed.
    void removeSelectedShapesWithoutUndo(ORVIK::INTERFACES::IOverlayerManager *) override
    {
        log("removeSelectedShapesWithoutUndo");
    }
    void removeAllShapes(ORVIK::INTERFACES::IOverlayerManager *) override { log("removeAllShapes"); }

    // Builds entries such as "showRoi(false)", the exact text a test compares with m_calls.
    static QString flag(const char *name, bool on)
    {
        return QString::fromLatin1(name) + (on ? QStringLiteral("(true)") : QStringLiteral("(false)"));
    }
    void log(const QString &call) { m_calls.append(call); }

    bool m_has3D = false;
    bool m_fullScreen = false;
    QList<QAction *> m_imageActions;
    QStringList m_calls;
    QList<QImage> m_rendered;
    QList<QRect> m_hdRegions;
};

// Installs a fresh factory and host for one test and removes them after.
struct ScopedViewerDoubles
{
    // Registers the addresses of this object's own members, so it should be created before the
    // viewer under test and outlive it.
    ScopedViewerDoubles()
    {
        ORVIK::UI::ViewerDecorationFactory::setInstance(&factory);
        ORVIK::UI::ViewerHost::setInstance(&host);
    }
    ~ScopedViewerDoubles()
    {
        // A destructor body runs before the members are destroyed, so the global pointers are
        // cleared while factory and host still exist.
        ORVIK::UI::ViewerDecorationFactory::setInstance(nullptr);
        ORVIK::UI::ViewerHost::setInstance(nullptr);
    }
    // Copying is barred because a copy's destructor would clear the global instances while the
    // first object still relied on them.
    ScopedViewerDoubles(const ScopedViewerDoubles &) = delete;
    ScopedViewerDoubles &operator=(const ScopedViewerDoubles &) = delete;

    FakeDecorationFactory factory;
    RecordingViewerHost host;
};
