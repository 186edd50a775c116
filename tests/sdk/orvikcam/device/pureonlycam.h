/*
 * Gives each overridden operation a fixed answer and keeps no state, so calls may come in any
 * order and have no effect on later ones. Setters report S_OK and drop their arguments, while
 * queries return zero, false or an empty value. A derived double therefore sees only the behaviour
 * it overrides itself, and a test that needs stored data or a failure must supply it there.
 */
#pragma once

// A device that supplies only ICam's pure operations, with neutral answers;
// test doubles derive from it and override what they watch.

#include "icam.h"

namespace orvikcam {

// Supplies only the pure operations.
class PureOnlyCam : public ICam
{
public:
    // Reports a closed device, although the operations below succeed regardless.
    bool IsOpen() override { return false; }
    DeviceCounters GetCounters() override { return {}; }
    HRESULT DeviceReset() override { return S_OK; }
    HRESULT IspEn(bool) override { return S_OK; }
    std::uint32_t ReadDefect(void *) override { return 0; }
    // Hands the rectangle back unaligned, so callers see exactly the coordinates they asked for.
    RoiRect AlignRoi(const RoiRect &r) override { return r; }
    HRESULT SetLedState(std::uint16_t, std::uint16_t, std::uint16_t) override { return S_OK; }
    // Reports zero bytes and leaves the buffer untouched.
    std::int32_t ReadEEPROM(std::uint32_t, std::uint8_t *, std::uint32_t) override { return 0; }
    std::int32_t WriteEEPROM(std::uint32_t, const std::uint8_t *, std::uint32_t) override { return 0; }
    std::int32_t GetEepromSize() override { return 0; }
    std::uint16_t GetRevision() override { return 0; }
    // Succeeds without writing any text, so a caller that reads the buffer afterwards must have
    // initialised it.
    HRESULT GetFwVersion(char *) override { return S_OK; }
    HRESULT GetHwVersion(char *) override { return S_OK; }
    HRESULT IspSetWB(const std::int32_t *) override { return S_OK; }
    HRESULT IspSetBB(const std::uint16_t *) override { return S_OK; }
    HRESULT IspSetMatrix(const double *) override { return S_OK; }
    HRESULT IspSetAWBRect(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override { return S_OK; }
    HRESULT IspSetAERect(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override { return S_OK; }
    HRESULT IspSetABBRect(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override { return S_OK; }
    HRESULT IspSetGamma(const std::uint16_t *, std::int32_t) override { return S_OK; }
    bool IspAdvanced() override { return false; }
    HRESULT Pause(bool) override { return S_OK; }
    HRESULT DdrFlush() override { return S_OK; }
    HRESULT SetDdrRealtime(bool) override { return S_OK; }
    HRESULT SetSequencerNumber(std::uint32_t) override { return S_OK; }
    std::int32_t GetEventHardware(std::uint32_t) override { return 0; }
    HRESULT SetEventHardware(std::uint32_t, bool) override { return S_OK; }
    HRESULT SetTestPattern(std::uint32_t) override { return S_OK; }
    HRESULT bEnableLevelRange(bool) override { return S_OK; }
    HRESULT bWriteLevelRange(std::uint8_t, const RoiRect &, const std::uint16_t *, const std::uint16_t *) override
    {
        return S_OK;
    }
};

} // namespace orvikcam
