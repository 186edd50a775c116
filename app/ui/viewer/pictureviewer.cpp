/*
 * Wraps one KxDataViewer together with its overlay manager and annotation manager, and gives the
 * rest of the program a single widget to talk to. Most calls go straight to the view, and the
 * view's signals are sent on as signals of this class. Shape commands go to the overlay manager,
 * and painting and styles go to the annotation manager and the view. Calibration scales, lens
 * names and stitching positions are kept here. Frames may arrive on any thread: setData and
 * on_display_image check for the GUI thread and hand the work to the pool when they are on it.
 */
#include "pictureviewer.h"

#include "annotation.h"
#include "annotationmanger.h"
#include "annotationtool.h"
#include "ioverlayermanager.h"
#include "kxdata.h"
#include "kxdataviewer.h"
#include "measurestyle.h"
#include "overlayermanager.h"
#include "qtannotation.h"
#include "settingsmanager.h"
#include "ui_pictureviewer.h"
#include "uimanager.h"

#include <QCoreApplication>
#include <QFile>
#include <QGraphicsScene>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace ORVIK {
namespace UI {

using GENERAL::KxData;
using GLOBAL::SettingsManager;

namespace {

// Without an application object the answer is false, so callers then take the direct path.
bool onGuiThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Gives one point list for each annotation of the type, in the order of the manager's items. Items
// without an annotation are skipped, and a null manager gives an empty result.
std::vector<std::vector<QPointF>> pointsOfType(const AnnotationManger *manager, int type)
{
    std::vector<std::vector<QPointF>> points;
    if (!manager)
        return points;
    for (QtAnnotation *item : manager->getItems()) {
        const std::shared_ptr<Annotation> annotation = item->getAnnotation();
        if (annotation && annotation->getType() == type)
            points.push_back(annotation->getCoordinates());
    }
    return points;
}

} // namespace

PictureViewer::PictureViewer(QWidget *parent, INTERFACES::IOverlayerManager *overlayerManager)
    : QWidget(parent), m_ui(new Ui_PictureViewer)
{
    // Qt can only queue a signal argument across threads if its type is registered, and
    // signal_send_points carries this one.
    qRegisterMetaType<std::vector<std::vector<QPointF>>>("std::vector<std::vector<QPointF>>");
    m_ui->setupUi(this);
    m_view = m_ui->main_view;
    // The settings are read once, at construction. Later changes reach this viewer only through
    // its setters or LoadImageParameter.
    const std::shared_ptr<SettingsManager> settings = SettingsManager::instance();
    m_measureScale = settings->scale;
    m_annotationScale = settings->objective;
    m_objectiveName = settings->objective_name;
    m_zoomLensName = settings->zoomLensName;

    if (overlayerManager) {
        // A manager passed in now belongs to this viewer, whose destructor deletes it. The caller
        // must neither delete it nor share it with a second viewer.
        m_overlayerManager = overlayerManager;
        // SetViewer belongs to the concrete class, so another implementation of the interface is
        // used without being given the view.
        if (MEASURE::OverlayerManager *layers = layerManager())
            layers->SetViewer(m_view);
    } else {
        m_overlayerManager = new MEASURE::OverlayerManager(m_view);
    }
    m_view->setOverlayerManager(m_overlayerManager);

    if (m_overlayerManager) {
        connect(m_overlayerManager, &INTERFACES::IOverlayerManager::Update, m_view,
                &KxDataViewer::Update);
        connect(m_overlayerManager, &INTERFACES::IOverlayerManager::ShapeCreated, this,
                &PictureViewer::ShapeCreated);
        connect(m_overlayerManager, &INTERFACES::IOverlayerManager::NotifyLayerChange, this,
                &PictureViewer::NotifyOverlayerChanged);
    }
    // updataHistogram has two overloads, so the cast names the one with the ROI flag that matches
    // the view's signal.
    connect(m_view, &KxDataViewer::updataHistogram, this,
            qOverload<QVector<double>, QVector<double>, QVector<double>, QVector<double>, int,
                      int, double, bool>(&PictureViewer::updataHistogram));
    connect(m_view, &KxDataViewer::updataHistlight, this, &PictureViewer::updataHistlight);
    connect(m_view, &KxDataViewer::active, this, &PictureViewer::OnViewActive);
    connect(m_view, &KxDataViewer::signal_FranmeChanged_toFluo, this,
            &PictureViewer::on_FranmeChanged_toFluo);
    connect(this, &PictureViewer::sigal_pointMoveToCenter, m_view,
            &KxDataViewer::ZoomActualSizeAt);
    connect(m_view, &KxDataViewer::siganl_send_objchanged, this,
            [this](QString name) { emit send_objchanged(name); });
    connect(this, &PictureViewer::signal_send_Setobjenble, m_view, &KxDataViewer::on_Setobjenble);

    m_view->setHistogramEnabled(true);
    m_filePath = QString();

    // Created without a parent, so it lives until the destructor deletes it.
    m_annotationManager = new AnnotationManger;
    m_view->setAnnotationManager(m_annotationManager);
    m_annotationManager->init(m_view);
    // The value table measures the frame as displayed.
    m_annotationManager->setFrameSource([this] { return copyCurrentData(true); });
    connect(m_annotationManager, &AnnotationManger::annotaionMangerChanged, this,
            &PictureViewer::NotifyOverlayerChanged);
    m_view->SetMagnifier(settings->show_magnifying);

    // Runs on the thread that emits (a pool thread during a display pass).
    connect(
        m_view, &KxDataViewer::signal_fluoMerge, m_view,
        [this]() { emit send_signal_fluoMerge(); }, Qt::DirectConnection);
}

PictureViewer::~PictureViewer()
{
    // Both managers were given m_view, so they are deleted here, while that child widget still
    // exists. QWidget's own destructor removes the children afterwards.
    delete m_annotationManager;
    m_annotationManager = nullptr;
    delete m_overlayerManager;
    m_overlayerManager = nullptr;
}

QString PictureViewer::filePath() const
{
    return m_filePath;
}

void PictureViewer::setFilePath(const QString &path)
{
    m_filePath = path;
}

KxDataViewer *PictureViewer::view() const
{
    return m_view;
}

INTERFACES::IOverlayerManager *PictureViewer::overlayerManager() const
{
    return m_overlayerManager;
}

AnnotationManger *PictureViewer::annotationManager() const
{
    return m_annotationManager;
}

// A call on the GUI thread is handed to the global pool and waited for, while a call on any other
// thread goes to the view directly. In both cases the view has finished its setData when this
// returns.
void PictureViewer::setData(KxData *data, bool flag)
{
    if (onGuiThread()) {
        KxDataViewer *view = m_view;
        // The GUI thread is held in waitForFinished and handles no events meanwhile. Nothing under
        // the view's setData may therefore make a blocking queued call to the GUI thread, or both
        // would wait for ever.
        QtConcurrent::run(QThreadPool::globalInstance(), [view, data, flag]() {
            view->setData(data, flag);
        }).waitForFinished();
        return;
    }
    m_view->setData(data, flag);
}

// Reads the calibration from the gen object of a JSON file. With gen holding measurescale 0.5, the
// scale becomes 0.5 and the two names are taken from objectname and lensname, empty if absent. A
// missing, empty or malformed file, or one without gen, returns false and changes nothing; a bad
// scale also returns false but resets the stored scale to -1. The names change only on success.
bool PictureViewer::LoadImageParameter(const QString &path)
{
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    file.close();
    if (bytes.isEmpty())
        return false;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonObject gen = document.object().value(QStringLiteral("gen")).toObject();
    if (gen.isEmpty())
        return false;
    const QJsonValue scale = gen.value(QStringLiteral("measurescale"));
    // A missing scale, or one written as a string, becomes 0 and fails the next test.
    const float value = scale.isDouble() ? float(scale.toDouble()) : 0.0f;
    // Written as a negated comparison so that NaN, which is not greater than anything, is refused
    // along with 0 and negative values.
    if (!(value > 0.0f) || !std::isfinite(value)) {
        // A scale that could only divide by zero or loop the ruler later is
        // read as no calibration.
        m_measureScale = -1.0f;
        return false;
    }
    m_measureScale = value;
    m_objectiveName = gen.value(QStringLiteral("objectname")).toString();
    m_zoomLensName = gen.value(QStringLiteral("lensname")).toString();
    return true;
}

// Places a tile for stitching. With add set, position is a step from the previous added tile and
// moves the running offset. Without it, the offset stays put and position is only measured from
// it. From a fresh start, adding (100, 0) and then (0, 50) places tiles at (100, 0) and (100, 50);
// a tile not added at (10, 0) then lands at (110, 50), and the next added step still starts from
// (100, 50).
void PictureViewer::AddStitchItem(QImage image, QPointF position, QColor colour, bool add)
{
    QPointF at;
    if (add) {
        m_stitchOffset += position;
        at = m_stitchOffset;
    } else if (position == QPointF(0, 0)) {
        // A zero position without add means the same place as the last tile, whether that one was
        // added or not.
        at = m_lastTilePosition;
    } else {
        at = m_stitchOffset + position;
    }
    m_lastTilePosition = at;
    m_view->addStitchItem(image, at, colour, add);
}

QPointF PictureViewer::stitchOffset() const
{
    return m_stitchOffset;
}

QPointF PictureViewer::lastTilePosition() const
{
    return m_lastTilePosition;
}

// Collects the free lines, the shape that on_ManualSeg_paint draws. The polygons drawn after
// on_paint are sent by on_getAllanno instead.
std::vector<std::vector<QPointF>> PictureViewer::getAnnotationPoints() const
{
    return pointsOfType(m_annotationManager, MEASURE::SHAPE_FREE_LINE);
}

// Carries the picture settings over through the view's setters, one by one. A null viewer or this
// viewer itself is ignored. Pseudo colour and colour tables are not part of the copy, so a new
// adjustment has to be added here by hand to be carried over.
void PictureViewer::copyAdjustmentsFrom(PictureViewer *other)
{
    if (!other || other == this)
        return;
    const KxDataViewer *source = other->view();
    m_view->setRGBScale(source->redScale(), source->greenScale(), source->blueScale());
    m_view->setBrightness(source->brightness());
    m_view->setContrast(source->contrast());
    m_view->setHue(source->hue());
    m_view->setSaturation(source->saturation());
    m_view->setGrayScale(source->isGrayScale());
    m_view->setMirror(source->isMirror());
    m_view->setFlip(source->isFlip());
    m_view->setInvert(source->isInvert());
    m_view->setBitDepth(source->bitDepth());
    int left = 0, right = 255;
    source->getLevels(&left, &right);
    // The levels come from the source, while gamma is set to 1.0 and not copied.
    m_view->setHistogramRange(left, right, 1.0);
}

void PictureViewer::SetMovieMode(bool flag)
{
    m_movieMode = flag;
    // The view's flag has the opposite sense: movie mode on here passes false to the view.
    m_view->SetMovieMode(!flag);
}

bool PictureViewer::isMovieMode() const
{
    return m_movieMode;
}

void PictureViewer::setAnnotationScale(float scale)
{
    // Stored before the update, so that anything reading annotationScale during it gets the new
    // value.
    m_annotationScale = scale;
    if (m_annotationManager)
        m_annotationManager->updateAnnotationData();
}

float PictureViewer::annotationScale() const
{
    return m_annotationScale;
}

void PictureViewer::SetSceneRect(const QRectF &rect)
{
    // The rectangle is set before the zoom mode, so that a zoom worked out from the scene uses the
    // new size.
    m_view->scene()->setSceneRect(rect);
    m_view->SetZoomMode(2);
}

void PictureViewer::setBrightness(int value) { m_view->setBrightness(value); }
void PictureViewer::setContrast(int value) { m_view->setContrast(value); }
void PictureViewer::setHue(int value) { m_view->setHue(value); }
void PictureViewer::setSaturation(int value) { m_view->setSaturation(value); }
void PictureViewer::setRGBScale(int r, int g, int b) { m_view->setRGBScale(r, g, b); }
void PictureViewer::setGrayScale(bool set) { m_view->setGrayScale(set); }
void PictureViewer::setInvert(bool set) { m_view->setInvert(set); }
void PictureViewer::setMirror(bool set) { m_view->setMirror(set); }
void PictureViewer::setFlip(bool set) { m_view->setFlip(set); }

void PictureViewer::setHistogramRange(int left, int right, double gamma)
{
    m_view->setHistogramRange(left, right, gamma);
}

void PictureViewer::setHistogramChannel(int channel) { m_view->setHistogramChannel(channel); }

void PictureViewer::setColorTable(int channel, QVector<double> &red, QVector<double> &green,
                                  QVector<double> &blue)
{
    m_view->setColorTable(channel, red, green, blue);
}

void PictureViewer::setCenterImgVis(bool vis) { m_view->setCenterImgVis(vis); }
int PictureViewer::brightness() const { return m_view->brightness(); }
int PictureViewer::contrast() const { return m_view->contrast(); }
int PictureViewer::hue() const { return m_view->hue(); }
int PictureViewer::saturation() const { return m_view->saturation(); }
int PictureViewer::redScale() const { return m_view->redScale(); }
int PictureViewer::greenScale() const { return m_view->greenScale(); }
int PictureViewer::blueScale() const { return m_view->blueScale(); }
bool PictureViewer::isGrayScale() const { return m_view->isGrayScale(); }
bool PictureViewer::isInvert() const { return m_view->isInvert(); }
bool PictureViewer::isMirror() const { return m_view->isMirror(); }
bool PictureViewer::isFlip() const { return m_view->isFlip(); }
float PictureViewer::measureScale() const { return m_measureScale; }
// Changes only the number held here. Unlike setAnnotationScale, it does not ask the annotations to
// update.
void PictureViewer::setMeasureScale(float scale) { m_measureScale = scale; }
QString PictureViewer::objectiveName() const { return m_objectiveName; }
void PictureViewer::setObjectiveName(const QString &name) { m_objectiveName = name; }
QString PictureViewer::zoomLensName() const { return m_zoomLensName; }
void PictureViewer::setZoomLensName(const QString &name) { m_zoomLensName = name; }
void PictureViewer::onColorParaChanged() { m_view->onColorParaChanged(); }
void PictureViewer::setpcolor(int type) { m_view->setPseudoColor(type); }
void PictureViewer::setHistogramEnabled(bool enabled) { m_view->setHistogramEnabled(enabled); }
void PictureViewer::setLiveView(bool live) { m_view->setLiveView(live); }
void PictureViewer::setMagnificationVisible(bool visible) { m_view->setMagnificationVisible(visible); }
void PictureViewer::SetZoomMode(int mode) { m_view->SetZoomMode(mode); }
// Turns the fit flag into the view's mode numbers, 2 for true and 0 for false. SetSceneRect and
// on_display_image use the same 2.
void PictureViewer::SetZoomModeTimesTwo(bool fit) { m_view->SetZoomMode(fit ? 2 : 0); }
void PictureViewer::SetWindowsStyle(int style) { m_view->SetWindowsStyle(style); }
void PictureViewer::ShowFrame(KxData *frame, bool full) { m_view->ShowFrame(frame, full); }

// The view switches the tool first, so the name returned is that of the tool active after the
// switch. It is empty when there is no manager or no active tool.
QString PictureViewer::setAnnotationTool(int type)
{
    m_view->setAnnotationTool(type);
    if (!m_annotationManager)
        return QString();
    const std::shared_ptr<AnnotationTool> tool = m_annotationManager->getActivateTool();
    return tool ? tool->name() : QString();
}

void PictureViewer::updateHistogram() { m_view->updateHistogram(); }
KxData *PictureViewer::currentData() const { return m_view->currentData(); }
KxData *PictureViewer::lockedData() const { return m_view->lockedData(); }
QImage PictureViewer::GetDisplayImage() const { return m_view->GetDisplayImage(); }
void PictureViewer::lockData() { m_view->lockData(); }
void PictureViewer::unlockData() { m_view->unlockData(); }

void PictureViewer::ShowRoi(bool show) { m_view->ShowRoi(show); }

void PictureViewer::StartCalibration(bool on)
{
    m_view->StartCalibration(on);
    m_view->viewport()->update();
}

QList<QRect> PictureViewer::ROIRects() const { return m_view->ROIRects(); }
bool PictureViewer::isROIVisible() const { return m_view->isROIVisible(); }
QRect PictureViewer::aeRect() const { return m_view->aeRect(); }
bool PictureViewer::isHDROI() const { return m_view->isHDROI(); }
QImage PictureViewer::GetImageWithInfo() const { return m_view->GetImageWithInfo(); }
QPixmap PictureViewer::RenderToPixmap() { return m_view->RenderToPixmap(); }
void PictureViewer::RenderWithOverlay(QImage &image, bool withOverlay) { m_view->RenderWithOverlay(image, withOverlay); }
KxData *PictureViewer::copyCurrentData(bool adjusted) const { return m_view->copyCurrentData(adjusted); }
bool PictureViewer::copyDisplayToData() { return m_view->copyDisplayToData(); }
void PictureViewer::SetMagnifier(bool show) { m_view->SetMagnifier(show); }
void PictureViewer::OnExitHDROI() { m_view->OnExitHDROI(); }
void PictureViewer::OnAddCalibration() { m_view->OnAddCalibration(); }
void PictureViewer::OnRule(bool show) { m_view->OnRule(show); }
void PictureViewer::LoadMultiFrameTiff(const QString &path) { m_view->LoadMultiFrameTiff(path); }
void PictureViewer::SetEDFPreview(const QPixmap &pixmap) { m_view->SetEDFPreview(pixmap); }
void PictureViewer::hideEDFPreview() { m_view->hideEDFPreview(); }
void PictureViewer::finishStitch() { m_view->finishStitch(); }

// Gives null when the manager is some other implementation of the interface. Undo, Redo and the
// other shape commands test for that and then do nothing, so callers need no check of their own.
MEASURE::OverlayerManager *PictureViewer::layerManager() const
{
    return qobject_cast<MEASURE::OverlayerManager *>(m_overlayerManager);
}

void PictureViewer::Undo()
{
    if (MEASURE::OverlayerManager *layers = layerManager())
        layers->Undo();
}

void PictureViewer::Redo()
{
    if (MEASURE::OverlayerManager *layers = layerManager())
        layers->Redo();
}

void PictureViewer::ResetShapeSelection()
{
    if (MEASURE::OverlayerManager *layers = layerManager())
        layers->RemoveSelectedShapes();
}

void PictureViewer::CancelShapeCreation()
{
    if (MEASURE::OverlayerManager *layers = layerManager())
        layers->CancelCreation();
}

void PictureViewer::ShowAWBRect(bool show)
{
    const QRect area = m_view->rect();
    // The middle of the view in its own coordinates: 800 x 600 gives (400, 300), and odd sizes
    // round down.
    const QPoint centre(area.x() + area.width() / 2, area.y() + area.height() / 2);
    if (MEASURE::OverlayerManager *layers = layerManager())
        layers->ShowAWBRect(show, centre);
    // Showing the rectangle also makes the region rectangle the current shape type, and hiding it
    // goes back to none.
    if (m_annotationManager)
        m_annotationManager->setCurrentType(show ? MEASURE::SHAPE_REGION_RECT : MEASURE::SHAPE_NONE);
    RefreshRender();
}

// Any region other than 0 counts as on. The overlay manager and the view each get the flag, and
// both must agree, so change them together.
void PictureViewer::ShowAERect(int region)
{
    if (MEASURE::OverlayerManager *layers = layerManager())
        layers->SetAutoExposeRegionMode(region != 0);
    m_view->UpdateAERect(region != 0);
    RefreshRender();
}

void PictureViewer::OnShowMagnification(bool bshow)
{
    if (MEASURE::OverlayerManager *layers = layerManager())
        layers->ShowMagnification(bshow);
}

QWidget *PictureViewer::layerWidget() const
{
    return m_annotationManager ? m_annotationManager->layerWidget() : nullptr;
}

void PictureViewer::applyMeasureStyle(const GENERAL::MeasureProperty &style)
{
    // The style goes to both the annotation manager and the view, so that neither keeps the old
    // one.
    if (m_annotationManager)
        m_annotationManager->applyStyle(style);
    m_view->applyMeasureStyle(style);
}

// Runs for changes in the overlay manager and in the annotation manager alike, but the text holds
// the annotation manager's state only. The whole set is written out again on each change, and the
// text is empty without a manager.
void PictureViewer::NotifyOverlayerChanged()
{
    emit OverlayerChanged(m_annotationManager ? m_annotationManager->toJsonText() : QString());
}

void PictureViewer::ShapeCreated()
{
    emit SetShapeType2Select();
}

void PictureViewer::RefreshRender()
{
    // repaint draws before it returns, where update, used elsewhere here, only asks for a later
    // paint. Like other painting, it belongs on the GUI thread.
    m_view->viewport()->repaint();
}

void PictureViewer::updataHistogram(QVector<double> red, QVector<double> green,
                                    QVector<double> blue, QVector<double> gray, int left,
                                    int right, double gamma, bool roiEnable)
{
    emit imageHistogrameChanged(red, green, blue, gray, left, right, gamma, roiEnable);
}

void PictureViewer::updataHistogram(QVector<double> red, QVector<double> green,
                                    QVector<double> blue, QVector<double> gray, int left,
                                    int right, double gamma)
{
    // This overload has no ROI flag to pass on, so it reports the histogram as not limited to a
    // region.
    emit imageHistogrameChanged(red, green, blue, gray, left, right, gamma, false);
}

void PictureViewer::OnViewActive()
{
    GLOBAL::UIManager::instance()->UpdateViewerActions(this);
}

// Shows a frame with the scene sized to it, so a 1920 x 1080 frame gives a scene of (0, 0, 1920,
// 1080). A null frame leaves the present picture alone.
void PictureViewer::on_display_image(KxData *data)
{
    if (!data)
        return;
    m_view->scene()->setSceneRect(0, 0, data->m_width, data->m_height);
    m_view->SetZoomMode(2);
    if (onGuiThread()) {
        KxDataViewer *view = m_view;
        // On the GUI thread the frame goes through setDataInPlace rather than setData. The lambda
        // holds only the raw pointer, so the wait also ensures the view is done with the call
        // before the caller goes on.
        QtConcurrent::run(QThreadPool::globalInstance(), [view, data]() {
            view->setDataInPlace(data);
        }).waitForFinished();
    } else {
        m_view->setData(data, true);
    }
    m_view->viewport()->update();
}

// Sorts fluorescence frames by light type. Type 10 is turned into an image and shown as the merge
// overlay without replacing the view's data, while other types become the view's data. Pseudo
// colour is set before the choice, so it applies to both. Unlike setData, this calls the view on
// whatever thread it runs on.
void PictureViewer::on_display_image_fluo(ORVIK::GENERAL::KxData *data)
{
    if (!data)
        return;
    m_view->scene()->setSceneRect(0, 0, data->m_width, data->m_height);
    m_view->setPseudoColor(99);
    if (data->m_lightType == 10) {
        // The merge image is read by the frame's own type.
        m_view->setFluoMergeImage(data->ToQImage(true));
        m_view->setMergeOverlayVisible(true);
    } else {
        // A frame marked not visible hides the overlay. A visible one leaves the overlay as it
        // was, so an overlay already showing stays on.
        if (!data->m_fluoVisible)
            m_view->setMergeOverlayVisible(false);
        m_view->setData(data, true);
    }
    m_view->viewport()->update();
}

// Every painting slot below goes through here, which keeps the manager's painting flag and the
// view's tool in step. Setting just one would leave a tool active without painting, or the
// reverse.
void PictureViewer::selectPaintTool(bool painting, int type)
{
    if (m_annotationManager)
        m_annotationManager->setPaintingFlag(painting);
    m_view->setAnnotationTool(type);
}

void PictureViewer::on_paint()
{
    selectPaintTool(true, MEASURE::SHAPE_POLYGON_17);
}

void PictureViewer::on_ManualSeg_paint()
{
    selectPaintTool(true, MEASURE::SHAPE_FREE_LINE);
}

void PictureViewer::on_stop_paint()
{
    selectPaintTool(false, MEASURE::SHAPE_NONE);
}

// Ends painting, then sends the points of the polygons drawn after on_paint. With no annotations
// no signal is sent, but if there are only shapes of other types the signal goes out with an empty
// list.
void PictureViewer::on_getAllanno()
{
    selectPaintTool(false, MEASURE::SHAPE_NONE);
    if (!m_annotationManager || m_annotationManager->getItems().isEmpty())
        return;
    emit signal_send_points(pointsOfType(m_annotationManager, MEASURE::SHAPE_POLYGON_17));
}

void PictureViewer::on_deleteAllanno()
{
    selectPaintTool(false, MEASURE::SHAPE_NONE);
    if (!m_annotationManager)
        return;
    // Items are removed during the walk, so the loop depends on getItems giving a list that the
    // removals do not change. All types go, not just polygons.
    for (QtAnnotation *item : m_annotationManager->getItems())
        m_annotationManager->removeAnnotation(item);
}

// Removes polygons by area, since the area is all the caller passes. For 120.3 it removes polygons
// of 120.0 and 120.7 but keeps one of 121.0. If several lie within 0.5, all of them go.
void PictureViewer::on_deletSelectAnno(qreal area)
{
    if (!m_annotationManager)
        return;
    for (QtAnnotation *item : m_annotationManager->getItems()) {
        const std::shared_ptr<Annotation> annotation = item->getAnnotation();
        if (annotation && annotation->getType() == MEASURE::SHAPE_POLYGON_17
            && std::fabs(annotation->area() - area) < 0.5)
            m_annotationManager->removeAnnotation(item);
    }
}

void PictureViewer::on_FranmeChanged_toFluo(QImage showdata)
{
    emit siganl_sendFChangedtoFluo(showdata);
}

void PictureViewer::on_Setobjenble(bool enable)
{
    // The constructor connects this signal to the view, so the call reaches m_view as well as
    // outside receivers.
    emit signal_send_Setobjenble(enable);
}

void PictureViewer::updataHistlight(QString name)
{
    emit imageHistlightChanged(name);
}

void PictureViewer::on_clearViewData()
{
    m_view->on_SetDataNull();
}

} // namespace UI
} // namespace ORVIK
