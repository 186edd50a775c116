/*
 * Decides whether the description a discovered camera sends of itself can be used, and adjusts the
 * few parts that can be put right. gige_unpack turns the raw reply into a GigeCameraInfo and finds
 * the header size. fix_camera then tests that structure rule by rule, starting with fix_simple,
 * which fills in the address, serial and key. The rules run in a fixed order because later ones
 * rely on earlier ones, and the first broken rule ends the check with a trace line and false.
 */
#include "gige_checks.h"

#include "gige_packet.h"
#include "orvikcamlog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace gige {

namespace {

// Masks for info.flags. kNetworkField covers the four bits 45 to 48 and kNetworkBit45 is the
// lowest of them, so fix_camera can set that bit as the default when the whole field is empty.
constexpr std::uint64_t kCmos = 0x1, kCcd1 = 0x2, kCcd2 = 0x4;
constexpr std::uint64_t kMono = 0x10;
constexpr std::uint64_t kBinOrSkip = 0x20;
constexpr std::uint64_t kIsp = 0x40000;
constexpr std::uint64_t kTriggerSoftware = 0x80000;
constexpr std::uint64_t kTriggerExternal = 0x100000;
constexpr std::uint64_t kTriggerSingle = 0x200000;
constexpr std::uint64_t kPreciseFrameRate = 0x4000000000ull;
constexpr std::uint64_t kNetworkField = 0x1E00000000000ull;
constexpr std::uint64_t kNetworkBit45 = 0x200000000000ull;

#define GIGE_TRACE(...) ORVIKCAM_LOG_IF(::orvikcam::kLogNormalMask, __VA_ARGS__)
#define GIGE_WARN(...) ORVIKCAM_LOG_IF(::orvikcam::kLogErrorMask, __VA_ARGS__)

const char *const kFix = "fix_camera";

// An empty string also passes, so fix_simple accepts a camera that gives no date.
bool isDigits(const std::string &s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Needs a non-null pointer. The ranges [0, 1] and [0, 9] pass; [0, 0] fails because it leaves
// nothing to choose, and [1, 5] because it does not start at zero.
bool rangeFromZero(const GigeParameter *p)
{
    return p->minimum == 0 && p->maximum >= 1;
}

bool checkResolutions(const GigeCameraInfo &info)
{
    if (info.resolutions.empty())
        return false;
    // The first entry is the reference: its ratio must be 1:1, and no later entry may cover a
    // larger area.
    const GigeResolution &first = info.resolutions.front();
    if (first.ratioNumerator != 1 || first.ratioDenominator != 1)
        return false;
    const std::uint32_t firstArea = first.width * first.height;
    for (const GigeResolution &r : info.resolutions) {
        const std::uint32_t area = r.width * r.height;
        // A ratio below one is refused, so 3/2 passes and 2/3 does not, and a zero denominator
        // never passes. A frame rate of zero is accepted only for an entry whose area is zero.
        if (area > firstArea || r.ratioDenominator < 1 || r.ratioNumerator < r.ratioDenominator
            || (area != 0 && r.frameRate == 0))
            return false;
    }
    return true;
}

bool checkIspOffsets(GigeCameraInfo &info)
{
    // Without the ISP flag the offsets are dropped, so a list of the wrong length does not cause a
    // refusal.
    if (!(info.flags & kIsp)) {
        info.ispOffsets.clear();
        return true;
    }
    const std::size_t n = info.ispOffsets.size();
    const std::size_t res = info.resolutions.size();
    // With three resolutions the list may hold 0, 2 or 6 values, or 10 (4 * 3 - 2) when kBinOrSkip
    // is set. The subtraction cannot wrap, because checkResolutions has already refused an empty
    // resolution list.
    return n == 0 || n == 2 || n == 2 * res || ((info.flags & kBinOrSkip) && n == 4 * res - 2);
}

} // namespace

// Returns a copy of the same length for log lines, with control bytes shown as '?'. Bytes of 128
// and above stay as they are.
std::string printableText(const std::string &text)
{
    std::string out = text;
    for (char &c : out) {
        // Without the cast, a platform with signed char would see bytes above 127 as negative and
        // replace them too.
        const auto u = static_cast<unsigned char>(c);
        if (u < 32 || u == 127)
            c = '?';
    }
    return out;
}

// Refuses path separators, semicolons and double dots. A single dot is fine, so "a1.5" passes and
// "a..5" fails, and so does empty text pass.
bool isSafeName(const std::string &text)
{
    return text.find_first_of(";/\\") == std::string::npos && text.find("..") == std::string::npos;
}

bool fix_simple(GigeCameraInfo &info, const std::string &sourceIp)
{
    const std::size_t dateLength = info.productionDate.size();
    // The date is optional, but when present it must be exactly six or eight digits.
    if ((dateLength != 0 && dateLength != 6 && dateLength != 8) || !isDigits(info.productionDate)) {
        GIGE_TRACE("%s: bad product date", "fix_simple");
        return false;
    }
    info.ipText = sourceIp;
    const bool macZero = std::all_of(info.mac.begin(), info.mac.end(), [](std::uint8_t b) { return b == 0; });
    // A camera without a serial gets its MAC address in its place, unless that is all zero. Six
    // bytes make twelve hex digits, and the terminator brings the buffer to 13.
    if (info.serial.empty() && !macZero) {
        char hex[13];
        std::snprintf(hex, sizeof hex, "%02X%02X%02X%02X%02X%02X", info.mac[0], info.mac[1], info.mac[2],
                      info.mac[3], info.mac[4], info.mac[5]);
        info.serial = hex;
    }
    // Built after the serial fallback, so that a serial taken from the MAC also becomes part of
    // the key.
    if (info.key.empty())
        info.key = info.ipText + "~" + info.serial;
    // Tested after the fallbacks, so that sent and derived values go through the same rules.
    if (!isSafeName(info.key) || !isSafeName(info.serial)) {
        GIGE_TRACE("%s: bad key or serial, ip = %s", "fix_simple", info.ipText.c_str());
        return false;
    }
    if (info.key.size() > kMaxKeyLength) {
        GIGE_TRACE("%s: key too long, %zu, ip = %s", "fix_simple", info.key.size(), info.ipText.c_str());
        return false;
    }
    return true;
}

// headerSize stays 0 unless the whole reply is accepted. The address in the failure line is
// whatever info holds at that moment, since fix_simple assigns it only later.
bool gige_unpack(GigeCameraInfo &info, std::size_t &headerSize, const std::uint8_t *data, std::size_t length,
                 int family)
{
    headerSize = 0;
    const auto fail = [&] {
        GIGE_WARN("%s: failed, ip = %s", "gige_unpack", info.ipText.c_str());
        return false;
    };
    // The length test must come first, because it keeps data[0] from being read in an empty reply.
    if (length == 0 || data[0] != 1)
        return fail();
    if (info.parse(data, length, family) < 0)
        return fail();
    if (info.magic[0] != 0x58 || info.magic[1] != 0x57) {
        GIGE_TRACE("%s: bad magic", "gige_unpack");
        return fail();
    }
    // A size of 0 is refused further down, after the trace, so the log still shows what a refused
    // camera reported. The texts have not been checked yet, hence printableText.
    const std::size_t size = headerSizeOfKind(info.headerKind);
    GIGE_TRACE("%s: ip = %s, sn = %s, pdate = %s, model = %s, hwver = %s, fwver = %s, fpgaver = %s, res = %u, "
               "hsize = %d",
               "gige_unpack", info.ipText.c_str(), printableText(info.serial).c_str(),
               printableText(info.productionDate).c_str(), printableText(info.model).c_str(),
               printableText(info.hardwareVersion).c_str(), printableText(info.firmwareVersion).c_str(),
               printableText(info.fpgaVersion).c_str(), unsigned(info.resolutionItems), int(size));
    if (info.model.empty() || info.resolutionItems < 1 || info.resolutionItems > GigeCameraInfo::kMaxResolutions
        || info.parameters.empty() || size == 0)
        return fail();
    headerSize = size;
    return true;
}

// Works on info in place, so a false result can leave it partly changed.
bool fix_camera(GigeCameraInfo &info, const std::string &sourceIp)
{
    // 1
    if (!fix_simple(info, sourceIp))
        return false;
    // 2
    const int sensors = !!(info.flags & kCmos) + !!(info.flags & kCcd1) + !!(info.flags & kCcd2);
    // Each !! turns a masked flag into 0 or 1, so the sum counts sensor types. Flags 0x1 and 0x2
    // together give 2, a conflict; exactly one must be set.
    if (sensors == 0) {
        GIGE_TRACE("%s: sensor flag missing", kFix);
        return false;
    }
    if (sensors > 1) {
        GIGE_TRACE("%s: sensor flag conflict", kFix);
        return false;
    }
    // 3, 4: the texts also become display names and settings keys.
    if (!GigeCameraInfo::isPrintable(info.model) || !isSafeName(info.model)) {
        GIGE_TRACE("%s: bad model name", kFix);
        return false;
    }
    if (!info.oem.empty() && (!GigeCameraInfo::isPrintable(info.oem) || !isSafeName(info.oem))) {
        GIGE_TRACE("%s: bad oem", kFix);
        return false;
    }
    // 5
    if (!(std::isfinite(info.pixelWidth) && info.pixelWidth > 0 && std::isfinite(info.pixelHeight)
          && info.pixelHeight > 0)) {
        // The isfinite tests above are needed for infinity, which would pass the greater-than-zero
        // comparison.
        GIGE_TRACE("%s: bad xpixsz = %f, ypixsz = %f", kFix, double(info.pixelWidth), double(info.pixelHeight));
        return false;
    }
    if (!std::all_of(info.colorMatrix.begin(), info.colorMatrix.end(), [](double v) { return std::isfinite(v); })) {
        GIGE_TRACE("%s: bad color matrix", kFix);
        return false;
    }
    // 6
    if (info.ioLines > 4) {
        GIGE_TRACE("%s: bad ioctrol = %hhu", kFix, info.ioLines);
        return false;
    }
    // 7
    if (!checkResolutions(info)) {
        GIGE_TRACE("%s: bad res", kFix);
        return false;
    }
    // 8
    if (!checkIspOffsets(info)) {
        GIGE_TRACE("%s: bad ispoffset", kFix);
        return false;
    }
    // 9
    if (info.defaultResolution >= info.resolutions.size()) {
        // The default is an index into resolutions: with three entries 0 to 2 are valid.
        GIGE_TRACE("%s: bad defres, %hhu", kFix, info.defaultResolution);
        return false;
    }
    // 10
    if ((info.flags & kNetworkField) == 0)
        info.flags |= kNetworkBit45;
    // 11
    if (info.flags & kTriggerExternal) {
        // An external trigger needs one to four I/O lines, the upper limit coming from rule 6, and
        // the software trigger as well. A camera without it must report no lines.
        if (info.ioLines == 0) {
            GIGE_TRACE("%s: bad ioctrol", kFix);
            return false;
        }
        if (!(info.flags & kTriggerSoftware)) {
            GIGE_TRACE("%s: no trigger software", kFix);
            return false;
        }
    } else if (info.ioLines != 0) {
        GIGE_TRACE("%s: bad ioctrol, %hhu", kFix, info.ioLines);
        return false;
    }
    // 12
    if ((info.flags & kTriggerSingle) && !(info.flags & kTriggerSoftware)) {
        GIGE_TRACE("%s: bad trigger single", kFix);
        return false;
    }
    // 13
    if (info.flags & kMono) {
        // The two mismatches are treated differently: a mono camera is corrected to bayer 4 and
        // loses feature bit 0, while a colour camera that claims bayer 4 is refused.
        if (info.bayer != 4) {
            info.bayer = 4;
            GIGE_TRACE("%s: mono camera force bayer to MONO", kFix);
        }
        if (info.features & 1) {
            info.features &= ~1u;
            GIGE_TRACE("%s: mono camera force no curve", kFix);
        }
    } else if (info.bayer == 4) {
        GIGE_TRACE("%s: color camera use MONO bayer", kFix);
        return false;
    }
    // 14
    for (const GigeParameter &p : info.parameters) {
        // Once this loop is through, each default lies inside its own range, so a default of 120
        // in [0, 100] ends here. The rules below add limits for single parameters.
        if (p.minimum > p.maximum || p.defaultValue < p.minimum || p.defaultValue > p.maximum) {
            GIGE_TRACE("%s: para range error, %u, [%d, %d], def = %d", kFix, p.id, p.minimum, p.maximum,
                       p.defaultValue);
            return false;
        }
    }
    // 15, 16
    const auto &f = info.roiFactors;
    // OR-ing the values keeps bit 0 if one of them is odd: 2 | 4 | 3 | 2 is 7, so the factors are
    // refused.
    if ((f[0] | f[1] | f[2] | f[3]) & 1) {
        GIGE_TRACE("%s: roifactor error, [%hu, %hu, %hu, %hu]", kFix, f[0], f[1], f[2], f[3]);
        return false;
    }
    if ((info.roiMinimum[0] | info.roiMinimum[1]) & 1) {
        GIGE_TRACE("%s: roimin error, [%hu, %hu]", kFix, info.roiMinimum[0], info.roiMinimum[1]);
        return false;
    }
    // 17
    if (info.flashRegions.size() < 3) {
        GIGE_TRACE("%s: mandatory flash (sensor, defect pixel, user)", kFix);
        return false;
    }
    for (std::uint32_t length : info.flashRegions) {
        // The lower bound catches a length of 0, which the remainder test alone would accept; 1536
        // passes the bound and fails the remainder.
        if (length < 1024 || length % 1024 != 0) {
            GIGE_TRACE("%s: flash length error, %u", kFix, length);
            return false;
        }
    }
    // 18
    if (info.flashBlockSize % 1024 != 0) {
        // Unlike the region lengths, a block size of 0 passes.
        GIGE_TRACE("%s: bad flash block, %u\n", kFix, info.flashBlockSize);
        return false;
    }
    // 19
    const GigeParameter *hdrK = info.parameter(54);
    const GigeParameter *hdrB = info.parameter(55);
    const GigeParameter *hdrT = info.parameter(56);
    // The limits apply only when all three parameters exist; a partial set is not tested here.
    if (hdrK && hdrB && hdrT) {
        if (hdrK->defaultValue < 1 || hdrK->defaultValue > 25500) {
            GIGE_TRACE("%s: bad hdr k def, %d\n", kFix, hdrK->defaultValue);
            return false;
        }
        if (hdrB->defaultValue > 65535) {
            GIGE_TRACE("%s: bad hdr b def, %d\n", kFix, hdrB->defaultValue);
            return false;
        }
        if (hdrT->defaultValue > 4094) {
            GIGE_TRACE("%s: bad hdr threshold def, %d\n", kFix, hdrT->defaultValue);
            return false;
        }
    }
    // 20
    for (std::uint32_t id : {4124u, 32u}) {
        // Both parameters are optional, and a missing one is skipped.
        const GigeParameter *p = info.parameter(id);
        if (p && !rangeFromZero(p)) {
            GIGE_TRACE("%s: para bad range, [%d, %d]", kFix, p->minimum, p->maximum);
            return false;
        }
    }
    // 21
    if (info.flags & kPreciseFrameRate) {
        // The flag decides which data is required: with it, these three values must be non-zero;
        // without it, parameter 15 must exist and have a range starting at zero.
        if (info.vminmargin == 0 || info.sensorclock == 0 || info.vminmax == 0) {
            GIGE_TRACE("%s: bad vminmargin(%u), sensorclock(%u) or vminmax(%u)", kFix, info.vminmargin,
                       info.sensorclock, info.vminmax);
            return false;
        }
    } else {
        const GigeParameter *speed = info.parameter(15);
        if (!speed) {
            GIGE_TRACE("%s: speed missing", kFix);
            return false;
        }
        if (!rangeFromZero(speed)) {
            GIGE_TRACE("%s: speed range error, [%d, %d]", kFix, speed->minimum, speed->maximum);
            return false;
        }
    }
    // 22
    if (const GigeParameter *overclock = info.parameter(63); overclock && !rangeFromZero(overclock)) {
        GIGE_TRACE("%s: overclock range error, [%d, %d]", kFix, overclock->minimum, overclock->maximum);
        return false;
    }
    // 23
    auto &fields = info.trailerFields;
    // Removal keeps the order and has to come before rule 24, which looks at the first remaining
    // field. With offsets 0 and 8, the second field becomes the front one.
    fields.erase(std::remove_if(fields.begin(), fields.end(), [](const GigeTrailerField &t) { return t.offset <= 0; }),
                 fields.end());
    // 24: a non-finite frequency counts as none.
    if (!(std::isfinite(info.tickFrequency) && info.tickFrequency > 0) && !fields.empty() && fields.front().id == 1) {
        GIGE_TRACE("%s: bad tsclock", kFix);
        return false;
    }
    return true;
}

} // namespace gige
