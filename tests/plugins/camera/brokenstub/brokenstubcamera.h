#pragma once

// A camera plug-in with one deliberate fault at a time, proving that each
// check of the conformance suite fires. One device "Stub A" (handle 1)
// sending 8 x 4 frames every 5 ms from its own thread; fault "" behaves.
// Faults: "openFails", "pullMode", "unknownHandleAnswers", "callbackAfterClose",
// "overlappingCallbacks", "callerThread", "newObjectEachFrame",
// "stillWithoutCapture", "errorIgnored", "unplugIgnored", "framesAfterLost",
// "freesOldFirst", "sizeIgnored".

#include "cameraplugin.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

class BrokenStubCamera : public ORVIK::PLUGIN::CameraPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QGenericPluginFactoryInterface" FILE "brokenstub.json")

public:
    BrokenStubCamera() = default;
    ~BrokenStubCamera() override;

    Q_INVOKABLE void setFault(const QString &fault);
    Q_INVOKABLE void failStream() { m_failed = true; }
    Q_INVOKABLE void unplug() { m_unplugged = true; }

    QString GetName() override { return QStringLiteral("BrokenStub"); }
    int ValidDeviceCount() override { return 1; }
    QString GetDeviceName(int) override { return QStringLiteral("Stub A"); }
    QList<QSize> PreviewList(DeviceHandle handle) override;
    DeviceHandle Open(const QString &deviceName) override;
    bool Play(DeviceHandle handle) override;
    void Close(DeviceHandle handle) override;
    int GetDeviceStatus(DeviceHandle handle) override;
    int GetTriggerMode(DeviceHandle handle) override;
    bool SetCurrentPreviewSize(DeviceHandle handle, const QSize &size) override;
    QSize GetCurrentPreviewIndex(DeviceHandle handle) override;
    int GetGain(DeviceHandle handle) override;
    void SetCallback(void *context, DeviceHandle handle, FrameCallback callback) override;
    void SetCaptureCallback(void *context, DeviceHandle handle, FrameCallback callback) override;

private:
    bool is(const char *fault) const { return m_fault == QLatin1String(fault); }
    bool known(DeviceHandle handle) const;
    void run();
    void send(KxData *&frame, KxData *&previous);
    void stopThreads();

    QString m_fault;
    std::atomic<bool> m_open{false};
    std::atomic<bool> m_playing{false};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_failed{false};
    std::atomic<bool> m_unplugged{false};
    std::atomic<int> m_width{8};
    std::atomic<int> m_height{4};
    std::atomic<FrameCallback> m_live{nullptr};
    std::atomic<void *> m_liveContext{nullptr};
    std::atomic<FrameCallback> m_still{nullptr};
    std::atomic<void *> m_stillContext{nullptr};
    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    KxData *m_shared = nullptr; // overlappingCallbacks: guarded by m_mutex
};
