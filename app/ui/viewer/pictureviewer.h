#pragma once

#include "measurestyle.h"
#include "measureproperty.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QMetaType>
#include <QPixmap>
#include <QRect>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QVector>
#include <QWidget>

#include <memory>
#include <vector>

class AnnotationManger;
class Ui_PictureViewer;

namespace ORVIK {
namespace GENERAL {
class KxData;
}
namespace INTERFACES {
class IOverlayerManager;
}
namespace MEASURE {
class OverlayerManager;
}

namespace UI {

class KxDataViewer;

// One tab of the viewer area: a KxDataViewer with its overlay and annotation
// managers, which the tab owns. Relays the view's signals and gives the
// main window, the panels and the plug-in hosts one object per tab. Several
// slots and signals are connected by their signature strings, so their
// spellings and argument types stay as they are. GUI thread, except setData.
class PictureViewer : public QWidget
{
    Q_OBJECT

public:
    // Adopts overlayerManager (deleted with the tab) when one is given, else
    // makes its own layer manager.
    explicit PictureViewer(QWidget *parent = nullptr,
                           ORVIK::INTERFACES::IOverlayerManager *overlayerManager = nullptr);
    ~PictureViewer() override;

    virtual QString filePath() const;
    void setFilePath(const QString &path);
    KxDataViewer *view() const;
    ORVIK::INTERFACES::IOverlayerManager *overlayerManager() const;
    // The overlay as a layer manager; null when the tab holds another kind.
    ORVIK::MEASURE::OverlayerManager *layerManager() const;
    AnnotationManger *annotationManager() const;

    // Shows a frame and returns once the view has rebuilt its display image:
    // on the GUI thread through a pool task that is waited for, on any other
    // thread directly.
    void setData(ORVIK::GENERAL::KxData *data, bool flag);
    // Reads "gen" of an image parameter file; false, nothing changed, for a
    // missing, empty, unreadable or non-object file or an empty "gen". A
    // "measurescale" that is missing, not a number, not finite or not above 0
    // means no calibration: the scale becomes -1.0, names stay, false.
    bool LoadImageParameter(const QString &path);
    void AddStitchItem(QImage image, QPointF position, QColor colour, bool add);
    QPointF stitchOffset() const;
    QPointF lastTilePosition() const;
    // Points of every free-line annotation, in item order.
    std::vector<std::vector<QPointF>> getAnnotationPoints() const;
    // Adjustments of other's view through this view's setters; levels gamma 1.0.
    void copyAdjustmentsFrom(PictureViewer *other);
    void SetMovieMode(bool flag);
    bool isMovieMode() const;
    void setAnnotationScale(float scale);
    float annotationScale() const;
    void SetSceneRect(const QRectF &rect);

    void setBrightness(int value);
    void setContrast(int value);
    void setHue(int value);
    void setSaturation(int value);
    void setRGBScale(int r, int g, int b);
    void setGrayScale(bool set);
    void setInvert(bool set);
    void setMirror(bool set);
    void setFlip(bool set);
    void setHistogramRange(int left, int right, double gamma);
    void setHistogramChannel(int channel);
    void setColorTable(int channel, QVector<double> &red, QVector<double> &green,
                       QVector<double> &blue);
    void setCenterImgVis(bool vis);
    int brightness() const;
    int contrast() const;
    int hue() const;
    int saturation() const;
    int redScale() const;
    int greenScale() const;
    int blueScale() const;
    bool isGrayScale() const;
    bool isInvert() const;
    bool isMirror() const;
    bool isFlip() const;
    float measureScale() const;
    void setMeasureScale(float scale);
    QString objectiveName() const;
    void setObjectiveName(const QString &name);
    QString zoomLensName() const;
    void setZoomLensName(const QString &name);
    void onColorParaChanged();
    void setpcolor(int type);
    void setHistogramEnabled(bool enabled);
    void setLiveView(bool live);
    void setMagnificationVisible(bool visible);
    // The measure display record: the annotations take its style, the grid
    // its grid size.
    void applyMeasureStyle(const GENERAL::MeasureProperty &style);
    void SetZoomMode(int mode);
    void SetZoomModeTimesTwo(bool fit);
    void SetWindowsStyle(int style);
    void ShowFrame(ORVIK::GENERAL::KxData *frame, bool full);
    // Makes the type the view's annotation tool; the tool's name.
    QString setAnnotationTool(int type);
    void updateHistogram();
    ORVIK::GENERAL::KxData *currentData() const;
    // The current frame while the caller holds lockData().
    ORVIK::GENERAL::KxData *lockedData() const;
    QImage GetDisplayImage() const;
    void lockData();
    void unlockData();
    QWidget *layerWidget() const;

    // ROI, calibration, rendered images and copies (the view's).
    void ShowRoi(bool show);
    void StartCalibration(bool on);
    QList<QRect> ROIRects() const;
    bool isROIVisible() const;
    QRect aeRect() const;
    bool isHDROI() const;
    QImage GetImageWithInfo() const;
    QPixmap RenderToPixmap();
    void RenderWithOverlay(QImage &image, bool withOverlay);
    ORVIK::GENERAL::KxData *copyCurrentData(bool adjusted) const;
    bool copyDisplayToData();
    void SetMagnifier(bool show);
    void OnExitHDROI();
    void OnAddCalibration();
    void OnRule(bool show);
    void LoadMultiFrameTiff(const QString &path);
    void SetEDFPreview(const QPixmap &pixmap);
    void hideEDFPreview();
    void finishStitch();
    // Steps back or forward in the measurement overlay's shape history.
    void Undo();
    void Redo();
    // Removes the overlay's selected shapes (recorded for undo).
    void ResetShapeSelection();
    void CancelShapeCreation();
    // The white-balance region: the overlay's rectangle and the annotation
    // region tool (26) while shown.
    void ShowAWBRect(bool show);
    // The auto-exposure region: drawn while region is not 0.
    void ShowAERect(int region);

signals:
    void OverlayerChanged(QString json);
    void SetShapeType2Select();
    void imageHistogrameChanged(QVector<double> red, QVector<double> green, QVector<double> blue,
                                QVector<double> gray, int left, int right, double gamma,
                                bool roiEnabel = false);
    void signal_send_points(std::vector<std::vector<QPointF>> points);
    void sigal_pointMoveToCenter(QPointF point);
    void siganl_sendFChangedtoFluo(QImage showdata);
    void send_objchanged(QString name);
    void signal_send_Setobjenble(bool enable);
    void send_signal_fluoMerge();
    void imageHistlightChanged(QString name);

public slots:
    void NotifyOverlayerChanged();
    void ShapeCreated();
    void RefreshRender();
    void updataHistogram(QVector<double> red, QVector<double> green, QVector<double> blue,
                         QVector<double> gray, int left, int right, double gamma, bool roiEnable);
    void updataHistogram(QVector<double> red, QVector<double> green, QVector<double> blue,
                         QVector<double> gray, int left, int right, double gamma);
    void OnViewActive();
    void OnShowMagnification(bool bshow);
    void on_display_image(ORVIK::GENERAL::KxData *data);
    void on_display_image_fluo(ORVIK::GENERAL::KxData *data);
    void on_paint();
    void on_ManualSeg_paint();
    void on_stop_paint();
    void on_getAllanno();
    void on_deleteAllanno();
    void on_deletSelectAnno(qreal area);
    void on_FranmeChanged_toFluo(QImage showdata);
    void on_Setobjenble(bool enable);
    void updataHistlight(QString name);
    void on_clearViewData();

private:
    void selectPaintTool(bool painting, int type);

    QString m_filePath;
    ORVIK::INTERFACES::IOverlayerManager *m_overlayerManager = nullptr;
    AnnotationManger *m_annotationManager = nullptr;
    std::unique_ptr<Ui_PictureViewer> m_ui;
    KxDataViewer *m_view = nullptr;
    bool m_movieMode = true;
    float m_measureScale = 1.0f;
    float m_annotationScale = 1.0f;
    QString m_objectiveName;
    QPointF m_stitchOffset;
    QPointF m_lastTilePosition;
    QString m_zoomLensName;
};

} // namespace UI
} // namespace ORVIK

Q_DECLARE_METATYPE(std::vector<std::vector<QPointF>>)
