// The white- and black-balance values PlBase hands to its processor: gains,
// black levels, the initial gains and the colour matrix, and the per-format
// black-balance keys of the store.

#include "plbase.h"

#include "onproc_p.h"

#include "colourstage.h"
#include "implcfg.h"
#include "modelrecord.h"
#include "orvikcamlog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace orvikcam {

namespace {

// The callers' three-letter prefixes, at most three digits and the terminator need seven bytes, so
// nothing is cut off. "BBG" with format 4 gives "BBG4".
std::string formatKey(const char *prefix, std::uint8_t format)
{
    char key[16];
    std::snprintf(key, sizeof key, "%s%u", prefix, unsigned(format));
    return key;
}

} // namespace

HRESULT PlBase::PL_SetWhiteBalanceGain(const int gains[3])
{
    // A store with temptint() set refuses gains before anything else is checked. A monochrome
    // model later accepts the call but changes nothing.
    if (store && store->temptint())
        return E_NOTIMPL;
    if (!hasProcessor())
        return E_UNEXPECTED;
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %d, %d, %d", "PL_SetWhiteBalanceGain", gains[0], gains[1], gains[2]);
    if (isMono())
        return S_OK;
    int g[3];
    for (int i = 0; i < 3; ++i)
        g[i] = std::clamp(gains[i], -127, 127);
    if (store) {
        store->PutI32("WBGainR", g[0]);
        store->PutI32("WBGainG", g[1]);
        store->PutI32("WBGainB", g[2]);
    }
    onProc(*this, [&](auto &p) {
        for (int i = 0; i < 3; ++i)
            p.wbGain[i] = g[i] + 128;
        // Green goes in the upper 16 bits of temperature, red in the lower, blue in tint. Gains
        // 10, 0, -20 become 138, 128, 108, so temperature is 0x80008A and tint 108. The offset
        // keeps each value in 1..255, so no sign bits spill into the neighbouring half.
        p.settings.temperature = std::int32_t((std::uint32_t(g[1] + 128) << 16) | std::uint32_t(g[0] + 128));
        p.settings.tint = g[2] + 128;
        RebuildWbTables(&p);
        return 0;
    });
    return S_OK;
}

HRESULT PlBase::PL_SetBlackBalance(const std::uint16_t levels[3])
{
    if (!hasProcessor())
        return E_UNEXPECTED;
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %d, %d, %d", "PL_SetBlackBalance", levels[0], levels[1], levels[2]);
    onProc(*this, [&](auto &p) {
        // The three levels change under one lock, so a reader holding it never sees a mix of old
        // and new.
        std::lock_guard<std::mutex> lock(p.settingsMutex);
        std::copy(levels, levels + 3, p.settings.blackLevel);
        return 0;
    });
    return S_OK;
}

void PlBase::ApplyInitWbGain()
{
    if (initWbGain[0] <= 0 || !hasProcessor())
        return;
    onProc(*this, [&](auto &p) {
        for (int i = 0; i < 3; ++i)
            p.baseWbGain[i] = useInitWbGain ? initWbGain[i] : 256;
        RebuildWbTables(&p);
        return 0;
    });
}

void PlBase::ApplyColorMatrix()
{
    // The negated comparison also turns away a NaN. A first coefficient at or below about 1.2e-7
    // means there is no matrix to apply.
    if (!(colorMatrix[0] > 1.0 / (1 << 23)) || !hasProcessor())
        return;
    double use[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    if (useColorMatrix) {
        std::memcpy(use, colorMatrix, sizeof use);
        normaliseMatrixRows(use);
    }
    onProc(*this, [&](auto &p) {
        std::memcpy(p.colorMatrix, use, sizeof use);
        SetColorMatrixTables(&p);
        return 0;
    });
}

void PlBase::LoadBlackBalance(std::uint16_t out[3], std::uint8_t format)
{
    // Caps a stored level at the format's full scale: format 2 has 12 bits, giving 4095, and
    // formats that are not wide give 255.
    const std::uint16_t maximum = std::uint16_t(
        isWideFormat(format) && format < kPixelFormatCount ? (1u << kPixelFormats[format].bitDepth) - 1 : 255);
    if (!store) {
        std::fill(out, out + 3, std::uint16_t(0));
        return;
    }
    if (isMono()) {
        std::fill(out, out + 3, store->GetU16Clamped(formatKey("BBG", format), 0, 0, maximum));
        return;
    }
    out[0] = store->GetU16Clamped(formatKey("BBR", format), 0, 0, maximum);
    out[1] = store->GetU16Clamped(formatKey("BBG", format), 0, 0, maximum);
    out[2] = store->GetU16Clamped(formatKey("BBB", format), 0, 0, maximum);
}

void PlBase::StoreBlackBalance(const std::uint16_t levels[3], std::uint8_t format)
{
    if (!store)
        return;
    // Green is the one key written for a monochrome model, because LoadBlackBalance fills all
    // three levels from it.
    store->PutU16(formatKey("BBG", format), levels[1]);
    if (isMono())
        return;
    store->PutU16(formatKey("BBR", format), levels[0]);
    store->PutU16(formatKey("BBB", format), levels[2]);
}

} // namespace orvikcam
