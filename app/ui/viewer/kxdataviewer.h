#pragma once

#include "measurestyle.h"
#include "annotationviewcontrols.h"
#include "colortransfer.h"

#include "measureproperty.h"

#include <QColor>
#include <QFuture>
#include <QGraphicsView>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QPixmap>
#include <QRect>
#include <QPoint>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QVector>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class AnnotationManger;
class CCrossItem;
class CGridLineItem;
class COrvikAlgorithmDllLite;
class QAction;
class QGraphicsPixmapItem;

namespace ORVIK {
namespace GENERAL {
class KxData;
}
namespace INTERFACES {
class IOverlayerManager;
}

namespace UI {

class CEDFPreviewItem;
class CImageItem;
class CStitchPixItem;
class KxdPlayThread;
class KxdPlayToolBar;
class ViewerCalibrationDialog;
class ViewerMagnificationLabel;
class ViewerMagnifier;
class ViewerRegionItem;
class ViewerRuler;
class ViewerRulerItem;

// The view of one frame, live or still: display pipeline, colour transfer
// tables, scene, zoom and pointer handling.
//
// Ownership: a still handed to setData belongs to the viewer until the next
// one replaces it (unless that one asks to keep it) or the viewer dies; a
// live frame (setLiveView) stays the camera plug-in's. The overlay and
// annotation managers are the tab's.
//
// Threads: setData and setDataInPlace run on any thread and hold frameMutex
// for the whole pass; everything else runs on the GUI thread. frameMutex is
// not recursive: the table builders lock it themselves and are called only
// while it is free. The playback thread calls setData too; the viewer
// deletes it (waiting for it) before anything else when it is destroyed.
//
// The region rectangles, the calibration ruler, the calibration dialog, the
// edge rulers, the objective label and the magnifier come from
// ViewerDecorationFactory; the main window side is reached through
// ViewerHost. Both may be missing: the viewer then does without the part.
class KxDataViewer : public QGraphicsView, public AnnotationViewControls
{
    Q_OBJECT

public:
    // One context menu entry: its text, and what choosing it runs (an
    // action of the main window's image menu instead carries the action).
    struct MenuEntry
    {
        QString text;
        std::function<void()> run;
        QAction *action = nullptr;
    };

    explicit KxDataViewer(QWidget *parent = nullptr);
    ~KxDataViewer() override;

    // --- display pipeline
    void setData(ORVIK::GENERAL::KxData *frame, bool sendToPlugins);
    // Plug-in results: adjusts an RGB24 frame's own pixels.
    void setDataInPlace(ORVIK::GENERAL::KxData *frame);
    // full: setData(frame, true). Otherwise the frame's buffer in its own
    // format goes to the image item without a copy, adjustment or signal; the
    // caller keeps the frame alive while it is shown.
    void ShowFrame(ORVIK::GENERAL::KxData *frame, bool full);
    void updateHistogram();
    void setFluoMergeImage(const QImage &image);
    void setMergeOverlayVisible(bool visible);
    void lockData();
    void unlockData();
    ORVIK::GENERAL::KxData *currentData() const;
    // currentData for a caller that holds lockData() (the mutex is not
    // recursive, so currentData would block there for good).
    ORVIK::GENERAL::KxData *lockedData() const;
    void setHistogramEnabled(bool enabled);
    bool isHistogramEnabled() const;
    void setLiveView(bool live);
    bool isLiveView() const;
    // The frame the last setData pass displayed: its adjusted copy or the
    // frame itself (what the live view hands the recorder). Not owned.
    ORVIK::GENERAL::KxData *displayedFrame() const;
    // A copy of the display image (shares its pixels), under frameMutex.
    QImage GetDisplayImage() const;
    CImageItem *imageItem() const;
    CImageItem *mergeOverlayItem() const;

    // --- colour transfer tables
    void BuildColorTables();
    void CheckAdjustments();
    static void AdjustHueSaturation(unsigned char &red, unsigned char &green, unsigned char &blue,
                                    int hue, int saturation);
    // 99 builds type 0 without emitting colorParaChanged.
    void setPseudoColor(int type);
    ColorTables levelTables() const;
    ColorTables plainTables() const;
    bool isAdjustActive() const;
    bool isPseudoColorActive() const;

    int hue() const;
    int saturation() const;
    int brightness() const;
    int contrast() const;
    int redScale() const;
    int greenScale() const;
    int blueScale() const;
    bool isInvert() const;
    bool isGrayScale() const;
    bool isFlip() const;
    bool isMirror() const;
    int bitDepth() const;
    int histogramChannel() const;
    void getLevels(int *left, int *right) const;
    double levelGamma() const;

    // --- scene, zoom and pointer
    void setOverlayerManager(ORVIK::INTERFACES::IOverlayerManager *manager);
    ORVIK::INTERFACES::IOverlayerManager *overlayerManager() const;
    void setAnnotationManager(AnnotationManger *manager);
    AnnotationManger *annotationManager() const;
    // 2 fit to window, 1 actual size, 0 free.
    void SetZoomMode(int mode);
    int zoomMode() const;
    double minScale() const;
    void SetPanning(bool start, QPoint point) override;
    void PanTo(QPoint point) override;
    bool isPanning() const override;
    void UpdateCursor() override;
    Q_INVOKABLE void setAnnotationTool(int type);
    void SetWindowsStyle(int style);
    bool isMovieMode() const;
    CGridLineItem *gridItem() const;
    CCrossItem *crossItem() const;

    // --- ROI, auto-exposure area, calibration ruler, images and copies
    void ShowRoi(bool show);
    // The ROI rectangle (scene units, integers) while it is shown, else empty.
    QList<QRect> ROIRects() const;
    bool isROIVisible() const;
    void UpdateAERect(bool show);
    // Normalised auto-exposure rectangle; empty before the area was shown.
    QRect aeRect() const;
    bool isHDROI() const;
    void StartCalibration(bool on);
    // The display image with the frame's capture data as text keys.
    QImage GetImageWithInfo() const;
    // The scene with its overlays at frame size; null without a frame.
    // Annotation lines and labels keep their on-screen size in the image and
    // scale bars are drawn inside it.
    QPixmap RenderToPixmap();
    // Applies the colour adjustments to image (made RGB888) and, with
    // withOverlay, draws the overlays (not the image item) over it.
    void RenderWithOverlay(QImage &image, bool withOverlay);
    // A copy of the current frame owned by the caller, null without one.
    // adjusted (while adjustments are active) gives the adjusted pixels: an
    // RGB24 or RGBA32 frame keeps its type, other types come as RGB24.
    ORVIK::GENERAL::KxData *copyCurrentData(bool adjusted) const;
    // Copies the display pixels into an RGB24 current frame of the display
    // image's size, row by row; false (nothing changed) otherwise.
    bool copyDisplayToData();
    ViewerRegionItem *roiItem() const;
    ViewerRegionItem *aeItem() const;
    ViewerRulerItem *rulerItem() const;
    ViewerCalibrationDialog *calibrationDialog() const;
    ViewerMagnificationLabel *magnificationLabel() const;
    // Shows or hides the magnification label; kept for a label made later.
    void setMagnificationVisible(bool visible);
    bool isMagnificationVisible() const { return m_magnificationVisible; }
    ViewerRuler *horizontalRuler() const;
    ViewerRuler *verticalRuler() const;
    QWidget *magnifier() const;

    // --- stitch and depth-of-field previews (GUI thread)
    // image: the tile (any format, converted to RGB888; a deep copy the
    // viewer owns); offset: its centre relative to the scene centre.
    void addStitchItem(QImage &image, QPointF offset, QColor colour, bool place);
    // Renders the mosaic into a new still and shows it (the show runs on a
    // pool task that the destructor waits for). Without placed tiles it only
    // removes the live tile.
    void finishStitch();
    void SetEDFPreview(const QPixmap &pixmap);
    void hideEDFPreview();
    CStitchPixItem *liveTile() const;
    QList<QGraphicsPixmapItem *> placedTiles() const;
    QRect mosaicBounds() const;
    CEDFPreviewItem *edfPreview() const;
    bool hasStitchLibrary() const;
    // Waits for the show that finishStitch started.
    void waitForStitchResult();

    // --- multi-page playback
    void LoadMultiFrameTiff(const QString &path);
    KxdPlayThread *playThread() const;
    KxdPlayToolBar *playToolBar() const;

    // --- commands
    // The context menu at pos (viewer coordinates): the ROI menu when a
    // shown ROI contains the point (edges included), else the general menu.
    QList<MenuEntry> contextMenuEntries(QPoint pos);
    void ShowCalibrationDialog(double pixelWidth, double pixelHeight);
    void SetMagnifier(bool show);

public slots:
    void on_SetDataNull();
    void onFrameChanged();
    void onColorParaChanged();

    void setHue(int val);
    void setSaturation(int val);
    void setBrightness(int b);
    void setContrast(int c);
    void setRGBScale(int r, int g, int b);
    void setGrayScale(bool set);
    void setInvert(bool set);
    void setHistogramRange(int l, int r, double histGamma);
    void setFlip(bool set);
    void setMirror(bool set);
    void setHistogramChannel(int channel);
    void setBitDepth(int bitDepth);
    // One-shot tone curve of the current frame; the channel is not used.
    void setColorTable(int channel, QVector<double> &red, QVector<double> &green,
                       QVector<double> &blue);

    void ZoomActualSizeAt(QPointF point);
    void setCenterImgVis(bool vis);
    void on_Setobjenble(bool enable);
    void onGridLineChanged(int val);
    // The grid step from the record's grid size (image pixels).
    void applyMeasureStyle(const GENERAL::MeasureProperty &style);
    void onSceneRectChanged(const QRectF &rect);
    void SetMovieMode(bool set);
    void Update();
    // The overlay manager's region reset; the viewer keeps its regions.
    void OnResetROI();

    void OnContextMenu(QPoint pos);
    void OnCopyROI();
    void OnSaveROI();
    void OnHDROI();
    void OnExitHDROI();
    void OnRemoveSelectedShape();
    void OnRemoveAllShape();
    void On3DRender();
    void OnRoi3DRender();
    void OnAddCalibration();
    void OnLoadCameraconfig();
    void OnFullScreen();
    void OnRule(bool show);
    void OnPreFrame();
    void OnNextFrame();
    void OnPlayFrame();
    void OnStopFrame();
    void OnExportbatchframes();
    void OnFit2Window();
    void OnCross(bool show);
    void OnGrid(bool show);
    void OnROI(bool show);

signals:
    void updataHistogram(QVector<double> red, QVector<double> green, QVector<double> blue,
                         QVector<double> gray, int left, int right, double gamma,
                         bool roiEnable = false);
    void updataROIHistogram(QVector<double> red, QVector<double> green, QVector<double> blue,
                            QVector<double> gray, int left, int right, double gamma,
                            bool roiEnable = false);
    void updataHistlight(QString name);
    void frameChanged();
    void colorParaChanged();
    void signal_FranmeChanged_toFluo(QImage showdata);
    void signal_fluoMerge();
    void active();
    void fieldOfViewChanged(QRectF rect);
    // Text typed for the overlay's selected shapes (nothing types it yet).
    void NotifyInputText(QString text);
    void siganl_send_objchanged(QString name);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void placeBesideRuler(QWidget *dialog);
    struct OwnedFrame;
    struct Histograms
    {
        QVector<double> channel[4]; // red, green, blue, gray
    };

    // Counts the four whole-frame histograms of a pass's sources: red, green
    // and blue on histogramCopy and gray on displayCopy when both exist, all
    // four on the frame otherwise. Caller holds m_frameMutex.
    void countHistograms(ORVIK::GENERAL::KxData *frame, Histograms *out, bool setLevels);
    // Makes displayCopy match the frame's size; a replaced copy goes to
    // m_discardedCopy. Caller holds m_frameMutex.
    void prepareDisplayCopy(const ORVIK::GENERAL::KxData &frame, bool copyConstructOnly);
    // A display image of the size and format that no one else holds any more,
    // else a new one. Live views reuse their images instead of allocating a
    // frame-sized image per pass. Caller holds m_frameMutex.
    QImage takeSpareImage(int width, int height, QImage::Format format);
    void assertNotInPluginDelivery(const char *where) const;
    void storeInt(int *field, int value);
    void storeFloat(float *field, int value);
    void storeBool(bool *field, bool value);
    void recomputeMinScale();
    void scrollBy(QPoint delta);
    QRectF visibleSceneRect() const;

    void createDecorations();
    void placeMagnificationLabel();
    void feedMagnifier();
    QRectF centredQuarter() const;
    // Four histograms inside rect (clipped to the frame) on displayCopy when
    // both copies exist, else on frame. Caller holds m_frameMutex.
    void countRegionHistograms(ORVIK::GENERAL::KxData *frame, const QRect &rect, Histograms *out);
    // The visible ROI's rectangle for a histogram pass (empty list: none). The
    // item is the GUI thread's: other threads get the rectangle as the GUI
    // thread last saw it (refreshed with every shown frame).
    QList<QRect> roiForPass();
    void onRoiMoved(QRectF rect);
    // The display image cut to rect (clipped), under m_frameMutex.
    QImage cutDisplayImage(const QRect &rect) const;
    // Draws the objective label into painter at the bottom-right of a
    // width x height image; scaleBase is the label width its font scales by.
    // The layer manager's shapes into a picture at frame size.
    void paintMeasurementOverlay(QPainter &painter);
    void stampMagnification(QPainter &painter, int width, int height, bool byPlaceholder);
    void placePlayBar();
    void onExportFinished(int written, QStringList failures);
    void refreshEdfPreview();
    void growSceneForTile(const QRectF &tileRect, int w, int h);

    // Frames and copies, guarded by m_frameMutex.
    mutable QMutex m_frameMutex;
    std::atomic<Qt::HANDLE> m_pluginDeliveryThread{nullptr}; // set during SendFrameToPlugins
    ORVIK::GENERAL::KxData *m_currentFrame = nullptr;
    ORVIK::GENERAL::KxData *m_displayedFrame = nullptr; // last pass's source
    std::shared_ptr<OwnedFrame> m_currentOwner; // set while the viewer owns m_currentFrame
    std::vector<std::shared_ptr<OwnedFrame>> m_retained; // stills shown before a live stream
    std::shared_ptr<ORVIK::GENERAL::KxData> m_displayCopy;
    std::unique_ptr<ORVIK::GENERAL::KxData> m_histogramCopy;
    std::shared_ptr<ORVIK::GENERAL::KxData> m_discardedCopy;
    QImage m_displayImage;
    std::vector<QImage> m_spareImages; // live views: images the item may still hold
    QVector<double> m_histogram[4];
    QList<QRect> m_roiSeen; // ROIRects() as last read on the GUI thread; m_frameMutex

    // Display state and tables, guarded by m_frameMutex.
    bool m_histogramEnabled = true;
    bool m_liveView = false;
    int m_frameCounter = 0;
    ColorParameters m_params;
    bool m_flip = false;
    bool m_mirror = false;
    int m_bitDepth = 8;
    bool m_adjustActive = false;
    IdentityFlags m_identity;
    ColorTables m_levelTables;
    ColorTables m_plainTables;
    ColorTables m_pseudoTables;

    // Scene, GUI thread.
    QGraphicsScene *m_scene = nullptr;
    CImageItem *m_imageItem = nullptr;
    CImageItem *m_mergeItem = nullptr;
    CGridLineItem *m_gridItem = nullptr;
    CCrossItem *m_crossItem = nullptr;
    int m_zoomMode = 2;
    double m_minScale = 0.1;
    bool m_panning = false;
    QPoint m_lastPanPoint;
    QPoint m_magnifierPoint;
    bool m_movieMode = false;
    bool m_objectiveLabelEnabled = true;
    bool m_stitchMergeEnabled = true;
    QPointer<ORVIK::INTERFACES::IOverlayerManager> m_overlayerManager;
    QPointer<AnnotationManger> m_annotationManager;

    // ROI, calibration and decorations, GUI thread; the items belong to the
    // scene, the widgets to the viewer.
    ViewerRegionItem *m_roiItem = nullptr;
    ViewerRegionItem *m_aeItem = nullptr;
    ViewerRulerItem *m_rulerItem = nullptr;
    QPointer<ViewerCalibrationDialog> m_calibrationDialog;
    QPointer<ViewerRuler> m_horizontalRuler;
    QPointer<ViewerRuler> m_verticalRuler;
    QPointer<ViewerMagnificationLabel> m_magnificationLabel;
    bool m_magnificationVisible = false;
    QPointer<ViewerMagnifier> m_magnifier;
    bool m_hdRoiMode = false;
    QRectF m_hdRoiRect; // the full-frame ROI while in HD-ROI mode

    // Playback.
    std::unique_ptr<KxdPlayThread> m_playThread;
    KxdPlayToolBar *m_playBar = nullptr;

    // Stitching, GUI thread.
    CStitchPixItem *m_liveTile = nullptr;
    QList<QGraphicsPixmapItem *> m_placedTiles;
    QRect m_mosaicBounds;
    std::unique_ptr<COrvikAlgorithmDllLite> m_stitchLibrary;
    bool m_stitchLibraryTried = false;
    CEDFPreviewItem *m_edfPreview = nullptr;
    QFuture<void> m_stitchResult; // the unwaited show of finishStitch
};

} // namespace UI
} // namespace ORVIK
