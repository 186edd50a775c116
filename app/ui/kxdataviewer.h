#pragma once

#include "colortransfer.h"

#include <QGraphicsView>
#include <QImage>
#include <QMutex>
#include <QPoint>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QVector>

#include <atomic>
#include <memory>
#include <vector>

class AnnotationManger;
class CCrossItem;
class CGridLineItem;

namespace ORVIK {
namespace GENERAL {
class KxData;
}
namespace INTERFACES {
class IOverlayerManager;
}

namespace UI {

class CImageItem;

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
// while it is free.
class KxDataViewer : public QGraphicsView
{
    Q_OBJECT

public:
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
    void setHistogramEnabled(bool enabled);
    bool isHistogramEnabled() const;
    void setLiveView(bool live);
    bool isLiveView() const;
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
    void SetPanning(bool start, QPoint point);
    void PanTo(QPoint point);
    bool isPanning() const;
    void UpdateCursor();
    void setAnnotationTool(int type);
    void SetWindowsStyle(int style);
    bool isMovieMode() const;
    CGridLineItem *gridItem() const;
    CCrossItem *crossItem() const;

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
    void onSceneRectChanged(const QRectF &rect);
    void SetMovieMode(bool set);
    void Update();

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
    struct OwnedFrame;
    struct Histograms;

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

    // Frames and copies, guarded by m_frameMutex.
    mutable QMutex m_frameMutex;
    std::atomic<Qt::HANDLE> m_pluginDeliveryThread{nullptr}; // set during SendFrameToPlugins
    ORVIK::GENERAL::KxData *m_currentFrame = nullptr;
    std::shared_ptr<OwnedFrame> m_currentOwner; // set while the viewer owns m_currentFrame
    std::vector<std::shared_ptr<OwnedFrame>> m_retained; // stills shown before a live stream
    std::shared_ptr<ORVIK::GENERAL::KxData> m_displayCopy;
    std::unique_ptr<ORVIK::GENERAL::KxData> m_histogramCopy;
    std::shared_ptr<ORVIK::GENERAL::KxData> m_discardedCopy;
    QImage m_displayImage;
    std::vector<QImage> m_spareImages; // live views: images the item may still hold
    QVector<double> m_histogram[4];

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
};

} // namespace UI
} // namespace ORVIK
