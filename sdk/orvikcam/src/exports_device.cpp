// Device access and identity exports: each forwards to the camera object.

#include "orvikcam.h"

#include "callline.h"
#include "exportguard.h"

using orvikcam::BaseImpl;
using orvikcam::callLine;
using orvikcam::withCamera;

namespace {

// The identity exports reach their sibling interface first.
template <typename Body>
HRESULT withSibling(HOrvikcam h, const GUID &iid, Body body)
{
    // The camera's own QueryInterface acts only as a gate: the pointer it yields is tested and
    // then ignored, and the body runs on the same camera object.
    return withCamera(h, [&](BaseImpl &c) -> HRESULT {
        void *sibling = nullptr;
        // A negative result and a success that leaves the pointer null are treated alike, and the
        // original failure code is replaced by E_NOTIMPL. The body is then not run, so the
        // caller's output buffer is left unwritten by it.
        if (c.QueryInterface(iid, &sibling) < 0 || !sibling)
            return E_NOTIMPL;
        return body(c);
    });
}

// Shared by both guide exports, so a call through HandleST4PlusGuide is also logged under the name
// Vyracam_ST4PlusGuide. The call is logged before the handle is resolved, so calls with a bad
// handle are logged too.
HRESULT guide(HOrvikcam h, unsigned direction, unsigned duration)
{
    callLine("Vyracam_ST4PlusGuide", "%p, %u, %u", static_cast<void *>(h), direction, duration);
    return withCamera(h, [&](BaseImpl &c) { return c.ST4PlusGuide(direction, duration); });
}

// Turns the camera's status into a flag by testing for zero: a camera result of 0 returns 1, and
// any other value, negative ones included, returns 0. An error from the camera therefore can't be
// told apart from the plain 0 answer.
HRESULT guideState(HOrvikcam h)
{
    return withCamera(h, [](BaseImpl &c) -> HRESULT { return c.ST4PlusGuideState() == 0 ? 1 : 0; });
}

// Takes the log name as a parameter so that two exports can share the body and still be logged
// under their own names. The action is logged and passed on exactly as received, so any offset
// must be added by the caller beforehand.
HRESULT flash(HOrvikcam h, const char *logName, unsigned action, unsigned address, unsigned length, void *data)
{
    callLine(logName, "%p, 0x%08x, 0x%08x, %u, %p", static_cast<void *>(h), action, address, length, data);
    return withCamera(h, [&](BaseImpl &c) { return c.rwc_Flash(action, address, length, data); });
}

} // namespace

extern "C" {

// Logs the period as the caller gave it, before the minimum below is applied, so the log can show
// a smaller period than the camera receives.
ORVIKCAM_EXPORT HRESULT Orvikcam_put_LEDState(HOrvikcam h, unsigned short index, unsigned short state,
                                              unsigned short period)
{
    callLine("Vyracam_put_LEDState", "%p, %hu, %hu, %hu", static_cast<void *>(h), index, state, period);
    // Only state 2 has a minimum period. With state 2, a period of 100 becomes 500 and 800 stays
    // 800; with state 1, 100 is passed on unchanged.
    if (state == 2 && period < 500)
        period = 500;
    return withCamera(h, [&](BaseImpl &c) { return c.put_LEDState(index, state, period); });
}

// The data is logged as an address and a length, never as contents. Neither the pointer nor the
// length is checked here; both go to the camera as given.
ORVIKCAM_EXPORT HRESULT Orvikcam_write_EEPROM(HOrvikcam h, unsigned address, const void *data, unsigned length)
{
    callLine("Vyracam_write_EEPROM", "%p, 0x%04x, %p, %u", static_cast<void *>(h), address, data, length);
    return withCamera(h, [&](BaseImpl &c) {
        return c.write_EEPROM(std::int32_t(address), static_cast<const std::uint8_t *>(data), length);
    });
}

// Unlike the matching write, this read leaves no log line, and the same holds for the pipe and
// UART reads below.
ORVIKCAM_EXPORT HRESULT Orvikcam_read_EEPROM(HOrvikcam h, unsigned address, void *buffer, unsigned length)
{
    return withCamera(
        h, [&](BaseImpl &c) { return c.read_EEPROM(std::int32_t(address), static_cast<std::uint8_t *>(buffer), length); });
}

// Offers callers a limited action range, which is moved to 0x2000000 and above before it reaches
// the camera. DllRwcFlash passes its action unmoved and so can address the whole 32-bit range.
ORVIKCAM_EXPORT HRESULT Orvikcam_rwc_Flash(HOrvikcam h, unsigned action, unsigned address, unsigned length,
                                           void *data)
{
    // The bound keeps the addition below from overflowing or leaving its range: accepted actions 0
    // to 0xFFFFFF map to 0x2000000 to 0x2FFFFFF. Larger ones are refused before the handle is
    // looked at.
    if (action >= 0x1000000) {
        // The refused call is logged here because it never reaches flash, which does the logging
        // otherwise. This line shows the caller's own action, while an accepted action of 5 is
        // logged by flash as 0x02000005.
        callLine("Vyracam_rwc_Flash", "%p, 0x%08x, 0x%08x, %u, %p", static_cast<void *>(h), action, address,
                 length, data);
        return E_INVALIDARG;
    }
    return flash(h, "Vyracam_rwc_Flash", action + 0x2000000, address, length, data);
}

// Has no range check and adds no offset, so an action of 0x2000005 here makes the same camera call
// as action 5 through Orvikcam_rwc_Flash.
ORVIKCAM_EXPORT HRESULT DllRwcFlash(HOrvikcam h, unsigned action, unsigned address, unsigned length, void *data)
{
    return flash(h, "DllRwcFlash", action, address, length, data);
}

ORVIKCAM_EXPORT HRESULT Orvikcam_write_Pipe(HOrvikcam h, unsigned pipe, const void *data, unsigned length)
{
    callLine("Vyracam_write_Pipe", "%p, %u, %p, %u", static_cast<void *>(h), pipe, data, length);
    return withCamera(h, [&](BaseImpl &c) { return c.write_Pipe(pipe, data, length); });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_read_Pipe(HOrvikcam h, unsigned pipe, void *buffer, unsigned length)
{
    return withCamera(h, [&](BaseImpl &c) { return c.read_Pipe(pipe, buffer, length); });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_feed_Pipe(HOrvikcam h, unsigned pipe)
{
    callLine("Vyracam_feed_Pipe", "%p, %u", static_cast<void *>(h), pipe);
    return withCamera(h, [&](BaseImpl &c) { return c.feed_Pipe(pipe); });
}

// The log line records the address in out, not a result, because it is written before the camera
// is called.
ORVIKCAM_EXPORT HRESULT Orvikcam_IoControl(HOrvikcam h, unsigned line, unsigned type, int value, int *out)
{
    callLine("Vyracam_IoControl", "%p, %u, %u, %d, %p", static_cast<void *>(h), line, type, value,
             static_cast<void *>(out));
    return withCamera(h, [&](BaseImpl &c) { return c.IoControl(line, type, value, out); });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_write_UART(HOrvikcam h, const void *data, unsigned length)
{
    callLine("Vyracam_write_UART", "%p, %p, %u", static_cast<void *>(h), data, length);
    return withCamera(h, [&](BaseImpl &c) {
        return c.write_UART(static_cast<const std::uint8_t *>(data), std::uint16_t(length));
    });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_read_UART(HOrvikcam h, void *buffer, unsigned length)
{
    return withCamera(
        h, [&](BaseImpl &c) { return c.read_UART(static_cast<std::uint8_t *>(buffer), std::uint16_t(length)); });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_get_AfParam(HOrvikcam h, void *record)
{
    return withCamera(h, [&](BaseImpl &c) { return c.get_AfParam(record); });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_AAF(HOrvikcam h, unsigned action, int value, int *out)
{
    // Only odd actions are logged: action 3 leaves a line and action 4 does not. The camera call
    // below is made either way.
    if (action & 1)
        callLine("Vyracam_AAF", "%p, %d, %d", static_cast<void *>(h), int(action), value);
    return withCamera(h, [&](BaseImpl &c) { return c.AAF(std::int32_t(action), value, out); });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_ST4PlusGuide(HOrvikcam h, unsigned direction, unsigned duration)
{
    return guide(h, direction, duration);
}

// A second exported name for the same guide call; both must keep going through the shared helper
// to behave alike.
ORVIKCAM_EXPORT HRESULT HandleST4PlusGuide(HOrvikcam h, unsigned direction, unsigned duration)
{
    return guide(h, direction, duration);
}

ORVIKCAM_EXPORT HRESULT Orvikcam_ST4PlusGuideState(HOrvikcam h)
{
    return guideState(h);
}

ORVIKCAM_EXPORT HRESULT HandleST4PlusGuideState(HOrvikcam h)
{
    return guideState(h);
}

// Gated on a different interface from the version, date and revision getters below, so a camera
// may answer those and still return E_NOTIMPL here, or the reverse.
ORVIKCAM_EXPORT HRESULT Orvikcam_get_SerialNumber(HOrvikcam h, char *serial)
{
    return withSibling(h, orvikcam::kIidSerialNumber, [&](BaseImpl &c) { return c.get_SerialNumber(serial); });
}

// No buffer size is passed, so the caller must supply room for whatever text the camera writes.
// The other text getters in this group share this rule.
ORVIKCAM_EXPORT HRESULT Orvikcam_get_FwVersion(HOrvikcam h, char *text)
{
    return withSibling(h, orvikcam::kIidVersion, [&](BaseImpl &c) { return c.get_FwVersion(text); });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_get_HwVersion(HOrvikcam h, char *text)
{
    return withSibling(h, orvikcam::kIidVersion, [&](BaseImpl &c) { return c.get_HwVersion(text); });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_get_ProductionDate(HOrvikcam h, char *text)
{
    return withSibling(h, orvikcam::kIidVersion, [&](BaseImpl &c) { return c.get_ProductionDate(text); });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_get_FpgaVersion(HOrvikcam h, char *text)
{
    return withSibling(h, orvikcam::kIidVersion, [&](BaseImpl &c) { return c.get_FpgaVersion(text); });
}

// Writes a number rather than text, but depends on the same version interface as the text getters
// around it.
ORVIKCAM_EXPORT HRESULT Orvikcam_get_Revision(HOrvikcam h, unsigned short *revision)
{
    return withSibling(h, orvikcam::kIidVersion, [&](BaseImpl &c) { return c.get_Revision(revision); });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_set_Name(HOrvikcam h, const char *name)
{
    // A null name is logged as an empty string because printing null through %s is undefined. The
    // camera below still receives the original null, not the substitute.
    callLine("Vyracam_set_Name", "%p, %s", static_cast<void *>(h), name ? name : "");
    return withCamera(h, [&](BaseImpl &c) { return c.set_Name(name); });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_query_Name(HOrvikcam h, char *name)
{
    // The null test sits inside the guarded body, so it is reached only once a camera has been
    // obtained. Unlike the neighbouring getters, a null buffer is answered here with E_POINTER and
    // the camera is not asked.
    return withCamera(h, [&](BaseImpl &c) -> HRESULT { return name ? c.query_Name(name) : E_POINTER; });
}

ORVIKCAM_EXPORT HRESULT DllVenReq(HOrvikcam h, int scramble, unsigned char request, unsigned char requestType,
                                  unsigned short index, unsigned short value, void *data, unsigned length,
                                  unsigned *transferred)
{
    return withCamera(h, [&](BaseImpl &c) {
        // Only the low byte of scramble counts: 1 gives true, while 0x100 gives false although the
        // int is non-zero. A caller that sets just one byte of the argument is therefore read
        // correctly.
        return c.VenReq((scramble & 0xFF) != 0, request, requestType, index, value, data, length, transferred);
    });
}

ORVIKCAM_EXPORT HRESULT DllResetDefect(HOrvikcam h)
{
    return withCamera(h, [](BaseImpl &c) { return c.ResetDefect(); });
}

// The length comes before the buffer, the reverse of the EEPROM, pipe and UART exports. Keep this
// order in both defect calls, since it is part of the exported signature.
ORVIKCAM_EXPORT HRESULT DllReadDefect(HOrvikcam h, unsigned length, void *buffer)
{
    return withCamera(h, [&](BaseImpl &c) { return c.ReadDefect(length, buffer); });
}

ORVIKCAM_EXPORT HRESULT DllWriteDefect(HOrvikcam h, unsigned length, const void *buffer)
{
    return withCamera(h, [&](BaseImpl &c) { return c.WriteDefect(length, buffer); });
}

ORVIKCAM_EXPORT HRESULT DllIspEnable(HOrvikcam h, unsigned enable)
{
    return withCamera(h, [&](BaseImpl &c) { return c.IspEnable(std::int32_t(enable)); });
}

ORVIKCAM_EXPORT HRESULT DllGigeWrite(HOrvikcam h, char kind, unsigned length, const void *data)
{
    callLine("DllGigeWrite", "%p, %c, %u, %p", static_cast<void *>(h), kind, length, data);
    return withCamera(h, [&](BaseImpl &c) { return c.GigeWrite(kind, length, data); });
}

ORVIKCAM_EXPORT HRESULT DllGigeRead(HOrvikcam h, char kind, unsigned length, void *out)
{
    return withCamera(h, [&](BaseImpl &c) { return c.GigeRead(kind, length, out); });
}

} // extern "C"
