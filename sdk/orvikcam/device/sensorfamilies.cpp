/*
 * Turns the operations of the sensor families, such as cooling, fan, temperature, register tables
 * and the start and stop steps, into control requests to the camera. Nearly everything ends in
 * WriteReg, ReadReg, simpleRequest, writeScrambled or writeTable, and a negative HRESULT ends a
 * sequence before its next request. The sleeps between requests belong to the sequences.
 * WriteStateReg and ReadStateReg share m_sensorState, while m_revision selects between request
 * forms and between fixed pauses and polling.
 */
#include "sensorfamilies.h"

#include "orvikcamconstants.h"
#include "orvikcamlog.h"
#include "processstate.h"
#include "winapi.h"

#include <cmath>
#include <cstring>
#include <random>

namespace orvikcam {

// Linear conversion in tenths of a degree, cut toward zero: raw 700 gives 246.312 - 212.8 =
// 33.512, so 335, that is 33.5 degrees.
std::int16_t SensorTemperatureFromRaw(std::uint16_t raw)
{
    return std::int16_t(std::trunc((246.312 - raw * 0.304) * 10.0));
}

// The two writes must precede the reads, and any failure skips the rest and leaves *temperature
// untouched. Only the low byte of the r3 reading is used: 0x02BC from r3 and 0x0002 from r4
// combine to 0x02BC, raw 700.
HRESULT CSensorBase::ReadSensorTemperature(std::int16_t *temperature, const SensorTemperatureRegs &r)
{
    if (!temperature)
        return E_POINTER;
    HRESULT hr = WriteReg(r.r1, r.v1);
    if (hr >= 0)
        hr = WriteReg(r.r2, r.v2);
    std::uint16_t a = 0, b = 0;
    if (hr >= 0)
        hr = ReadReg(r.r3, &a);
    if (hr >= 0)
        hr = ReadReg(r.r4, &b);
    if (hr < 0)
        return hr;
    *temperature = SensorTemperatureFromRaw(std::uint16_t(b * 256 + (a & 0xFF)));
    return S_OK;
}

// The state is stored before the write and stays stored if the write fails; ReadStateReg decides
// by it whether to prime. The 100 ms pause also follows a failed write.
HRESULT CSensorBase::WriteStateReg(std::uint8_t state, std::uint16_t reg)
{
    Win::Sleep(20);
    m_sensorState = state;
    const HRESULT hr = WriteReg(reg, state);
    Win::Sleep(100);
    return hr;
}

// While the stored state is 0, two writes of 0, each followed by 1 ms, come before the read. A
// good reading has at most 16 bits, so it can't be confused with the failure value 0xFFFFFFFF.
std::uint32_t CSensorBase::ReadStateReg(std::uint16_t reg)
{
    if (m_sensorState == 0) {
        for (int i = 0; i < 2; ++i) {
            if (WriteReg(reg, 0) < 0)
                return 0xFFFFFFFF;
            Win::Sleep(1);
        }
    }
    std::uint16_t v = 0;
    if (ReadReg(reg, &v) < 0)
        return 0xFFFFFFFF;
    return v;
}

// The high half goes out first under 0x0D, then the low half under 0x0E, both to the same
// register: 0x12345678 is sent as 0x1234 and 0x5678. If the first request fails, the second is not
// sent.
HRESULT CSensorBase::Write32(std::uint16_t reg, std::uint32_t value)
{
    const HRESULT hr = writeScrambled(0x0D, reg, std::uint16_t(value >> 16));
    if (hr < 0)
        return hr;
    return writeScrambled(0x0E, reg, std::uint16_t(value));
}

HRESULT CSensorBase::Write32Table(const std::uint32_t *pairs, std::uint32_t count)
{
    return writeTable(pairs, count,
                      [this](std::uint32_t r, std::uint32_t v) { return Write32(std::uint16_t(r), v); });
}

// The four bytes arrive with the highest first, so 00 01 02 03 becomes 0x00010203. *value is
// written only on success.
HRESULT CSensorBase::Read32(std::uint16_t reg, std::uint32_t *value)
{
    if (!value)
        return E_POINTER;
    std::uint8_t b[4] = {};
    const HRESULT hr = simpleRequest(true, 0x0C, 0, reg, b, 4, nullptr);
    if (hr < 0)
        return hr;
    *value = std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3];
    return S_OK;
}

// The 100 ms pause follows a failed write too, and the write's own result is returned.
HRESULT CSensorBase::WriteTecPower(std::uint32_t value)
{
    const HRESULT hr = Write32(0x2700, value);
    Win::Sleep(100);
    return hr;
}

HRESULT CSensorBase::bWrite2630(const std::uint16_t *pairs, std::uint32_t count)
{
    return writeTable(pairs, count, [this](std::uint16_t r, std::uint16_t v) {
        ORVIKCAM_LOG_IF(kLogNormalMask, "%s: 0x%04hx, 0x%04hx", "bWrite2630", r, v);
        return simpleRequest(false, 0x51, v, r, nullptr, 0, nullptr);
    });
}

// Each call costs at least 10 ms. A failed request answers 0, which waitBulkStop takes as not
// stopped yet, so it goes on polling.
std::uint8_t CSensorBase::bIsBulkStop()
{
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: <--", "bIsBulkStop");
    Win::Sleep(10);
    std::uint8_t b = 0;
    if (simpleRequest(true, 0x37, 0, 0, &b, 1, nullptr) < 0)
        return 0;
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: -->, %hhu", "bIsBulkStop", b);
    return b;
}

// Sony CMOS.

HRESULT CSonyCmos::SetFan(std::uint32_t level)
{
    Win::Sleep(20);
    // Every nonzero level sends the same write; there are no speed steps in this family.
    if (level)
        return WriteReg(0xB000, 0);
    // Besides writing the register, this sets the stored state to 0, so the next ReadStateReg
    // primes its register first.
    HRESULT hr = WriteStateReg(0, 0x2700);
    if (hr < 0)
        return hr;
    Win::Sleep(20);
    if ((hr = WriteReg(0xE000, 0)) < 0)
        return hr;
    Win::Sleep(20);
    return WriteReg(0xF000, 0);
}

// The failure value 0xFFFFFFFF of ReadStateReg comes out as -1.
std::int32_t CSonyCmos::GetTecVoltage()
{
    return std::int32_t(ReadStateReg(m_revision < 0x100 ? 0x7200 : 0x4600));
}

HRESULT CSonyCmos::bReadSonyI2C()
{
    const std::uint32_t start = Win::GetTickCount();
    bool logged = false;
    for (;;) {
        std::uint8_t b[2] = {};
        if (simpleRequest(true, 0x27, 0, 0x3010, b, 2, nullptr) >= 0) {
            // An unexpected second byte is logged once per call at most and doesn't affect the
            // result; only the first byte decides.
            if (b[1] != 8 && !logged) {
                ORVIKCAM_LOG_IF(kLogErrorMask, "%s: err, 0x%02hhx", "bReadSonyI2C", b[0]);
                logged = true;
            }
            if (b[0] == 0x39)
                return S_OK;
        }
        // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10
        // is 32 ms.
        if (Win::GetTickCount() - start > 2000)
            return E_GEN_FAILURE;
        Win::Sleep(30);
    }
}

// Sony CCD.

HRESULT CSonyCcd::SetTec(bool on)
{
    // Switching on runs the register table first and sets the power last; switching off clears the
    // power first. A failed step ends the sequence, so the power isn't switched on after a failed
    // table.
    if (on) {
        const std::uint32_t t[] = {0xB000, 0, 0xFFFF, 10, 0xD000, 0, 0xFFFF, 10, 0xA000, 48, 0xFFFF, 20};
        const HRESULT hr = Write32Table(t, 12);
        if (hr < 0)
            return hr;
        return WriteTecPower(1);
    }
    const HRESULT hr = WriteTecPower(0);
    if (hr < 0)
        return hr;
    const std::uint32_t t[] = {0xF000, 0, 0xFFFF, 10};
    return Write32Table(t, 4);
}

// Negative targets become 16-bit two's complement with an empty high half: -100 is sent as
// 0x0000FF9C.
HRESULT CSonyCcd::SetTecTarget(std::int32_t target)
{
    return Write32(0x2600, std::uint32_t(target < 0 ? target + 0x10000 : target));
}

// Level 4 and above share the value 100. Level 0 would get it as well, but SetFan handles 0 before
// calling here.
static std::uint32_t CcdFanSpeed(std::uint32_t level)
{
    switch (level) {
    case 1: return 20;
    case 2: return 30;
    case 3: return 35;
    default: return 100;
    }
}

HRESULT CSonyCcd::SetFan(std::uint32_t level)
{
    if (!level) {
        const std::uint32_t t[] = {0xE000, 0, 0xFFFF, 10, 0xF000, 0, 0xFFFF, 10};
        return Write32Table(t, 8);
    }
    const std::uint32_t t[] = {0xB000, 0, 0xFFFF, 10, 0x2400, 1000, 0x2300, CcdFanSpeed(level), 0xFFFF, 20};
    return Write32Table(t, 10);
}

// Two writes of 0 come before the read, and the first failure ends the chain with -1.
std::int32_t CSonyCcd::GetTecVoltage()
{
    if (Write32(0x8000, 0) < 0 || Write32(0x8000, 0) < 0)
        return std::int32_t(0xFFFFFFFF);
    std::uint32_t v = 0;
    if (Read32(0x8000, &v) < 0)
        return std::int32_t(0xFFFFFFFF);
    return std::int32_t(v);
}

// The low 16 bits are a signed count of tenths: 0xFF9C is -100, so -10.0. As in GetTecVoltage, two
// writes of 0 to the same register precede the read.
double CSonyCcd::ReadCcdTemperature()
{
    std::uint32_t v = 0;
    if (Write32(0x6000, 0) < 0 || Write32(0x6000, 0) < 0 || Read32(0x6000, &v) < 0)
        return -2732.0;
    return std::int16_t(v & 0xFFFF) * 0.1;
}

// A failed read counts as no match and polling goes on. The limit is checked after a read, so even
// a limit of 0 reads once. *matched stays untouched on timeout.
HRESULT CSonyCcd::WaitRead32(std::uint16_t reg, const std::uint32_t *accepted, int count, std::uint32_t limitMs,
                             std::uint32_t *matched)
{
    const std::uint32_t start = Win::GetTickCount();
    for (;;) {
        std::uint32_t v = 0;
        if (Read32(reg, &v) >= 0)
            for (int i = 0; i < count; ++i)
                if (v == accepted[i]) {
                    if (matched)
                        *matched = v;
                    return S_OK;
                }
        if (Win::GetTickCount() - start > limitMs)
            return E_GEN_FAILURE;
        Win::Sleep(30);
    }
}

HRESULT CSonyCcd::GetFpgaVersion(std::uint16_t *version)
{
    if (!version)
        return E_POINTER;
    std::uint8_t b[4] = {};
    const HRESULT hr = simpleRequest(true, 0x0C, 0, 0xFFF0, b, 4, nullptr);
    if (hr < 0)
        return hr;
    // Four bytes of 0x99 mean that there is no version to report. Otherwise the last two bytes
    // form it, high byte first.
    if (b[0] == 0x99 && b[1] == 0x99 && b[2] == 0x99 && b[3] == 0x99)
        return E_NOTIMPL;
    *version = std::uint16_t(b[2] << 8 | b[3]);
    return S_OK;
}

// CCD.

HRESULT CCcd::WriteCcdTable(const std::uint16_t *pairs, std::uint32_t count)
{
    return writeTable(pairs, count, [this](std::uint16_t r, std::uint16_t v) {
        // Older revisions take the same pair as an IN request. The byte they return is thrown
        // away, but a failure of the request itself is still passed on.
        if (m_revision < 0x100) {
            std::uint8_t ignored = 0;
            return simpleRequest(true, 0x0D, v, r, &ignored, 1, nullptr);
        }
        return simpleRequest(false, 0x0D, v, r, nullptr, 0, nullptr);
    });
}

HRESULT CCcd::WriteCcdReg(std::uint16_t reg, std::uint32_t value)
{
    return m_fiveByteForm ? WriteCcdRegNew(reg, value) : WriteCcdRegOld(reg, value);
}

// Register and value are packed low bits first, then each byte is masked. Register 0xABC with
// value 0x1234567 gives BC 7A 56 34 12 before masking: the second byte holds the register's top
// four bits below the value's lowest four. Value bits above 28 are dropped.
HRESULT CCcd::WriteCcdRegNew(std::uint16_t reg, std::uint32_t value)
{
    const std::uint8_t m = std::uint8_t(Mask());
    std::uint8_t d[5] = {std::uint8_t(reg), std::uint8_t(((reg & 0xFFF) >> 8) + (value << 4)),
                         std::uint8_t(value >> 4), std::uint8_t(value >> 12), std::uint8_t(value >> 20)};
    for (std::uint8_t &b : d)
        b ^= m;
    return simpleRequest(false, 0x08, 0, 0, d, 5, nullptr);
}

// Register 0x12 with value 0x345678 gives 0x3456 and 0x1278 before both are masked.
HRESULT CCcd::WriteCcdRegOld(std::uint16_t reg, std::uint32_t value)
{
    const std::uint16_t mask = Mask();
    return simpleRequest(false, 0x08, std::uint16_t((value >> 8) ^ mask),
                         std::uint16_t((reg * 256 + (value & 0xFF)) ^ mask), nullptr, 0, nullptr);
}

HRESULT CSensorBase::ResetFrameMemory()
{
    if (m_revision < 0x100) {
        std::uint8_t status = 0;
        return simpleRequest(true, 0x2A, 0, 0, &status, 1, nullptr);
    }
    return simpleRequest(false, 0x2A, 0, 0, nullptr, 0, nullptr);
}

// CMOS.

std::uint8_t CCmos::ReadRequestCode()
{
    return 0x0A;
}

// CmosWriteReg asks this virtual method at each write, so an override changes the code for single
// writes and tables alike.
std::uint8_t CCmos::WriteRequestCode()
{
    return 0x0B;
}

HRESULT CCmos::CmosWriteReg(std::uint16_t reg, std::uint16_t value)
{
    return writeScrambled(WriteRequestCode(), reg, value);
}

HRESULT CCmos::CmosWriteRegTable(const std::uint16_t *pairs, std::uint32_t count)
{
    return writeTable(pairs, count, [this](std::uint16_t r, std::uint16_t v) { return CmosWriteReg(r, v); });
}

// The 2630 bridge.

void C2630::waitBulkStop()
{
    // Gives up silently after 100 polls, which take at least a second because of the 10 ms sleep
    // in bIsBulkStop.
    for (int i = 0; i < 100; ++i)
        if (bIsBulkStop() == 1)
            return;
}

// Steps 0 and 1 send nothing and return 1, which still counts as success. For later steps the wait
// follows even a failed request, whose result is returned at the end. From revision 2 on, only
// step 4 waits, by polling instead of a fixed time.
HRESULT C2630::bLegacyInit(std::uint8_t step)
{
    if (step < 2)
        return 1;
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %hhu", "bLegacyInit", step);
    const HRESULT hr = simpleRequest(false, 0x01, step, 0x000F, nullptr, 0, nullptr);
    if (m_revision < 2) {
        if (step == 2)
            Win::Sleep(20);
        else if (step == 3)
            Win::Sleep(10);
        else if (step == 4)
            Win::Sleep(150);
    } else if (step == 4) {
        waitBulkStop();
    }
    return hr;
}

void C2630::bLegacyFini()
{
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s", "bLegacyFini");
    // The result is ignored, so the wait below runs either way.
    simpleRequest(false, 0x17, 0, 0, nullptr, 0, nullptr);
    if (m_revision < 2)
        Win::Sleep(150);
    else
        waitBulkStop();
}

bool C2630::OnGrabPacket(GrabFrame &frame, std::uint32_t index, void *user)
{
    return OnGrabPacket2630(frame, index, user);
}

HRESULT C2630::Set2630Format(std::uint16_t a, std::uint16_t b)
{
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %hu, %hu", "Set2630Format", a, b);
    const HRESULT hr = simpleRequest(false, 0x11, a, b, nullptr, 0, nullptr);
    if (m_revision < 2)
        Win::Sleep(20);
    return hr;
}

// The camera must answer a random 16-bit number with two words that depend on the session key,
// each sent low byte first. A wrong answer is asked again every 200 ms with the same number until
// 2000 ms have passed; a failed request ends the check at once.
HRESULT C2630::bCheckSelf()
{
    std::mt19937 rng(Win::GetTickCount());
    const std::uint16_t random = std::uint16_t(rng());
    std::uint16_t expected[2];
    usbproto::selfAnswer2630(m_sessionKey, random, expected);
    const std::uint32_t start = Win::GetTickCount();
    for (;;) {
        std::uint8_t a[4] = {};
        const HRESULT hr = simpleRequest(true, 0x16, m_sessionKey, random, a, 4, nullptr);
        if (hr < 0)
            return hr;
        if (std::uint16_t(a[0] | a[1] << 8) == expected[0] && std::uint16_t(a[2] | a[3] << 8) == expected[1]) {
            Win::Sleep(10);
            return S_OK;
        }
        if (Win::GetTickCount() - start >= 2000) {
            ORVIKCAM_LOG_IF(kLogErrorMask, "%s: fail", "bCheckSelf");
            return E_ACCESSDENIED;
        }
        Win::Sleep(200);
    }
}

HRESULT C2630::SendChallenge(const std::uint8_t *buffer, std::uint32_t length)
{
    std::uint8_t code = usbproto::kChallengeFixed2630;
    if (!(processState().flags.load() & kFlagLogVerbose)) {
        std::mt19937 rng(Win::GetTickCount() ^ 0x2630);
        // Draws from the inclusive range kChallengeFirst..kChallengeLast until the code isn't an
        // excluded one. With the verbose log flag set, the fixed code is used instead.
        do
            code = std::uint8_t(usbproto::kChallengeFirst +
                                rng() % (usbproto::kChallengeLast - usbproto::kChallengeFirst + 1));
        while (usbproto::excluded2630(code));
    }
    return simpleRequest(false, code, 0, 0, const_cast<std::uint8_t *>(buffer), length, nullptr);
}

HRESULT C2630::bCheckCRC()
{
    return checkChallenge(usbproto::deriveChallenge2630, usbproto::challengeAnswer2630);
}

} // namespace orvikcam
