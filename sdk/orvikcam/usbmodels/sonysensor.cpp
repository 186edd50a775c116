/*
 * Turns exposure, gain, window and trigger settings into ordered lists of {register, value} pairs
 * and sends them to the camera. The free functions only compute numbers and lists; the CSonySensor
 * methods hold the state and do the transfers, either as one bulk transfer or pair by pair.
 * AttachSonyModel has to set m_pipeline and m_io first: many helpers fall back when a link is
 * null, but reading a frame uses the pipeline directly. Trigger mode changes run with the stream
 * stopped, then flush and restart it. The pacing period is shared state, kept for later realtime
 * switches.
 */
#include "sonysensor.h"

#include "modelrecord.h"
#include "orvikcamlog.h"
#include "roirules.h"
#include "winclock.h"

#include <algorithm>
#include <cmath>

namespace orvikcam {

RegList &RegList::add(std::uint16_t reg, std::uint16_t value)
{
    m_words.push_back(reg);
    m_words.push_back(value);
    return *this;
}

// Chip 0x04, address 0x40 and byte 0x12 become the pair (0x1004, 0x4012).
RegList &RegList::sensor(std::uint8_t chip, std::uint8_t address, std::uint8_t byte)
{
    return add(std::uint16_t(0x1000 + chip), std::uint16_t(address << 8 | byte));
}

// The casts drop everything above bit 23, so the caller has to keep the value within 24 bits.
RegList &RegList::shutter(std::uint32_t s)
{
    return sensor(0x04, 0x40, std::uint8_t(s)).sensor(0x04, 0x41, std::uint8_t(s >> 8)).sensor(0x04, 0x42, std::uint8_t(s >> 16));
}

RegList &RegList::frameLength(std::uint32_t v)
{
    return sensor(0x02, 0xD4, std::uint8_t(v)).sensor(0x02, 0xD5, std::uint8_t(v >> 8)).sensor(0x02, 0xD6, std::uint8_t(v >> 16));
}

RegList &RegList::lineLength(std::uint32_t h)
{
    return sensor(0x02, 0xD8, std::uint8_t(h)).sensor(0x02, 0xD9, std::uint8_t(h >> 8));
}

RegList &RegList::split(std::uint16_t highReg, std::uint16_t lowReg, std::uint32_t value)
{
    return add(highReg, std::uint16_t(value >> 16)).add(lowReg, std::uint16_t(value));
}

// The other list must not be this one: vector::insert may not take a range from its own vector.
RegList &RegList::append(const RegList &other)
{
    m_words.insert(m_words.end(), other.m_words.begin(), other.m_words.end());
    return *this;
}

RegList &RegList::append(const std::uint16_t *pairs, std::uint32_t count)
{
    // count is in pairs, so twice as many words are copied.
    m_words.insert(m_words.end(), pairs, pairs + 2 * std::size_t(count));
    return *this;
}

std::vector<std::pair<std::uint16_t, std::uint16_t>> RegList::pairs() const
{
    std::vector<std::pair<std::uint16_t, std::uint16_t>> out;
    for (std::size_t i = 0; i + 1 < m_words.size(); i += 2)
        out.emplace_back(m_words[i], m_words[i + 1]);
    return out;
}

std::uint16_t SonyGainCode(std::uint16_t percent)
{
    if (percent <= 100)
        return 0;
    // 200 % gives 200 * 0.30103 = 60.2, so 60; 2000 % gives 260.
    return std::uint16_t(std::trunc(200.0 * std::log10(double(percent) / 100.0)));
}

RegList SonyGainList(std::uint16_t percent)
{
    const std::uint16_t code = SonyGainCode(percent);
    RegList l;
    // The code travels as nine bits. For 2000 % it is 260 = 0x104, sent as 0x1404 and 0x1501
    // inside one hold/release group, so both halves belong to the same change.
    l.hold().add(0x1007, std::uint16_t(0x1400 | (code & 0xFF))).add(0x1007, std::uint16_t(0x1500 | (code >> 8 & 1))).release();
    return l;
}

SonyPacing SonyPacingOf(std::uint32_t w, std::uint32_t h, bool wide, std::uint32_t overhead)
{
    // Computed in 64 bits so that a large window cannot wrap before the clamp to 32 bits below.
    std::uint64_t b = std::uint64_t(w) * h * (wide ? 2 : 1);
    const std::uint64_t d = std::min<std::uint64_t>(b + overhead, 0xFFFFFFFFu);
    // For 1920 x 1080, not wide and without overhead, d is 2073600 and the period 246 - 1 = 245.
    // From 512000000 up the quotient is 1 or 0, and the explicit 0 keeps the subtraction from
    // wrapping. d must not be 0.
    return {std::uint32_t(d), std::uint16_t(d >= 512000000u ? 0 : 512000000u / d - 1)};
}

RegList SonyPacingList(const SonyPacing &p, std::uint16_t previousPeriod, bool realtime)
{
    const std::uint32_t period = kPacingProductOfNewPeriod ? p.period : previousPeriod;
    // With the period made from the same d this stays below 512000000 and fits 32 bits: 2073600 *
    // 245 = 508032000. Realtime zeroes only the 0xB600 value; the product still uses the period.
    const std::uint32_t product = p.d * period;
    RegList l;
    l.add(0xB600, realtime ? 0 : p.period)
        .add(0xB800, std::uint16_t(p.d & 0xFFF8))
        .add(0xBA00, std::uint16_t(p.d >> 16))
        .add(0xBC00, std::uint16_t(product))
        .add(0xBE00, std::uint16_t(product >> 16));
    return l;
}

std::uint32_t SonyCount(double v)
{
    // Written as a negated comparison because NaN fails every comparison; converting a double
    // outside the range to an integer would be undefined.
    if (!(v >= 0) || v > 4294967295.0)
        return 0;
    return std::uint32_t(v);
}

std::uint32_t SonyLineLengthOfBandwidth(std::uint32_t base, std::uint32_t percent)
{
    if (percent == 0)
        percent = 100;
    // The product is 32 bits wide, so base has to stay below 42949673. Base 1000 at 30 % gives
    // 3333, raised to 3334 below.
    std::uint32_t h = base * 100 / percent;
    if (h >= 0xFFFF)
        h = 0xFFFE;
    // Comes after the cap: the largest odd value left is 0xFFFD, so the result is even and still
    // fits the two bytes lineLength() writes.
    if (h & 1)
        ++h;
    return h;
}

bool ParseSonyTrailer(const std::uint8_t *frame, std::uint32_t length, double clock, FrameStamp *stamp)
{
    // The minimum of 20 bytes keeps the offsets below from going under the start of the frame. The
    // negated test also turns away a NaN clock.
    if (!frame || length < 20 || !stamp || !(clock > 0))
        return false;
    std::uint32_t seq = 0;
    // Both fields are stored low byte first, so the loops run from the highest byte down and work
    // on any host byte order.
    for (int i = 3; i >= 0; --i)
        seq = seq << 8 | frame[length - 20 + std::uint32_t(i)];
    std::uint64_t ticks = 0;
    for (int i = 7; i >= 0; --i)
        ticks = ticks << 8 | frame[length - 12 + std::uint32_t(i)];
    stamp->sequence = seq;
    // The clock is in ticks per microsecond: 5000 ticks at 50.0 are 100 us.
    stamp->timestampUs = std::uint64_t(double(ticks) / clock);
    return true;
}

RoiRect SonyAlignRoi(const RoiRect &in, std::int32_t fw, std::int32_t fh, std::int32_t hs, std::int32_t vs,
                     std::int32_t minW, std::int32_t minH, bool roundVertical, bool zeroWidthWidens)
{
    RoiRect r = in;
    auto down = [](std::int32_t v, std::int32_t s) { return v / s * s; };
    // Division truncates toward zero, so a negative value is already rounded up and only a
    // positive one gets the extra step. With step 16, left 100 becomes 96 and right 205 becomes
    // 208; zeros stay zero, so an all-zero region is still recognised later.
    auto up = [](std::int32_t v, std::int32_t s) { return v % s ? (v / s + (v > 0 ? 1 : 0)) * s : v; };
    r.left = down(r.left, hs);
    r.right = up(r.right, hs);
    if (roundVertical) {
        r.top = down(r.top, vs);
        r.bottom = up(r.bottom, vs);
    }
    return FullOrWidenedRoi(r, fw, fh, minW, minH, zeroWidthWidens);
}

std::vector<std::uint16_t> SonySetupTable(const std::uint16_t first[6], const std::uint16_t last[6],
                                          std::uint8_t firstChip, std::uint8_t lastChip,
                                          const std::pair<std::uint8_t, std::uint32_t> *counts, int countCount,
                                          std::uint32_t total)
{
    // Chips with a given count keep it; the rest share what remains, the
    // first chips one more while the remainder lasts.
    const int chips = lastChip - firstChip + 1;
    std::vector<std::uint32_t> n(std::size_t(chips), 0);
    std::vector<bool> fixed(std::size_t(chips), false);
    std::uint32_t left = total;
    for (int i = 0; i < countCount; ++i) {
        const int c = counts[i].first - firstChip;
        n[std::size_t(c)] = counts[i].second;
        fixed[std::size_t(c)] = true;
        // The given counts must not add up to more than total, as left is unsigned.
        left -= counts[i].second;
    }
    const int free = chips - countCount;
    for (int c = 0, k = 0; c < chips; ++c)
        if (!fixed[std::size_t(c)]) {
            // k numbers only the chips without a given count: 10 rows over 3 such chips give 4, 3
            // and 3. With no such chip the division is never reached.
            n[std::size_t(c)] = left / std::uint32_t(free) + (std::uint32_t(k) < left % std::uint32_t(free) ? 1 : 0);
            ++k;
        }
    std::vector<std::uint16_t> t;
    t.reserve(2 * std::size_t(total));
    t.insert(t.end(), first, first + 6);
    for (int c = 0; c < chips; ++c) {
        std::uint32_t own = n[std::size_t(c)];
        // The three given first rows count toward the first chip and the last three toward the
        // last, which keeps the table at total rows. Each of these chips needs at least 3 rows, a
        // single chip 6, or the unsigned count wraps.
        if (c == 0)
            own -= 3;
        if (c == chips - 1)
            own -= 3;
        for (std::uint32_t i = 0; i < own; ++i) {
            t.push_back(std::uint16_t(0x1000 + firstChip + c));
            // The address fits its byte up to i = 119 (0xFE).
            t.push_back(std::uint16_t((0x10 + 2 * i) << 8));
        }
    }
    t.insert(t.end(), last, last + 6);
    return t;
}

// The traits are kept by reference, so they have to outlive the model object.
CSonySensor::CSonySensor(const SonySensorTraits &t, const ModelRecord *record, Implcfg *store,
                         const char16_t *devicePath)
    : CSonyCmos(nullptr, 0x80000, 1, record, store, devicePath, 4, 0)
    , m_traits(t)
{
}

UsbExposureRange CSonySensor::ExposureRange() const
{
    return {m_traits.expoMin, m_traits.expoMax, m_traits.expoDefault};
}

HRESULT CSonySensor::OpenDevice(bool firmwareUpdate)
{
    // E_UNEXPECTED stands for "not opened yet". Any other result, failure included, is final and
    // returned again without touching the device.
    if (m_hrOpen != E_UNEXPECTED)
        return m_hrOpen;
    HRESULT hr = bOpenUSB(true, true);
    if (hr < 0) {
        m_hrOpen = hr;
        return hr;
    }
    const std::uint32_t start = Win::GetTickCount();
    for (;;) {
        // The pause comes before the first read, so even a firmware-update open waits 100 ms once.
        Win::Sleep(100);
        std::uint16_t word = 0;
        if (firmwareUpdate || (ReadReg(m_traits.readyReg, &word) >= 0 && word == m_traits.readyWord)) {
            hr = S_OK;
            break;
        }
        hr = E_GEN_FAILURE;
        // The unsigned difference stays right when the tick counter wraps. The test follows the
        // read, so the word is checked once more before giving up.
        if (Win::GetTickCount() - start > 2000)
            break;
    }
    if (hr >= 0) {
        if (m_traits.statusRequest) {
            std::uint8_t b = 0;
            // A failed status request does not fail the open; the byte just keeps its old value.
            if (simpleRequest(true, 0x10, 0, 0, &b, 1, nullptr) >= 0)
                m_statusByte = b;
        }
        hr = ReadReg(m_traits.fpgaReg, &m_fpgaVersion);
        if (m_traits.fpgaAlwaysOk)
            hr = S_OK;
    }
    m_hrOpen = hr;
    return hr;
}

int CSonySensor::ReadModelFrame(FrameRecord *record, int width, int height, const RoiRect *region)
{
    std::uint32_t pixels = 0;
    if (!record || !UsbReadPixels(width, height, region, true, &pixels))
        return -1;
    // The trailer follows the samples, so the record's buffer needs room for it too: 1920 x 1080
    // wide is 2073600 * 2 + 68 = 4147268 bytes.
    const std::uint64_t length = std::uint64_t(pixels) * (wide() ? 2 : 1) + kSonyTrailer;
    if (length > 0xFFFFFFFFu)
        return -1;
    std::uint8_t *buffer = static_cast<std::uint8_t *>(record->buffer);
    const std::int32_t r = UsbGrabFrame(buffer, m_pipeline->grabAbort, 0x80000, std::uint32_t(length),
                                        FrameReadTimeoutMs(m_triggerMode != 0, m_pipeline->exposureMax), 0, nullptr);
    // Only 1 means a frame to parse; any other result goes to the caller unchanged.
    if (r != 1)
        return r;
    record->received = std::uint32_t(length);
    FrameStamp s;
    // A trailer that cannot be parsed leaves the flags alone, and the frame is still delivered.
    if (ParseSonyTrailer(buffer, std::uint32_t(length), frameClock(), &s)) {
        record->info.flags |= 0x3;
        record->info.sequence = s.sequence;
        record->info.timestamp = s.timestampUs;
        ORVIKCAM_LOG_IF(kLogDetailMask, "seq = %u, ts = %llu", s.sequence, (unsigned long long)s.timestampUs);
    }
    return r;
}

HRESULT CSonySensor::SetExpoGain(std::uint16_t percent) { return sendBulk(SonyGainList(percent)); }

HRESULT CSonySensor::GetFpgaVersion(std::uint16_t *version)
{
    if (!version)
        return E_POINTER;
    *version = m_fpgaVersion;
    return S_OK;
}

// Switching off restores the period of the last writePacing(); before the first one that is 0, the
// same value as on.
HRESULT CSonySensor::SetDdrRealtime(bool on) { return WriteReg(0xB600, on ? 0 : m_period); }

HRESULT CSonySensor::sendBulk(const RegList &l)
{
    if (m_traits.form == SonyBulkForm::Triples)
        return bWriteHwBulk(l.data(), l.count());
    return bWriteRegBulk(l.data(), l.count());
}

// WriteRegTable takes the number of words, the bulk writers the number of pairs.
HRESULT CSonySensor::sendPairs(const RegList &l) { return WriteRegTable(l.data(), 2 * l.count()); }

HRESULT CSonySensor::writePacing(std::uint32_t w, std::uint32_t h, bool asBulk)
{
    const SonyPacing p = SonyPacingOf(w, h, wide(), m_traits.pacingOverhead);
    const RegList l = SonyPacingList(p, m_period, m_ddrRealtime != 0);
    // Stored after the list is built, which receives the old period, and kept whatever the
    // transfer returns.
    m_period = p.period;
    return asBulk ? sendBulk(l) : sendPairs(l);
}

HRESULT CSonySensor::triggerPulse(bool asBulk)
{
    if (triggerSource() != 5 && !m_sequencerTrigger)
        return S_OK;
    RegList l;
    l.pulse();
    return asBulk ? sendBulk(l) : sendPairs(l);
}

HRESULT CSonySensor::streamOff() { return m_pauseStream ? Pause(true) : bLegacyInit(0); }
HRESULT CSonySensor::streamOn() { return m_pauseStream ? Pause(false) : bLegacyInit(3); }

HRESULT CSonySensor::reapplyTimeThenGain()
{
    if (!m_pipeline)
        return E_UNEXPECTED;
    const HRESULT hr = m_pipeline->ExpoProcTime(true);
    if (hr < 0)
        return hr;
    return m_pipeline->ExpoProcGain(m_pipeline->appliedGain, true);
}

HRESULT CSonySensor::reapplyExposure() { return m_pipeline ? m_pipeline->ReapplyExposure() : E_UNEXPECTED; }

HRESULT CSonySensor::setTriggerCount(std::uint16_t n)
{
    if (!m_io)
        return WriteReg(0xEC03, n);
    return m_io->SetIoReg03(n);
}

// Without an I/O channel the source reads as 5, so triggerPulse() does send its pulse.
std::uint8_t CSonySensor::triggerSource() const { return m_io ? m_io->m_triggerSource : 5; }
std::uint16_t CSonySensor::triggerCount() const { return m_io ? m_io->m_reg03 : 0; }
bool CSonySensor::wide() const { return m_pipeline && m_pipeline->IsHighBitDepth(); }
bool CSonySensor::usb3() const { return m_model && (m_model->flags & MF_SUPERSPEED); }
std::uint8_t CSonySensor::resolutionIndex() const { return m_pipeline ? m_pipeline->resolution : 0; }
std::uint32_t CSonySensor::preciseRate() const { return m_pipeline ? m_pipeline->precise : 0; }
double CSonySensor::ioClock() const { return m_io ? m_io->m_clock : 50.0; }

void CSonySensor::fullWindow(std::int32_t &w, std::int32_t &h) const
{
    int fw = 0, fh = 0;
    if (!m_pipeline || !m_pipeline->resolutionSize(resolutionIndex(), fw, fh)) {
        // Before any window is stored this gives 0 x 0, which writeRoiWindow() then ignores.
        fw = int(m_windowWidth);
        fh = int(m_windowHeight);
    }
    w = fw;
    h = fh;
}

void CSonySensor::writeRoiWindow(const RoiRect &roi, bool rebandwidth)
{
    RoiRect r = roi;
    if (!r.left && !r.top && !r.right && !r.bottom) {
        fullWindow(r.right, r.bottom);
        r.left = r.top = 0;
    }
    // An empty or negative region is dropped silently, and the bandwidth is not written either.
    if (r.right <= r.left || r.bottom <= r.top || r.left < 0 || r.top < 0)
        return;
    WriteWindow(std::uint32_t(r.right - r.left), std::uint32_t(r.bottom - r.top), std::uint32_t(r.left),
                std::uint32_t(r.top));
    if (rebandwidth)
        SetBandwidth(m_pipeline ? m_pipeline->bandwidth : 100, true);
}

void CSonySensor::applyTriggerModeIo(bool rearmForm)
{
    streamOff();
    Win::Sleep(10);
    switch (m_triggerMode) {
    // Free run starts the stream before clearing the trigger registers and switches the sensor
    // mode last; it returns here because the shared tail would flush and start again.
    case 0:
        DdrFlush();
        streamOn();
        WriteReg(0xEC29, 0);
        WriteReg(0xEC50, 0);
        reapplyTimeThenGain();
        triggerSensorMode(0);
        return;
    case 1:
        triggerSensorMode(1);
        if (m_io)
            m_io->SetSourceAndWrite(5);
        if (rearmForm)
            rearm(triggerCount(), true);
        break;
    case 2:
        triggerSensorMode(1);
        WriteReg(0xEC29, m_sequencerTrigger);
        if (rearmForm) {
            // The register gets 5 for the pulse inside rearm(), while the channel's own source is
            // not changed here; WriteSource() follows once the re-arm is done.
            WriteReg(0xEC01, 5);
            rearm(triggerCount(), true);
            if (m_io)
                m_io->WriteSource();
        }
        break;
    default:
        return;
    }
    // rearm() already ends with the exposure written again, so only the other form needs it here.
    if (!rearmForm)
        reapplyExposure();
    DdrFlush();
    Win::Sleep(10);
    streamOn();
}

HRESULT CSonySensor::triggerIo(std::uint16_t n, bool rearmForm, bool pulseAsBulk)
{
    HRESULT hr;
    if (n == 0xFFFF) {
        // 0xFFFF goes straight to the register, past the I/O channel that setTriggerCount() would
        // use.
        if ((hr = WriteReg(0xEC03, 0xFFFF)) < 0)
            return hr;
        hr = triggerPulse(pulseAsBulk);
        return hr < 0 ? hr : S_OK;
    }
    // A count of 0 ends triggering: with the stream stopped, the trigger unit is reset through
    // 0xEC00, or the sensor passes through free run with a count of 1 and back to triggered mode.
    if (n == 0) {
        if ((hr = streamOff()) < 0)
            return hr;
        Win::Sleep(10);
        if (rearmForm) {
            RegList l;
            l.add(0xEC00, 0).pause(10).add(0xEC00, 1);
            if ((hr = sendPairs(l)) < 0)
                return hr;
        } else {
            if ((hr = triggerSensorMode(0)) < 0 || (hr = setTriggerCount(1)) < 0)
                return hr;
            Win::Sleep(50);
            if ((hr = triggerSensorMode(1)) < 0)
                return hr;
        }
        if ((hr = DdrFlush()) < 0 || (hr = streamOn()) < 0)
            return hr;
        Win::Sleep(10);
        return S_OK;
    }
    if ((hr = setTriggerCount(n)) < 0)
        return hr;
    hr = triggerPulse(pulseAsBulk);
    // Positive success codes are folded into S_OK.
    return hr < 0 ? hr : S_OK;
}

HRESULT CSonySensor::rearm(std::uint16_t count, bool asBulk)
{
    // The short exposure is temporary; reapplyExposure() brings the real one back, and its result
    // is not kept. The pulse is in the list itself, so it goes out whatever the trigger source.
    HRESULT hr = SetExpoTime(50, 0);
    if (hr < 0)
        return hr;
    RegList l;
    l.add(0xEC03, 2).pulse().add(0xEC03, count);
    if ((hr = asBulk ? sendBulk(l) : sendPairs(l)) < 0)
        return hr;
    reapplyExposure();
    return S_OK;
}

HRESULT CSonySensor::sequencerExpoTime(std::uint32_t entry, std::uint32_t us, std::uint32_t offset,
                                       std::uint16_t highReg, std::uint16_t lowReg, const std::uint16_t *extra)
{
    // Subtracting as doubles lets a time below the offset go negative, which SonyCount() makes 0
    // instead of a huge count. 1000 us with offset 10 gives 990 * 50 = 49500.
    const std::uint32_t x = SonyCount((double(us) - double(offset)) * 50.0);
    RegList l;
    l.add(0xEC52, std::uint16_t(entry)).split(highReg, lowReg, x);
    if (extra)
        l.add(extra[0], extra[1]);
    return sendBulk(l);
}

HRESULT CSonySensor::sequencerGain(std::uint32_t entry, std::uint16_t percent, std::uint16_t reg)
{
    RegList l;
    // The sequencer takes the gain code plus one: 100 % writes 1 and 200 % writes 61.
    l.add(0xEC52, std::uint16_t(entry)).add(reg, std::uint16_t(SonyGainCode(percent) + 1));
    return sendBulk(l);
}

} // namespace orvikcam
