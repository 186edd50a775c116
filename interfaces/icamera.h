/*
 * Defines the abstract class through which the host drives a camera plug-in, along with the
 * callback types that carry frames and microscope readings back. Control starts with a device name
 * passed to Open, whose handle then selects the device in the per-device calls. Live frames reach
 * the host either by polling Trigger or through the callback given to SetCallback, and stills come
 * from Capture's return value or the still callback. The class holds no state. The slots up to 51
 * are pure, while the later ones have default bodies that a plug-in may leave alone.
 */
#pragma once

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QRect>
#include <QSize>
#include <QString>
#include <QtPlugin>

#include <cstdint>

class QObject;
class QWidget;

namespace ORVIK {
namespace GENERAL {
class KxData;
}

namespace INTERFACES {

// Live and still frame callback, called on the plug-in's own thread with the
// host's context pointer. A null frame on the live callback means the device
// was lost. Live frames stay the plug-in's; stills become the host's.
typedef bool (*FrameCallback)(void *context, ORVIK::GENERAL::KxData *frame);
// Microscope objective magnification and illumination level (decimal text).
typedef bool (*MicroscopeInfoCallback)(QObject *context, const QString &magnification,
                                       const QString &brightness);

// A device handle returned by Open; its meaning is the plug-in's, 0 = failure.
typedef uint64_t DeviceHandle;

// The camera plug-in interface. Slot order is part of the contract between
// the program and every plug-in: do not reorder.
class ICamera
{
public:
    // The destructor takes its place in the virtual table ahead of GetName, so the slot numbers
    // below count from the first method after it and are not raw table indexes.
    virtual ~ICamera() {}

    virtual QString GetName() = 0;                                            // 1
    virtual int ValidDeviceCount() = 0;                                       // 2
    virtual QString GetDeviceName(int index) = 0;                             // 3
    virtual QList<QSize> PreviewList(DeviceHandle handle) = 0;                // 4
    virtual QList<QSize> CaptureList(DeviceHandle handle) = 0;                // 5
    virtual QList<int> GetSupportedModes() = 0;                               // 6
    // Takes a name, not an index. Compare the result with 0 before passing it to any other call.
    virtual DeviceHandle Open(const QString &deviceName) = 0;                 // 7
    virtual bool Play(DeviceHandle handle) = 0;                               // 8
    virtual bool Pause(DeviceHandle handle) = 0;                              // 9
    virtual void Stop(DeviceHandle handle) = 0;                               // 10
    virtual void Close(DeviceHandle handle) = 0;                              // 11
    virtual bool EnableMaxBitDepth(DeviceHandle handle, bool enable) = 0;     // 12
    virtual bool EnableGrayMode(DeviceHandle handle, bool enable) = 0;        // 13
    virtual bool EnableEnhanceMode(DeviceHandle handle, bool enable) = 0;     // 14
    virtual int GetDeviceStatus(DeviceHandle handle) = 0;                     // 15
    // The mode decides the route of live frames: with 0 nothing arrives unless the host calls
    // Trigger, while with 1 or 2 the plug-in delivers them itself.
    virtual bool SetTriggerMode(DeviceHandle handle, int mode) = 0;           // 16
    // Data mode: 0 the host pulls with Trigger, 1 and 2 the plug-in pushes.
    virtual int GetTriggerMode(DeviceHandle handle) = 0;                      // 17
    virtual bool SetCurrentPreviewSize(DeviceHandle handle, const QSize &size) = 0; // 18
    virtual bool SetCurrentCaptureSize(DeviceHandle handle, const QSize &size) = 0; // 19
    // Despite the name, this returns a size in pixels, not a position in PreviewList; the same
    // holds for the capture counterpart below.
    virtual QSize GetCurrentPreviewIndex(DeviceHandle handle) = 0;            // 20
    virtual QSize GetCurrentCaptureIndex(DeviceHandle handle) = 0;            // 21
    virtual bool IsAutoExpose(DeviceHandle handle) = 0;                       // 22
    virtual bool SetAutoExpose(DeviceHandle handle, bool enable) = 0;         // 23
    virtual double GetExposeValue(DeviceHandle handle) = 0;                   // 24
    virtual bool SetExposeValue(DeviceHandle handle, double value) = 0;       // 25
    virtual QPair<double, double> GetExposeRange(DeviceHandle handle) = 0;    // 26
    virtual bool SetTargetBrightness(DeviceHandle handle, int target) = 0;    // 27
    virtual int GetTargetBrightness(DeviceHandle handle) = 0;                 // 28
    // The int parameter does not enforce the range: a value such as 300 reaches the plug-in
    // unchanged.
    virtual bool SetGain(DeviceHandle handle, int gain) = 0;                  // 29, 0-255
    virtual int GetGain(DeviceHandle handle) = 0;                             // 30
    virtual bool IsAutoWhiteBalance(DeviceHandle handle) = 0;                 // 31
    virtual bool SetAutoWhiteBalance(DeviceHandle handle, bool enable) = 0;   // 32
    virtual bool SetAutoBlackBalance(DeviceHandle handle, bool enable) = 0;   // 33
    virtual bool SetWhiteBalance(DeviceHandle handle, int value) = 0;         // 34
    virtual bool SetWhiteBalanceRect(DeviceHandle handle, int x, int y, int w, int h) = 0; // 35
    virtual bool GetWhiteBalanceRect(DeviceHandle handle, int *x, int *y, int *w, int *h) = 0; // 36
    virtual int GetWhiteBalance(DeviceHandle handle) = 0;                     // 37
    virtual int GetGammaValue(DeviceHandle handle) = 0;                       // 38
    virtual bool SetGammaValue(DeviceHandle handle, int value) = 0;           // 39
    virtual void SetMirror(DeviceHandle handle, bool enable) = 0;             // 40
    virtual void SetFlip(DeviceHandle handle, bool enable) = 0;               // 41
    // Pull mode: the current live frame (the plug-in's) or null.
    virtual ORVIK::GENERAL::KxData *Trigger(DeviceHandle handle) = 0;         // 42
    // A new still owned by the caller, or null when it comes by the still callback.
    virtual ORVIK::GENERAL::KxData *Capture(DeviceHandle handle, int mode) = 0; // 43
    // No handle is passed, so the call itself does not say which open device is meant.
    virtual void ShowPropertyDlg(QWidget *parent) = 0;                        // 44
    virtual bool HasExtendedSettings() = 0;                                   // 45
    // The context comes back as the callback's first argument on the plug-in's thread, so it must
    // outlive the last possible call, and state shared with other threads needs synchronising.
    virtual void SetCallback(void *context, DeviceHandle handle, FrameCallback callback) = 0;        // 46
    // Shares its callback type with SetCallback although frame ownership differs, so the compiler
    // will not catch the two being swapped. A live handler used here would leak each still.
    virtual void SetCaptureCallback(void *context, DeviceHandle handle, FrameCallback callback) = 0; // 47
    virtual void SetAWBAuxRect(DeviceHandle handle, const QRect &rect) = 0;  // 48
    // Pure although reserved, so a plug-in must define it to be instantiable. Removing it would
    // shift SetAEAuxRect from slot 50 to 49 and break already built plug-ins.
    virtual void Reserved49() = 0;                                            // 49
    virtual void SetAEAuxRect(DeviceHandle handle, const QRect &rect) = 0;   // 50
    virtual void Reserved51() = 0;                                            // 51

    // From here on a plug-in that overrides nothing still compiles, and the inherited bodies fill
    // its slots.
    virtual int Reserved52() { return -1; }                                   // 52
    virtual void Reserved53() {}                                              // 53
    // The default drops the configuration, and the void return gives the caller no sign of that.
    virtual void SetConfig(DeviceHandle handle, const QJsonObject &config)    // 54
    {
        Q_UNUSED(handle);
        Q_UNUSED(config);
    }
    virtual int Reserved55() { return -1; }                                   // 55
    virtual void Reserved56() {}                                              // 56
    virtual void SetMicroscopeBrightness(DeviceHandle handle, unsigned int level) // 57
    {
        Q_UNUSED(handle);
        Q_UNUSED(level);
    }
    // The default writes 0 so that the caller's variable is never left unset, which makes an
    // unsupported key look the same as a real value of 0.
    virtual void GetParameter(DeviceHandle handle, const QString &key, int *out) // 58
    {
        Q_UNUSED(handle);
        Q_UNUSED(key);
        if (out)
            *out = 0;
    }
    // With both defaults in place nothing is stored: setting a key to 5 and reading it back gives
    // 0.
    virtual void SetParameter(DeviceHandle handle, const QString &key, int value) // 59
    {
        Q_UNUSED(handle);
        Q_UNUSED(key);
        Q_UNUSED(value);
    }
    // The context travels as void* but the callback expects a QObject*. Convert from a QObject*
    // when passing it, because a pointer to another base of the same object may hold a different
    // address. The default never calls the callback.
    virtual void SetMicroscopeInfoCallback(void *context, DeviceHandle handle,    // 60
                                           MicroscopeInfoCallback callback)
    {
        Q_UNUSED(context);
        Q_UNUSED(handle);
        Q_UNUSED(callback);
    }
};

} // namespace INTERFACES
} // namespace ORVIK

// Qt matches a plug-in to this interface by this text, so host and plug-ins must be built with the
// same string.
#define ORVIK_CAMERA_INTERFACE_IID "Orvik.Plugin.CameraInterface"
// Must stay outside the namespaces, with the full type name, because the macro specialises Qt's
// global qobject_cast templates.
Q_DECLARE_INTERFACE(ORVIK::INTERFACES::ICamera, ORVIK_CAMERA_INTERFACE_IID)
