#pragma once

#include "fakecamconfig.h"
#include "icamera.h"

#include <QMap>
#include <QObject>
#include <QPoint>
#include <QStringList>

#include <memory>
#include <mutex>
#include <vector>

// A camera plug-in for tests, configured by the JSON file beside its library
// (README.md). Handles are device index + 1.
//
// Threads: every open device runs one worker thread (Open to Close) that
// sends live frames in push modes and stills by callback. Close stops and
// joins it, so no callback runs once Close has returned. All slots may be
// called from any thread; state is guarded by one mutex that is never held
// while a host callback runs.
//
// Frames: each device refills one live KxData. On a size change the new
// object is handed over and the old one freed after the callback with the
// new one has returned (pull mode: on the next Trigger). Every still is a new
// KxData that belongs to whoever receives it.
class FakeCamera : public QObject, public ORVIK::INTERFACES::ICamera
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "Orvik.Plugin.CameraInterface")
    Q_INTERFACES(ORVIK::INTERFACES::ICamera)

public:
    FakeCamera();
    ~FakeCamera() override;

    // Every slot call so far, one line each ("Open Fake A", "Play 1"), plus
    // deliveries ("~live 1 0", "~still 1 0", "~unplug 1") and "Destroyed".
    Q_INVOKABLE QStringList callLog() const;
    Q_INVOKABLE QString configPath() const { return m_configPath; }
    Q_INVOKABLE QStringList configProblems() const { return m_config.problems; }
    Q_INVOKABLE QString logPath() const { return m_config.logPath; }

    using DeviceHandle = ORVIK::INTERFACES::DeviceHandle;
    using FrameCallback = ORVIK::INTERFACES::FrameCallback;
    using KxData = ORVIK::GENERAL::KxData;

    QString GetName() override;
    int ValidDeviceCount() override;
    QString GetDeviceName(int index) override;
    QList<QSize> PreviewList(DeviceHandle handle) override;
    QList<QSize> CaptureList(DeviceHandle handle) override;
    QList<int> GetSupportedModes() override;
    DeviceHandle Open(const QString &deviceName) override;
    bool Play(DeviceHandle handle) override;
    bool Pause(DeviceHandle handle) override;
    void Stop(DeviceHandle handle) override;
    void Close(DeviceHandle handle) override;
    bool EnableMaxBitDepth(DeviceHandle handle, bool enable) override;
    bool EnableGrayMode(DeviceHandle handle, bool enable) override;
    bool EnableEnhanceMode(DeviceHandle handle, bool enable) override;
    int GetDeviceStatus(DeviceHandle handle) override;
    bool SetTriggerMode(DeviceHandle handle, int mode) override;
    int GetTriggerMode(DeviceHandle handle) override;
    bool SetCurrentPreviewSize(DeviceHandle handle, const QSize &size) override;
    bool SetCurrentCaptureSize(DeviceHandle handle, const QSize &size) override;
    QSize GetCurrentPreviewIndex(DeviceHandle handle) override;
    QSize GetCurrentCaptureIndex(DeviceHandle handle) override;
    bool IsAutoExpose(DeviceHandle handle) override;
    bool SetAutoExpose(DeviceHandle handle, bool enable) override;
    double GetExposeValue(DeviceHandle handle) override;
    bool SetExposeValue(DeviceHandle handle, double value) override;
    QPair<double, double> GetExposeRange(DeviceHandle handle) override;
    bool SetTargetBrightness(DeviceHandle handle, int target) override;
    int GetTargetBrightness(DeviceHandle handle) override;
    bool SetGain(DeviceHandle handle, int gain) override;
    int GetGain(DeviceHandle handle) override;
    bool IsAutoWhiteBalance(DeviceHandle handle) override;
    bool SetAutoWhiteBalance(DeviceHandle handle, bool enable) override;
    bool SetAutoBlackBalance(DeviceHandle handle, bool enable) override;
    bool SetWhiteBalance(DeviceHandle handle, int value) override;
    bool SetWhiteBalanceRect(DeviceHandle handle, int x, int y, int w, int h) override;
    bool GetWhiteBalanceRect(DeviceHandle handle, int *x, int *y, int *w, int *h) override;
    int GetWhiteBalance(DeviceHandle handle) override;
    int GetGammaValue(DeviceHandle handle) override;
    bool SetGammaValue(DeviceHandle handle, int value) override;
    void SetMirror(DeviceHandle handle, bool enable) override;
    void SetFlip(DeviceHandle handle, bool enable) override;
    KxData *Trigger(DeviceHandle handle) override;
    KxData *Capture(DeviceHandle handle, int mode) override;
    void ShowPropertyDlg(QWidget *parent) override;
    bool HasExtendedSettings() override;
    void SetCallback(void *context, DeviceHandle handle, FrameCallback callback) override;
    void SetCaptureCallback(void *context, DeviceHandle handle, FrameCallback callback) override;
    void SetAWBAuxRect(DeviceHandle handle, const QRect &rect) override;
    void Reserved49() override;
    void SetAEAuxRect(DeviceHandle handle, const QRect &rect) override;
    void Reserved51() override;
    void GetParameter(DeviceHandle handle, const QString &key, int *out) override;
    void SetParameter(DeviceHandle handle, const QString &key, int value) override;
    void SetMicroscopeInfoCallback(void *context, DeviceHandle handle,
                                   ORVIK::INTERFACES::MicroscopeInfoCallback callback) override;

signals:
    // Scripted connection fault ("exInfoAfter"), sent from the frame thread.
    void signal_exInfo(int code);

private:
    struct Device;

    // Device of an open handle, or null. m_mutex held.
    Device *openDevice(DeviceHandle handle);
    void log(const QString &line) const;
    // The configured size lists (PreviewList, CaptureList and what the size
    // setters accept).
    QList<QSize> previewSizes() const;
    QList<QSize> captureSizes() const;
    // Call-log lines "<slot> <handle>" and "<slot> <handle> <argument>".
    void logCall(const char *slot, DeviceHandle handle) const;
    void logCall(const char *slot, DeviceHandle handle, const QString &argument) const;
    // A control slot: logs the call, then stores value in the open device's
    // field when isValid(value) holds. False for a closed handle or a refused
    // value, which changes nothing.
    template <class T, class Check>
    bool setValue(DeviceHandle handle, const char *slot, T Device::*field, const T &value,
                  Check isValid);
    // Logs the call; the open device's field, else T().
    template <class T> T getValue(DeviceHandle handle, const char *slot, T Device::*field);
    void runWorker(Device *device);
    bool isLiveDue(const Device &device) const;
    KxData *newStill(Device &device);
    // Advances a playing device's live stream by one frame: null when the
    // device unplugs at this frame, else its live object refilled as frame
    // *index. The object a size change replaced goes to *replaced (else null);
    // the host may still hold it. m_mutex held.
    // *exInfoDue: the scripted signal_exInfo is due now (send it unlocked).
    KxData *nextLive(Device &device, int64_t *index, KxData **replaced, bool *exInfoDue);
    void logLive(DeviceHandle handle, int64_t index, const KxData &frame) const;
    // shift: the pattern moves by (dx, dy), pixel (x, y) showing (x - dx, y - dy).
    void fill(KxData *frame, int64_t frameIndex, QPoint shift = QPoint()) const;
    // Sends a due scripted signal_exInfo; m_mutex not held.
    void sendExInfo(bool due);
    void finishWorker(Device &device, std::unique_lock<std::mutex> &lock);

    FakeCamConfig m_config;
    QString m_configPath;
    std::mutex m_mutex;
    std::vector<std::unique_ptr<Device>> m_devices;

    mutable std::mutex m_logMutex;
    mutable QStringList m_log;
    QMap<QString, int> m_parameters; // guarded by m_mutex
    bool m_exInfoSent = false;       // guarded by m_mutex
};
