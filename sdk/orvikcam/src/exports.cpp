/*
 * Implements the library's C entry points: most check their arguments and hand the work to a
 * library function or a camera object inside a guard that is given a fallback result.
 * Orvikcam_Open yields a handle, the start functions choose window messages, an event callback or
 * a data callback, the pull functions fetch frames, and Orvikcam_Close gives the handle up. Calls
 * on an open camera go through withCamera, which turns the handle into its object or returns
 * E_INVALIDARG. The start variants meet in startCamera, and the older pull variants in pullSized
 * and pullV2, so a change there reaches all of them. Name, GigE, log and image conversion
 * functions need no handle.
 */
#include "orvikcam.h"

#include "callline.h"
#include "cameraid.h"
#include "exportguard.h"
#include "camerahandles.h"
#include "gige_ipconfig.h"
#include "gmngr_transport.h"
#include "modelregistry.h"
#include "orvikcamlog.h"
#include "usb_device.h"
#include "wintext.h"
#include "orvikcamconstants.h"
#include "processstate.h"
#include "st4port.h"
#include "standalone.h"
#include "pixelconversions.h"
#include "winexportguard.h"

#include <atomic>
#include <cstring>

#include <tmmintrin.h>

using Win::guarded;
using Win::guardedHr;

extern "C" {

ORVIKCAM_EXPORT HRESULT DllputPrivateFlag(unsigned value, unsigned mask)
{
    return guardedHr([&] {
        orvikcam::putFlags(value, mask);
        return S_OK;
    });
}

ORVIKCAM_EXPORT unsigned DllgetPrivateFlag(void)
{
    // The fallback is 0, which a caller can't tell from having no flag set.
    return guarded(0u, [] { return orvikcam::processState().flags.load(); });
}

ORVIKCAM_EXPORT HRESULT DllAppName(const char *name)
{
    return guardedHr([&] {
        orvikcam::setAppName(name);
        return S_OK;
    });
}

ORVIKCAM_EXPORT const OrvikcamModel *Orvikcam_get_Model(unsigned short vendorId, unsigned short productId)
{
    return guarded<const OrvikcamModel *>(nullptr, [&]() -> const OrvikcamModel * {
        // Product ids are looked up only under the library's own vendor id, so another vendor's
        // device with a matching product id gives null.
        if (vendorId != orvikcam::kModelVendorId)
            return nullptr;
        return orvikcam::FindModelByProductId(productId);
    });
}

ORVIKCAM_EXPORT const OrvikcamModel *const *Orvikcam_all_Model(void)
{
    // ModelRecord adds nothing to OrvikcamModel: the list is the exported array.
    static_assert(sizeof(orvikcam::ModelRecord) == sizeof(OrvikcamModel));
    // The cast reads an array of ModelRecord pointers as one of OrvikcamModel pointers. A field
    // added to ModelRecord that changes its size stops the build at the assertion above.
    return reinterpret_cast<const OrvikcamModel *const *>(orvikcam::ModelList());
}

ORVIKCAM_EXPORT HRESULT Orvikcam_put_Name(const char16_t *id, const char *name)
{
    return guardedHr([&] {
        // The id is checked before the call is logged; a missing name is refused only afterwards,
        // with E_POINTER.
        if (!id || !*id)
            return E_INVALIDARG;
        orvikcam::callLine("Vyracam_put_Name", "%ls, %s", id, name);
        if (!name)
            return E_POINTER;
        // The lookup gets the bare id: "@abc;x" reaches it as "abc".
        const std::u16string clean = orvikcam::cleanCameraId(id);
        return orvikcam::CUsb::PutNameById(clean.c_str(), name);
    });
}

// A second exported name for the same function, not a wrapper. The alias attribute needs its
// target defined in this same unit under exactly that symbol name, which C linkage provides.
ORVIKCAM_EXPORT HRESULT DllputName(const char16_t *id, const char *name) __attribute__((alias("Orvikcam_put_Name")));

ORVIKCAM_EXPORT HRESULT DllgetName(const char16_t *id, char *name)
{
    return guardedHr([&] {
        if (!id || !*id)
            return E_INVALIDARG;
        if (!name)
            return E_POINTER;
        // The id goes to the USB lookup as given, whereas Orvikcam_get_Name strips markers first
        // and also serves GigE ids.
        return orvikcam::CUsb::GetNameById(id, name);
    });
}

ORVIKCAM_EXPORT int DllST4Connect(int connect)
{
    return guarded(0, [&] { return orvikcam::St4Connect(connect); });
}

ORVIKCAM_EXPORT int DllST4PlusGuide(unsigned direction, unsigned duration)
{
    return guarded(0, [&] { return orvikcam::St4PlusGuide(direction, duration); });
}

ORVIKCAM_EXPORT int DllST4PlusGuideState(void)
{
    return guarded(0, [] { return orvikcam::St4PlusGuideState(); });
}

// Only the first call in the process starts GigE support. Later calls return S_FALSE, and their
// callback and context are not kept.
ORVIKCAM_EXPORT HRESULT DllGigeEnable(OrvikcamGigeCallback callback, void *context)
{
    static std::atomic<int> calls{0};
    return guardedHr([&] {
        // The atomic increment lets exactly one caller see 0, so two threads calling at once can't
        // both go on to GigeEnable.
        if (calls.fetch_add(1) != 0)
            return S_FALSE;
        ORVIKCAM_LOG_IF(orvikcam::kLogNormalMask, "%s", "gige_init");
        // Callback and context are captured by value, because the lambda may run after this
        // function has returned and its parameters are gone.
        return gige::GigeEnable([callback, context] {
            if (callback)
                callback(context);
        });
    });
}

// Error codes share the int result with what GigeReadId returns, hence the casts that give each
// return in the lambda the same type.
ORVIKCAM_EXPORT int DllGigeReadId(const char16_t *id, char kind, unsigned size, void *out)
{
    return guarded(int(E_UNEXPECTED), [&] {
        if (!id || !*id)
            return int(E_INVALIDARG);
        // The normalised string is a temporary that lives until the end of the full expression, so
        // its c_str() is valid during the call but must not be kept by the callee.
        return gige::GigeReadId(gige::normaliseGigeId(id).c_str(), kind, size, out);
    });
}

ORVIKCAM_EXPORT HRESULT DllGigeWriteId(const char16_t *id, char kind, unsigned size, const void *data)
{
    return guardedHr([&] {
        if (!id || !*id)
            return E_INVALIDARG;
        // Logs the address and size of the data, not its content.
        orvikcam::callLine("DllGigeWriteId", "%ls, %c, %u, %p", id, kind, size, data);
        return gige::GigeWriteId(gige::normaliseGigeId(id).c_str(), kind, size, data);
    });
}

// Library-wide texts, log control and auto-exposure defaults.
ORVIKCAM_EXPORT const char16_t *Orvikcam_Version(void)
{
    // A string literal lives as long as the library stays loaded, so the caller must not free it.
    // The same holds for the other text functions here, though some return UTF-16 and some plain
    // char.
    return u"54.22876.20230702";
}

ORVIKCAM_EXPORT const char *DllVersion(void)
{
    return orvikcam::kSdkVersion;
}

ORVIKCAM_EXPORT const char16_t *DllCompany(void)
{
    return u"OrvikOptical";
}

ORVIKCAM_EXPORT const char16_t *DllCamName(void)
{
    return u"OrvikCam";
}

ORVIKCAM_EXPORT const char16_t *DllMmgrName(void) __attribute__((alias("DllCamName")));

ORVIKCAM_EXPORT const char *DllPrefix(void)
{
    return "Orvikcam";
}

// Either pointer may be null when the caller wants only the other value.
ORVIKCAM_EXPORT HRESULT DllGetDefAE(unsigned *time, unsigned short *gain)
{
    if (time)
        *time = 350000;
    if (gain)
        *gain = 500;
    return S_OK;
}

ORVIKCAM_EXPORT HRESULT Orvikcam_log_File(const char16_t *path)
{
    // A null path is passed on as an empty string. The conversion sits inside the guard, since
    // building the string can throw.
    return guardedHr([&] { return orvikcam::openLogFile(path ? Win::toUtf8(path) : std::string()); });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_log_Level(unsigned level)
{
    return guardedHr([&] { return orvikcam::setLogLevel(level); });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_get_Name(const char16_t *id, char *name)
{
    return guardedHr([&] {
        if (!id || !*id)
            return E_INVALIDARG;
        if (!name)
            return E_POINTER;
        const std::u16string clean = orvikcam::cleanCameraId(id);
        // An id can be non-empty and still have nothing left after cleaning, such as "$" or ";x".
        if (clean.empty())
            return E_INVALIDARG;
        // Tested after cleaning, which removes one leading '#' but never a '~': "~x" goes to GigE
        // as it is, "##x" arrives as "#x" and goes there too, while "#x" becomes "x" and is looked
        // up on USB.
        if (clean[0] == u'~' || clean[0] == u'#')
            return gige::GigeGetCameraName(clean.c_str(), name, 64);
        return orvikcam::CUsb::GetNameById(clean.c_str(), name);
    });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_GigeEnable(OrvikcamGigeCallback callback, void *context)
{
    // Shares the first-call count with DllGigeEnable, so a call to either makes later calls to
    // both return S_FALSE.
    return DllGigeEnable(callback, context);
}

// Image functions without a camera.

ORVIKCAM_EXPORT int DllAwbOnce(void *image, int width, int height, int left, int top, int right, int bottom, int bits)
{
    // The guard's fallback here is 1, unlike the 0 used by the ST4 functions.
    return guarded(1, [&] { return orvikcam::DllAwbOnceImpl(image, width, height, left, top, right, bottom, bits); });
}

// Measures a centred window one fifth of the image in each direction: for 1920 x 1080 that is 384
// x 216 at left 768, top 432. The guard's fallback is -1.0.
ORVIKCAM_EXPORT double Orvikcam_calc_ClarityFactor(const void *image, int bits, unsigned width, unsigned height)
{
    return guarded(-1.0, [&] {
        return orvikcam::CalcClarityFactor(image, bits, width, height, (width - width / 5) / 2,
                                           (height - height / 5) / 2, width / 5, height / 5);
    });
}

// The same measure over a window the caller chooses; its position and size are passed on as given.
ORVIKCAM_EXPORT double Orvikcam_calc_ClarityFactorV2(const void *image, int bits, unsigned width, unsigned height,
                                                     unsigned left, unsigned top, unsigned windowWidth,
                                                     unsigned windowHeight)
{
    return guarded(-1.0, [&] {
        return orvikcam::CalcClarityFactor(image, bits, width, height, left, top, windowWidth, windowHeight);
    });
}

extern "C++" {
namespace {

// The first character lands in the lowest byte, so "MONO" is 0x4F4E4F4D. Going through uint8_t
// keeps a negative char from spreading its sign into the higher bytes. The enclosing extern "C++"
// is there because templates such as greyRows can't have C linkage.
std::uint32_t fourCCOf(const char *s)
{
    return std::uint32_t(std::uint8_t(s[0])) | std::uint32_t(std::uint8_t(s[1])) << 8
           | std::uint32_t(std::uint8_t(s[2])) << 16 | std::uint32_t(std::uint8_t(s[3])) << 24;
}

// Grey to colour rows: each sample (shifted down by shift) in the first three
// channels, a zero fourth when P is 4; out rows are pitch samples apart.
template <typename In, typename Out, int P>
void greyRows(const In *in, Out *out, std::size_t w, std::size_t h, std::size_t pitch, int shift)
{
    for (std::size_t y = 0; y < h; ++y) {
        // Input rows are packed, w samples each with no padding; only the output has a pitch.
        const In *row = in + y * w;
        Out *o = out + y * pitch;
        for (std::size_t x = 0; x < w; ++x, o += P) {
            // With a shift of 4, a 12-bit sample of 4095 becomes 255.
            const Out v = Out(row[x] >> shift);
            o[0] = v;
            o[1] = v;
            o[2] = v;
            if constexpr (P == 4)
                o[3] = 0;
        }
    }
}

// 8-bit grey to 24-bit rows, sixteen pixels per three shuffles.
__attribute__((target("ssse3"))) void greyRows8To24Ssse3(const std::uint8_t *in, std::uint8_t *out, std::size_t w,
                                                        std::size_t h, std::size_t pitch)
{
    // Each mask byte names the source pixel to copy. Sixteen pixels fill 48 bytes, so two of them
    // straddle a register boundary: pixel 5 has one copy in the first mask and two in the second,
    // pixel 10 two in the second and one in the third.
    const __m128i m0 = _mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
    const __m128i m1 = _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10);
    const __m128i m2 = _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15);
    for (std::size_t y = 0; y < h; ++y) {
        const std::uint8_t *row = in + y * w;
        std::uint8_t *o = out + y * pitch;
        std::size_t x = 0;
        // Runs only while sixteen whole pixels remain, so neither the load nor the three stores
        // pass the end of the row's pixels.
        for (; x + 16 <= w; x += 16, o += 48) {
            const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + x));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm_shuffle_epi8(g, m0));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(o + 16), _mm_shuffle_epi8(g, m1));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(o + 32), _mm_shuffle_epi8(g, m2));
        }
        // Takes the rest one by one: a row of 20 pixels has 16 done by shuffles and 4 here.
        for (; x < w; ++x, o += 3)
            o[0] = o[1] = o[2] = row[x];
    }
}

// Grey to colour: each sample in the first three channels, a zero fourth.
void monoToColour(std::size_t w, std::size_t h, const void *input, void *output, int bits, int outputBits)
{
    const int P = outputBits == 32 || outputBits == 64 ? 4 : 3;
    // These combinations leave the output untouched: input of 16 bits, and 8-bit input with 16-bit
    // output samples.
    if (bits >= 16 || (bits <= 8 && (outputBits == 48 || outputBits == 64)))
        return;
    // Input of 9 to 15 bits is read as one 16-bit sample per pixel.
    const bool wideIn = bits > 8, wideOut = outputBits == 48 || outputBits == 64;
    const std::size_t sampleBytes = wideOut ? 2 : 1;
    // Measured in samples. Three-channel rows are padded to a multiple of 4 bytes: 5 pixels take
    // 15 bytes padded to 16 at 24 bits, and 30 padded to 32, which is 16 samples, at 48 bits.
    // Four-channel rows are multiples of 4 already.
    const std::size_t pitch = P == 4 ? w * 4 : ((w * 3 * sampleBytes + 3) & ~std::size_t(3)) / sampleBytes;
    // Only a reduction to 8 bits shifts. In 16-bit output a 12-bit value keeps its range of 0 to
    // 4095.
    const int shift = wideIn && !wideOut ? bits - 8 : 0;
    const auto *in8 = static_cast<const std::uint8_t *>(input);
    const auto *in16 = static_cast<const std::uint16_t *>(input);
    auto *out8 = static_cast<std::uint8_t *>(output);
    auto *out16 = static_cast<std::uint16_t *>(output);
    const orvikcam::ProcessState &state = orvikcam::processState();
    // The shuffle routine is compiled for SSSE3 whatever the build targets, so running it on a
    // processor without those instructions would raise an illegal instruction. Both the detected
    // support and the permission flag must be set. Relaxed order is enough, as either path writes
    // the same pixels.
    const bool simd = state.ssse3 && (state.flags.load(std::memory_order_relaxed) & orvikcam::kFlagSimdAllowed);
    if (!wideIn && P == 3 && simd)
        greyRows8To24Ssse3(in8, out8, w, h, pitch);
    else if (!wideIn)
        P == 4 ? greyRows<std::uint8_t, std::uint8_t, 4>(in8, out8, w, h, pitch, 0)
               : greyRows<std::uint8_t, std::uint8_t, 3>(in8, out8, w, h, pitch, 0);
    else if (!wideOut)
        P == 4 ? greyRows<std::uint16_t, std::uint8_t, 4>(in16, out8, w, h, pitch, shift)
               : greyRows<std::uint16_t, std::uint8_t, 3>(in16, out8, w, h, pitch, shift);
    else
        P == 4 ? greyRows<std::uint16_t, std::uint16_t, 4>(in16, out16, w, h, pitch, 0)
               : greyRows<std::uint16_t, std::uint16_t, 3>(in16, out16, w, h, pitch, 0);
}

} // namespace
} // extern "C++"

ORVIKCAM_EXPORT void Orvikcam_deBayerV2(unsigned fourCC, int width, int height, const void *input, void *output,
                                        unsigned char bits, unsigned char outputBits)
{
    guarded(0, [&] {
        // Bad arguments leave the output untouched and the caller gets no sign of it, as the
        // export returns nothing; the 0 exists only because the guard needs a value.
        if (!input || !output || width < 1 || height < 1 || bits < 8 || bits > 16)
            return 0;
        if (outputBits != 24 && outputBits != 32 && outputBits != 48 && outputBits != 64)
            return 0;
        const std::size_t w = std::size_t(width), h = std::size_t(height);
        if (fourCC == fourCCOf("YUY2") || fourCC == fourCCOf("YUYV")) {
            // The converter is given neither bits nor outputBits, so for these two codes the
            // requested depths have no influence on the conversion.
            orvikcam::YuvToBgr24(static_cast<const std::uint8_t *>(input), static_cast<std::uint8_t *>(output),
                                 width, height);
        } else if (fourCC == fourCCOf("MONO") || fourCC == fourCCOf("YYYY")) {
            monoToColour(w, h, input, output, bits, outputBits);
        } else {
            // Any code not matched above ends up here, including ones that name no known format.
            orvikcam::DeBayerBilinear(fourCC, w, h, input, output, bits, outputBits);
        }
        return 0;
    });
}

ORVIKCAM_EXPORT void Orvikcam_deBayer(unsigned fourCC, int width, int height, const void *input, void *output,
                                      unsigned char bits)
{
    Orvikcam_deBayerV2(fourCC, width, height, input, output, bits, 24);
}

// ---- camera handles ---------------------------------------------------------

} // extern "C"

namespace {

using orvikcam::BaseImpl;

using orvikcam::withCamera;

// The three callback slots stand for different callback versions. Each start function fills its
// own and leaves the others null, so which slots are set is all that tells the camera how it was
// started.
HRESULT startCamera(HOrvikcam h, OrvikcamDataCallback v1, OrvikcamDataCallback v2, OrvikcamDataCallback v4,
                    void *context, OrvikcamEventCallback event, void *eventContext, void *window, unsigned message)
{
    return withCamera(h, [&](BaseImpl &c) {
        return c.start(v1, v2, v4, nullptr, nullptr, context, event, eventContext, window, message);
    });
}

// Takes the place of a null event callback, so that the camera still receives a non-null one.
void dropEvent(unsigned, void *) {}

HRESULT pullSized(HOrvikcam h, bool still, void *buffer, int bits, int rowPitch, unsigned *width, unsigned *height)
{
    // Logged before the handle is looked up, so calls with an invalid handle appear in the log as
    // well.
    orvikcam::callLine(still ? "Vyracam_PullStillImageWithRowPitch" : "Vyracam_PullImageWithRowPitch",
                       "%p, %p, %d, %d, %p, %p", static_cast<void *>(h), buffer, bits, rowPitch,
                       static_cast<void *>(width), static_cast<void *>(height));
    return withCamera(h, [&](BaseImpl &c) -> HRESULT {
        // Without a buffer the call can only report the frame size, and then both pointers are
        // required. With a buffer, either or both may be null.
        if (!buffer && !(width && height))
            return E_INVALIDARG;
        OrvikcamFrameInfo info{};
        const HRESULT hr = still ? c.PullStillImageV2(buffer, bits, rowPitch, &info)
                                 : c.PullImageV2(buffer, bits, rowPitch, &info);
        // Failures leave the caller's width and height unchanged. Non-negative codes other than
        // S_OK count as success and are returned as they are.
        if (hr < 0)
            return hr;
        if (width)
            *width = info.width;
        if (height)
            *height = info.height;
        return hr;
    });
}

HRESULT pullV2(HOrvikcam h, bool still, void *buffer, int bits, int rowPitch, OrvikcamFrameInfoV2 *info)
{
    orvikcam::callLine(still ? "Vyracam_PullStillImageWithRowPitchV2" : "Vyracam_PullImageWithRowPitchV2",
                       "%p, %p, %d, %d, %p", static_cast<void *>(h), buffer, bits, rowPitch, static_cast<void *>(info));
    return withCamera(h, [&](BaseImpl &c) -> HRESULT {
        // Either the buffer or the info may be missing, but not both, since the call would then
        // have nothing to deliver.
        if (!buffer && !info)
            return E_INVALIDARG;
        // The camera fills the full structure, so it gets a local one; the caller's V2 structure
        // is a different type.
        OrvikcamFrameInfo full{};
        const HRESULT hr = still ? c.PullStillImageV2(buffer, bits, rowPitch, &full)
                                 : c.PullImageV2(buffer, bits, rowPitch, &full);
        // Copies the leading bytes of the full structure, so OrvikcamFrameInfoV2 must keep the
        // same layout as the start of OrvikcamFrameInfo. A field added or moved in either has to
        // respect this.
        if (hr >= 0 && info)
            std::memcpy(info, &full, sizeof *info);
        return hr;
    });
}

} // namespace

extern "C" {

ORVIKCAM_EXPORT HOrvikcam Orvikcam_Open(const char16_t *id)
{
    return guarded<HOrvikcam>(nullptr, [&]() -> HOrvikcam {
        // A null id is replaced by an empty string for the log line only; the tests below still
        // see the original.
        orvikcam::callLine("Vyracam_Open", "%ls", id ? id : u"");
        BaseImpl *camera = nullptr;
        // Null and "" ask for the first camera without a marker, and a lone "$" or "@" passes that
        // marker along. Anything longer, such as "@abc", goes to OpenInternal whole, marker
        // included.
        if (!id || !id[0])
            camera = orvikcam::OpenFirst(0);
        else if ((id[0] == u'$' || id[0] == u'@') && !id[1])
            camera = orvikcam::OpenFirst(id[0]);
        else
            camera = orvikcam::OpenInternal(id);
        // The caller gets the camera's handle value, not the address of the object; later calls
        // turn it back through findHandle.
        return camera ? reinterpret_cast<HOrvikcam>(camera->handle()) : nullptr;
    });
}

ORVIKCAM_EXPORT HOrvikcam DllOpen(const char16_t *id) __attribute__((alias("Orvikcam_Open")));

ORVIKCAM_EXPORT void Orvikcam_Close(HOrvikcam h)
{
    guarded(0, [&] {
        orvikcam::callLine("Vyracam_Close", "%p", static_cast<void *>(h));
        // Uses takeHandle where the other exports look the handle up with findHandle. If it yields
        // no camera the call does nothing, and there is no return value to report that.
        if (BaseImpl *camera = orvikcam::takeHandle(h))
            camera->close();
        return 0;
    });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_StartPullModeWithWndMsg(HOrvikcam h, void *window, unsigned message)
{
    orvikcam::callLine("Vyracam_StartPullModeWithWndMsg", "%p, %p, %u", static_cast<void *>(h), window, message);
    // Both are required: without a window or with message number 0 there would be nothing to post
    // to.
    if (!window || !message)
        return E_INVALIDARG;
    return startCamera(h, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, window, message);
}

ORVIKCAM_EXPORT HRESULT Orvikcam_StartPullModeWithCallback(HOrvikcam h, OrvikcamEventCallback callback, void *context)
{
    orvikcam::callLine("Vyracam_StartPullModeWithCallback", "%p, %p, %p", static_cast<void *>(h),
                       reinterpret_cast<void *>(callback), context);
    // A null callback is accepted here, unlike in the push modes, and replaced by dropEvent. The
    // context goes into the event context slot; the data context stays null.
    return startCamera(h, nullptr, nullptr, nullptr, nullptr, callback ? callback : dropEvent, context, nullptr, 0);
}

ORVIKCAM_EXPORT HRESULT DllStartPullModeWithCallback(HOrvikcam h, OrvikcamEventCallback callback, void *context)
    __attribute__((alias("Orvikcam_StartPullModeWithCallback")));

ORVIKCAM_EXPORT HRESULT Orvikcam_StartPushMode(HOrvikcam h, OrvikcamDataCallback callback, void *context)
{
    orvikcam::callLine("Vyracam_StartPushMode", "%p, %p, %p", static_cast<void *>(h), reinterpret_cast<void *>(callback),
                       context);
    if (!callback)
        return E_INVALIDARG;
    // The context belongs to the data callback here, and no event callback or window is set.
    return startCamera(h, callback, nullptr, nullptr, context, nullptr, nullptr, nullptr, 0);
}

ORVIKCAM_EXPORT HRESULT Orvikcam_StartPushModeV2(HOrvikcam h, OrvikcamDataCallback callback, void *context)
{
    orvikcam::callLine("Vyracam_StartPushModeV2", "%p, %p, %p", static_cast<void *>(h), reinterpret_cast<void *>(callback),
                       context);
    if (!callback)
        return E_INVALIDARG;
    return startCamera(h, nullptr, callback, nullptr, context, nullptr, nullptr, nullptr, 0);
}

ORVIKCAM_EXPORT HRESULT Orvikcam_StartPushModeV3(HOrvikcam h, OrvikcamDataCallback callback, void *context,
                                                 OrvikcamEventCallback event, void *eventContext)
{
    orvikcam::callLine("Vyracam_StartPushModeV3", "%p, %p, %p, %p, %p", static_cast<void *>(h),
                       reinterpret_cast<void *>(callback), context, reinterpret_cast<void *>(event), eventContext);
    if (!callback)
        return E_INVALIDARG;
    // Uses the same callback slot as Orvikcam_StartPushModeV2 and adds an event callback with a
    // context of its own. A null event callback is passed on as null, without the dropEvent
    // substitute.
    return startCamera(h, nullptr, callback, nullptr, context, event, eventContext, nullptr, 0);
}

ORVIKCAM_EXPORT HRESULT Orvikcam_StartPushModeV4(HOrvikcam h, OrvikcamDataCallback callback, void *context,
                                                 OrvikcamEventCallback event, void *eventContext)
{
    orvikcam::callLine("Vyracam_StartPushModeV4", "%p, %p, %p, %p, %p", static_cast<void *>(h),
                       reinterpret_cast<void *>(callback), context, reinterpret_cast<void *>(event), eventContext);
    if (!callback)
        return E_INVALIDARG;
    // Differs from Orvikcam_StartPushModeV3 only in the slot the data callback goes into.
    return startCamera(h, nullptr, nullptr, callback, context, event, eventContext, nullptr, 0);
}

ORVIKCAM_EXPORT HRESULT Orvikcam_Stop(HOrvikcam h)
{
    orvikcam::callLine("Vyracam_Stop", "%p", static_cast<void *>(h));
    return withCamera(h, [](BaseImpl &c) {
        // Nothing from stop() is reported, so an issued handle gives S_OK whether or not the
        // camera was running.
        c.stop();
        return S_OK;
    });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_Pause(HOrvikcam h, int pause)
{
    orvikcam::callLine("Vyracam_Pause", "%p, %d", static_cast<void *>(h), pause);
    // Any non-zero value pauses and 0 resumes.
    return withCamera(h, [&](BaseImpl &c) { return c.pause(pause != 0); });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_Snap(HOrvikcam h, unsigned resolution)
{
    orvikcam::callLine("Vyracam_Snap", "%p, %u", static_cast<void *>(h), resolution);
    // The same request as Orvikcam_SnapN with one frame.
    return withCamera(h, [&](BaseImpl &c) { return c.snap(resolution, 1, false, 0); });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_SnapN(HOrvikcam h, unsigned resolution, unsigned frames)
{
    orvikcam::callLine("Vyracam_SnapN", "%p, %u, %u", static_cast<void *>(h), resolution, frames);
    return withCamera(h, [&](BaseImpl &c) { return c.snap(resolution, frames, false, 0); });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_SnapR(HOrvikcam h, unsigned resolution, unsigned frames)
{
    orvikcam::callLine("Vyracam_SnapR", "%p, %u, %u", static_cast<void *>(h), resolution, frames);
    // Differs from Orvikcam_SnapN only in the third argument, which is true here.
    return withCamera(h, [&](BaseImpl &c) { return c.snap(resolution, frames, true, 0); });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_Trigger(HOrvikcam h, unsigned short frames)
{
    orvikcam::callLine("Vyracam_Trigger", "%p, %hu", static_cast<void *>(h), frames);
    return withCamera(h, [&](BaseImpl &c) { return c.trigger(frames); });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_TriggerSync(HOrvikcam h, unsigned timeout, void *buffer, int bits, int rowPitch,
                                             OrvikcamFrameInfo *info)
{
    orvikcam::callLine("Vyracam_TriggerSync", "%p, %u, %p, %d, %d, %p", static_cast<void *>(h), timeout, buffer, bits,
                       rowPitch, static_cast<void *>(info));
    // Buffer and info go to the camera without a check here, unlike in the pull functions.
    return withCamera(h, [&](BaseImpl &c) { return c.triggersync(timeout, buffer, bits, rowPitch, info); });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_Flush(HOrvikcam h)
{
    orvikcam::callLine("Vyracam_Flush", "%p", static_cast<void *>(h));
    return withCamera(h, [](BaseImpl &c) { return c.flush(); });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_PullImage(HOrvikcam h, void *buffer, int bits, unsigned *width, unsigned *height)
{
    // The forms without a row pitch pass 0 for it and share the code, and therefore the log name,
    // of the forms with one.
    return pullSized(h, false, buffer, bits, 0, width, height);
}

ORVIKCAM_EXPORT HRESULT Orvikcam_PullImageWithRowPitch(HOrvikcam h, void *buffer, int bits, int rowPitch,
                                                       unsigned *width, unsigned *height)
{
    return pullSized(h, false, buffer, bits, rowPitch, width, height);
}

ORVIKCAM_EXPORT HRESULT Orvikcam_PullStillImage(HOrvikcam h, void *buffer, int bits, unsigned *width,
                                                unsigned *height)
{
    return pullSized(h, true, buffer, bits, 0, width, height);
}

ORVIKCAM_EXPORT HRESULT Orvikcam_PullStillImageWithRowPitch(HOrvikcam h, void *buffer, int bits, int rowPitch,
                                                            unsigned *width, unsigned *height)
{
    return pullSized(h, true, buffer, bits, rowPitch, width, height);
}

ORVIKCAM_EXPORT HRESULT Orvikcam_PullImageV2(HOrvikcam h, void *buffer, int bits, OrvikcamFrameInfoV2 *info)
{
    return pullV2(h, false, buffer, bits, 0, info);
}

ORVIKCAM_EXPORT HRESULT Orvikcam_PullImageWithRowPitchV2(HOrvikcam h, void *buffer, int bits, int rowPitch,
                                                         OrvikcamFrameInfoV2 *info)
{
    return pullV2(h, false, buffer, bits, rowPitch, info);
}

ORVIKCAM_EXPORT HRESULT DllPullImageWithRowPitchV2(HOrvikcam h, void *buffer, int bits, int rowPitch,
                                                   OrvikcamFrameInfoV2 *info)
    __attribute__((alias("Orvikcam_PullImageWithRowPitchV2")));

ORVIKCAM_EXPORT HRESULT Orvikcam_PullStillImageV2(HOrvikcam h, void *buffer, int bits, OrvikcamFrameInfoV2 *info)
{
    // Still and live frames differ only in the flag, which picks the camera method and the log
    // name in pullV2.
    return pullV2(h, true, buffer, bits, 0, info);
}

ORVIKCAM_EXPORT HRESULT Orvikcam_PullStillImageWithRowPitchV2(HOrvikcam h, void *buffer, int bits, int rowPitch,
                                                              OrvikcamFrameInfoV2 *info)
{
    return pullV2(h, true, buffer, bits, rowPitch, info);
}

ORVIKCAM_EXPORT HRESULT Orvikcam_PullImageV3(HOrvikcam h, void *buffer, int still, int bits, int rowPitch,
                                             OrvikcamFrameInfo *info)
{
    orvikcam::callLine("Vyracam_PullImageV3", "%p, %p, %d, %d, %d, %p", static_cast<void *>(h), buffer, still, bits,
                       rowPitch, static_cast<void *>(info));
    return withCamera(h, [&](BaseImpl &c) -> HRESULT {
        if (!buffer && !info)
            return E_INVALIDARG;
        // The caller's structure already has the full type, so the camera gets it directly and no
        // copy is needed. Any non-zero still selects the still image.
        return still ? c.PullStillImageV3(buffer, bits, rowPitch, info) : c.PullImageV3(buffer, bits, rowPitch, info);
    });
}

} // extern "C"
