/*
 * Declares the plug-in object through which the host reaches both kinds of stitching. Frames
 * arrive by InputData, and a slot for one frame, with its mutex, condition and flag, is shared
 * with the stitching thread. The three atomic flags carry requests between threads outside that
 * slot. Many interface calls are answered inline with fixed values, so the behaviour lies in the
 * remaining methods, the slots and the two objects behind m_static and m_thread.
 */
#pragma once

#include "ibackend.h"
#include "ipluginevent.h"
#include "iui.h"

#include <QImage>
#include <QMutex>
#include <QObject>
#include <QWaitCondition>

#include <atomic>

class QTimer;

namespace ORVIK {
namespace GENERAL {
class KxData;
}

namespace PLUGIN {

class AutoStitchThread;
class StaticImageStitchDlg;

// Stitching: live stitching while the stage moves, and stitching of image
// files (the static widget).
class Tilemerge : public QObject,
                  public ORVIK::INTERFACES::IBackEnd,
                  public ORVIK::INTERFACES::IUI,
                  public ORVIK::INTERFACES::IPluginEvent
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QGenericPluginFactoryInterface" FILE "tilemerge.json")
    Q_INTERFACES(ORVIK::INTERFACES::IBackEnd ORVIK::INTERFACES::IUI ORVIK::INTERFACES::IPluginEvent)

public:
    Tilemerge();
    ~Tilemerge() override;

    // IBackEnd
    QString GetName() override;
    bool NeedPluginViewer() override { return false; }
    void InputData(int channel, GENERAL::KxData *frame) override;
    bool InputCapture(GENERAL::KxData *) override { return false; }
    bool MousePressEvent(INTERFACES::IOverlayerManager *, int, int) override { return true; }
    bool MouseMoveEvent(INTERFACES::IOverlayerManager *, int, int) override { return true; }
    bool MouseReleaseEvent(INTERFACES::IOverlayerManager *, int, int) override { return true; }
    void SetOverlayerManager(INTERFACES::IOverlayerManager *) override {}
    void OnOverlayerChanged(QString) override {}
    int Reserved10() override { return 0; }
    QWidget *GetToolBarWidget() override { return nullptr; }
    QMap<QString, QWidget *> GetParameters() override { return {}; }
    int Reserved13() override { return 0; }
    QVector<INTERFACES::PluginMenuEntry> GetMenuEntries() override;
    // Only the pointer is kept; GetViewer returns null until a viewer has been set.
    void SetViewer(UI::PictureViewer *viewer) override { m_viewer = viewer; }
    UI::PictureViewer *GetViewer() override { return m_viewer; }

    // IUI
    void SetWindowStyle(int style) override;
    QString GetTitle() override { return GetName(); }

    // Shared with the stitching thread.
    QMutex m_frameMutex;                     // guards the frame slot and m_frameFilled
    // A wait gives up the mutex while asleep, and a wake-up alone proves nothing about the slot,
    // so m_frameFilled must be checked again under m_frameMutex.
    QWaitCondition m_frameCondition;
    GENERAL::KxData *m_frameSlot = nullptr;  // the latest frame the thread asked for, owned
    bool m_frameFilled = false;              // the slot holds a frame not yet taken
    // Atomic, so these flags can be read without m_frameMutex. Setting one does not wake a thread
    // asleep on m_frameCondition; that needs a wake call as well.
    std::atomic<bool> m_stopRequest{false};
    std::atomic<bool> m_cancelRequest{false};
    std::atomic<bool> m_exiting{false};

    StaticImageStitchDlg *staticWidget() const { return m_static; }
    AutoStitchThread *stitchThread() const { return m_thread; }

signals:
    // Both signals pass raw pointers. A queued connection copies the pointer and not what it
    // points to, so the object must live until the slot has run.
    void AutoSaveEvent(QImage *img);
    void PreviewEvent(ORVIK::GENERAL::KxData *data, void *stitch_data, void *viewer = nullptr);

public slots:
    void onAutoSaveEvent(QImage *img);
    void onEnableStitchThread(int enable);
    void cleanData();
    void onFirstCaptureTimeOut();
    void onEnableFirstCaptureTimer(int time);
    void onAddStitchImage();
    void onSetStitchMode(bool bmanual);
    void onTestError();

private:
    StaticImageStitchDlg *m_static = nullptr;
    AutoStitchThread *m_thread = nullptr;
    QTimer *m_firstCaptureTimer = nullptr;
    UI::PictureViewer *m_viewer = nullptr;
};

} // namespace PLUGIN
} // namespace ORVIK
