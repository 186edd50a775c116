// Exports of the one-push balance, flat- and dark-field and vignetting
// operations: one-line forwards to the camera object.

#include "orvikcam.h"

#include "callline.h"
#include "exportguard.h"

using orvikcam::BaseImpl;
using orvikcam::callLine;
using orvikcam::withCamera;

namespace {

// Shared by the three exports that take an OrvikcamTempTintCallback. All of them end in
// BaseImpl::AwbOnce and differ only in the logName they pass; Orvikcam_AwbInit has another
// callback type and calls its own operation.
HRESULT awbOnce(HOrvikcam h, const char *logName, OrvikcamTempTintCallback callback, void *context)
{
    // The call line is written inside the body, so it appears only when withCamera runs the body;
    // a call that withCamera turns away leaves no line.
    return withCamera(h, [&](BaseImpl &c) {
        // callLine reads each %p back as a void pointer, so the handle and the function pointer
        // are cast before they enter the variable argument list.
        callLine(logName, "%p, %p, %p", static_cast<void *>(h), reinterpret_cast<void *>(callback), context);
        return c.AwbOnce(callback, context);
    });
}

// The log name is fixed here, so Orvikcam_AbbOnePush and Orvikcam_AbbOnce leave identical call
// lines and cannot be told apart in the log.
HRESULT abbOnce(HOrvikcam h, OrvikcamBlackBalanceCallback callback, void *context)
{
    return withCamera(h, [&](BaseImpl &c) {
        callLine("Vyracam_AbbOnce", "%p, %p, %p", static_cast<void *>(h), reinterpret_cast<void *>(callback), context);
        return c.AbbOnce(callback, context);
    });
}

HRESULT fieldOnce(HOrvikcam h, bool flat)
{
    // flat picks both the log name and the operation, true for Ffc and false for Dfc. The two
    // choices must stay in step, or the log would name an operation that did not run.
    return withCamera(h, [&](BaseImpl &c) {
        callLine(flat ? "Vyracam_FfcOnce" : "Vyracam_DfcOnce", "%p", static_cast<void *>(h));
        return flat ? c.FfcOnce() : c.DfcOnce();
    });
}

HRESULT fieldImport(HOrvikcam h, bool flat, const char16_t *path)
{
    return withCamera(h, [&](BaseImpl &c) {
        // callLine does its own formatting and takes char16_t text for %ls, not the wchar_t text
        // of the standard printf. A null path is logged as empty text and is still passed on.
        callLine(flat ? "Vyracam_FfcImport" : "Vyracam_DfcImport", "%p, %ls", static_cast<void *>(h), path);
        return flat ? c.FfcImport(path) : c.DfcImport(path);
    });
}

// A put of one int with its "%p, %d" call line.
template <typename Put>
HRESULT putInt(HOrvikcam h, const char *logName, int value, Put put)
{
    return withCamera(h, [&](BaseImpl &c) {
        callLine(logName, "%p, %d", static_cast<void *>(h), value);
        // put is a pointer to a BaseImpl member function, so an export hands over its operation as
        // an argument. value goes on without a range check here.
        return (c.*put)(value);
    });
}

} // namespace

extern "C" {

ORVIKCAM_EXPORT HRESULT Orvikcam_AwbOnePush(HOrvikcam h, OrvikcamTempTintCallback callback, void *context)
{
    // Logged under the AwbOnce name, since both exports do the same thing.
    return awbOnce(h, "Vyracam_AwbOnce", callback, context);
}

ORVIKCAM_EXPORT HRESULT Orvikcam_AwbOnce(HOrvikcam h, OrvikcamTempTintCallback callback, void *context)
{
    return awbOnce(h, "Vyracam_AwbOnce", callback, context);
}

ORVIKCAM_EXPORT HRESULT Orvikcam_put_TempTintInit(HOrvikcam h, OrvikcamTempTintCallback callback, void *context)
{
    // Runs the same operation as Orvikcam_AwbOnce; only the name in the log is its own.
    return awbOnce(h, "Vyracam_put_TempTintInit", callback, context);
}

ORVIKCAM_EXPORT HRESULT Orvikcam_AwbInit(HOrvikcam h, OrvikcamWhiteBalanceCallback callback, void *context)
{
    return withCamera(h, [&](BaseImpl &c) {
        callLine("Vyracam_AwbInit", "%p, %p, %p", static_cast<void *>(h), reinterpret_cast<void *>(callback), context);
        return c.AwbInit(callback, context);
    });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_AbbOnePush(HOrvikcam h, OrvikcamBlackBalanceCallback callback, void *context)
{
    return abbOnce(h, callback, context);
}

ORVIKCAM_EXPORT HRESULT Orvikcam_AbbOnce(HOrvikcam h, OrvikcamBlackBalanceCallback callback, void *context)
{
    return abbOnce(h, callback, context);
}

ORVIKCAM_EXPORT HRESULT Orvikcam_FfcOnePush(HOrvikcam h) { return fieldOnce(h, true); }
ORVIKCAM_EXPORT HRESULT Orvikcam_FfcOnce(HOrvikcam h) { return fieldOnce(h, true); }
ORVIKCAM_EXPORT HRESULT Orvikcam_DfcOnePush(HOrvikcam h) { return fieldOnce(h, false); }
ORVIKCAM_EXPORT HRESULT Orvikcam_DfcOnce(HOrvikcam h) { return fieldOnce(h, false); }

ORVIKCAM_EXPORT HRESULT Orvikcam_FfcExport(HOrvikcam h, const char16_t *path)
{
    // Exporting writes no call line, whereas fieldImport logs its path.
    return withCamera(h, [&](BaseImpl &c) { return c.FfcExport(path); });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_DfcExport(HOrvikcam h, const char16_t *path)
{
    return withCamera(h, [&](BaseImpl &c) { return c.DfcExport(path); });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_FfcImport(HOrvikcam h, const char16_t *path) { return fieldImport(h, true, path); }
ORVIKCAM_EXPORT HRESULT Orvikcam_DfcImport(HOrvikcam h, const char16_t *path) { return fieldImport(h, false, path); }

ORVIKCAM_EXPORT HRESULT Orvikcam_put_VignetEnable(HOrvikcam h, int enable)
{
    return putInt(h, "Vyracam_put_VignetEnable", enable, &BaseImpl::put_VignetEnable);
}

ORVIKCAM_EXPORT HRESULT Orvikcam_get_VignetEnable(HOrvikcam h, int *enable)
{
    // Reading a setting back is not logged either; the same holds for the other two get exports
    // below.
    return withCamera(h, [&](BaseImpl &c) { return c.get_VignetEnable(enable); });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_put_VignetAmountInt(HOrvikcam h, int amount)
{
    return putInt(h, "Vyracam_put_VignetAmountInt", amount, &BaseImpl::put_VignetAmountInt);
}

ORVIKCAM_EXPORT HRESULT Orvikcam_get_VignetAmountInt(HOrvikcam h, int *amount)
{
    return withCamera(h, [&](BaseImpl &c) { return c.get_VignetAmountInt(amount); });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_put_VignetMidPointInt(HOrvikcam h, int midPoint)
{
    return putInt(h, "Vyracam_put_VignetMidPointInt", midPoint, &BaseImpl::put_VignetMidPointInt);
}

ORVIKCAM_EXPORT HRESULT Orvikcam_get_VignetMidPointInt(HOrvikcam h, int *midPoint)
{
    return withCamera(h, [&](BaseImpl &c) { return c.get_VignetMidPointInt(midPoint); });
}

} // extern "C"
