#pragma once

#include <QColor>
#include <QImage>
#include <QObject>
#include <QPointF>
#include <QString>

#include <vector>

namespace ORVIK {
namespace GENERAL {
class KxData;
}
namespace UI {
class PictureViewer;
}

namespace GLOBAL {

// The relay between processing plug-ins that answer IPluginEvent and the user
// interface. Its slots and signals are connected by signature string in
// UIManager::LoadPlugins, so their spellings and argument types stay as they
// are.
//
// Threads: the relay lives on the GUI thread and every slot runs there.
// PreviewEvent and mergeEvent arrive blocking-queued from a worker, which
// waits until the slot returns: the frame and the tile record stay valid
// during the slot, and what the viewer keeps is copied.
//
// Ownership: a preview tile's frame and StitchTileInfo are the relay's and
// are deleted on every path (the viewer gets a deep-copied QImage). A merge
// status-2 frame is the host's: shown in the viewer, which then owns it, or
// deleted without a viewer. Frames of merge statuses 0 and 1 stay the
// plug-in's. An auto-save image is the relay's and is deleted.
class PluginProxyManager : public QObject
{
    Q_OBJECT

public:
    // Created on first use with that parent; later calls ignore it.
    static PluginProxyManager *instance(QObject *parent = nullptr);

    void EnableMerge(int enable);
    void EnableStitch(int enable);

    // A deep copy of frame as 8-bit RGB (RGB24 wrapped, other types through
    // ToRGB24); null for a null, empty or unconvertible frame.
    static QImage tileImage(const GENERAL::KxData *frame);
    // Frame colour of a tile type; mark says whether the tile moves the
    // viewer's running offset.
    static QColor tileColour(int type, bool *mark);
    // The auto-save target built from the cached settings (naming rule,
    // counter, prefix, gallery folder, format); advances the counter for rule
    // 1. Empty when the name is refused (a prefix with a separator or "..").
    // An existing file gets "(1)" (or the next free number) before the suffix.
    static QString autoSavePath();

signals:
    void EnableStitchThread(int enable);
    void CleanTab();
    void AddStitchImage();
    void SetStitchMode(bool bmanual);
    void ClosePluginViewer(ORVIK::UI::PictureViewer *pviewer);
    void TestError();
    void EnableMergeThread(int enable);
    void pluginFinished(bool finished);
    void sendFluoPoint(std::vector<QPointF> points);
    void sendIRXStatus(bool state);
    // Host wiring (UIManager connects these): a saved auto-save image to open
    // in a tab, with the gallery folder to show; the camera viewer to start
    // on a reopened camera before it plays.
    void imageAutoSaved(QString path, QString galleryFolder);
    void startCameraViewer(QString name);

public slots:
    void onAutoSaveEvent(QImage *img);
    void onCloseAutoExposeEvent();
    void onCloseAWBEvent();
    void onPreviewEvent(ORVIK::GENERAL::KxData *data, void *stitch_data, void *viewer);
    void onAddStitchImage();
    void onSetStitchMode(bool isManual);
    void onCloseCamera();
    void onReopenCamera(QString name);
    void onIRXStatusEvent(bool state);
    void onCurrentMirrorChanged(QString mirror);
    void onMergeEvent(ORVIK::GENERAL::KxData *data, int status, void *viewer);
    void on_sendFluoPoints();

private:
    explicit PluginProxyManager(QObject *parent);
    // The viewer pointer an event carries, when it is still a live viewer
    // (a stale pointer from a closed tab is ignored).
    static UI::PictureViewer *liveViewer(void *viewer);
};

} // namespace GLOBAL
} // namespace ORVIK
