#include "orvikcammodel.h"

#include "simscope.h"

#include "orvikcamgeometry.h"
#include "mapvalue.h"

#include "winclock.h"
#include "orvikcamconstants.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace Usb {

namespace proto = orvikcam::usbproto;

namespace {

constexpr uint32_t kEepromSize = 0x1000;
constexpr uint32_t kDefectSize = 0x40000;
constexpr uint16_t kExposureReg = 0x1000; // 0x100 = reference brightness

bool scrambled(uint8_t code)
{
    switch (code) {
    case 0x08: case 0x0A: case 0x0B: case 0x0D: case 0x0E: case 0x26: case 0x94: case 0x95:
        return true;
    default:
        return false;
    }
}

TransferStatus statusOfError(uint32_t error)
{
    if (error == 121)
        return {kNtTimeout, kUsbdTimeout};
    if (error == 998)
        return {kNtAccessViolation, kUsbdXactError};
    return {kNtUnsuccessful, kUsbdXactError};
}

// Copies an answer into the host's buffer; len becomes the answer's length
// (at most the buffer's).
void answer(uint8_t *data, size_t &len, const uint8_t *bytes, size_t n)
{
    n = std::min(n, len);
    if (n && data)
        std::memcpy(data, bytes, n);
    len = n;
}

} // namespace

OrvikcamSimCamera::OrvikcamSimCamera(uint16_t productId, uint64_t seed)
    : m_pid(productId), m_seed(seed), m_frames(SimFrameSource::fromPattern("seeded", seed)),
      m_eeprom(kEepromSize, 0xFF), m_defect(kDefectSize, 0)
{
    for (size_t i = 0; i < m_defect.size(); ++i)
        m_defect[i] = uint8_t(i * 7 + (i >> 8));
    setDefectLength(0x100);
    m_regs[kExposureReg] = 0x100;
    m_regs[0xFD00] = m_regs[0xFB00] = m_regs[0xF900] = 0x9999;
}

void OrvikcamSimCamera::setRevision(uint16_t v) { std::lock_guard<std::mutex> l(m_mutex); m_revision = v; }
void OrvikcamSimCamera::setSerial(const std::string &s) { std::lock_guard<std::mutex> l(m_mutex); m_serial = s; }
void OrvikcamSimCamera::setAuthMode(AuthMode m) { std::lock_guard<std::mutex> l(m_mutex); m_auth = m; }
void OrvikcamSimCamera::failRequests(int n, uint32_t e)
{
    std::lock_guard<std::mutex> l(m_mutex);
    m_failCount = n;
    m_failError = e;
}
void OrvikcamSimCamera::failRequestCode(uint8_t code, int n)
{
    std::lock_guard<std::mutex> l(m_mutex);
    m_failCode = code;
    m_failCodeCount = n;
}
void OrvikcamSimCamera::failNoAccessOnce() { std::lock_guard<std::mutex> l(m_mutex); m_noAccessOnce = true; }
void OrvikcamSimCamera::failWritesTo(uint16_t address, int count)
{
    std::lock_guard<std::mutex> l(m_mutex);
    m_failWrites[address] = count;
}
void OrvikcamSimCamera::setFrame(uint32_t w, uint32_t h, uint32_t bps)
{
    std::lock_guard<std::mutex> l(m_mutex);
    m_width = w;
    m_height = h;
    m_bps = bps;
    m_pieces.clear();
}
void OrvikcamSimCamera::setTrailer(uint32_t bytes, uint64_t ticksPerFrame)
{
    std::lock_guard<std::mutex> l(m_mutex);
    m_trailer = bytes;
    m_ticksPerFrame = ticksPerFrame;
}
void OrvikcamSimCamera::setGeometryRule(GeometryRule rule)
{
    std::lock_guard<std::mutex> l(m_mutex);
    m_geometry = std::move(rule);
}
void OrvikcamSimCamera::setScene(ExposureRule rule, double k)
{
    std::lock_guard<std::mutex> l(m_mutex);
    m_scene = std::move(rule);
    m_sceneK = k;
}
void OrvikcamSimCamera::setSpecimen(ExposureRule rule, double reference, double pixelSizeUm)
{
    std::lock_guard<std::mutex> l(m_mutex);
    m_specimen = true;
    m_specimenRule = std::move(rule);
    m_specimenReference = reference > 0 ? reference : 1;
    m_specimenPixel = pixelSizeUm > 0 ? pixelSizeUm : 3.75;
}
double OrvikcamSimCamera::sceneLevel() const
{
    std::lock_guard<std::mutex> l(m_mutex);
    return sceneLevelLocked();
}
double OrvikcamSimCamera::specimenLight() const
{
    std::lock_guard<std::mutex> l(m_mutex);
    return specimenLightLocked();
}
double OrvikcamSimCamera::specimenLightLocked() const
{
    if (!m_specimenRule)
        return exposure();
    const Exposure e = m_specimenRule(view());
    return std::max(0.0, e.microseconds * e.gainPercent / 100.0 / m_specimenReference);
}
OrvikcamSimCamera::RegisterView OrvikcamSimCamera::view() const
{
    return RegisterView{m_regs, m_regs32, m_ccd, m_fpgaRegs, m_bridge, m_sensor};
}
const OrvikcamSimCamera::RegisterFile &OrvikcamSimCamera::RegisterView::noRegisters()
{
    static const RegisterFile none;
    return none;
}
double OrvikcamSimCamera::sceneLevelLocked() const
{
    if (!m_scene)
        return 0;
    const Exposure e = m_scene(view());
    return std::clamp(m_sceneK * e.microseconds * e.gainPercent / 100.0, 0.0, 255.0);
}
void OrvikcamSimCamera::setDefectMemory(const std::vector<uint8_t> &bytes)
{
    std::lock_guard<std::mutex> l(m_mutex);
    std::copy_n(bytes.begin(), std::min(bytes.size(), m_defect.size()), m_defect.begin());
}
void OrvikcamSimCamera::setIslayGeometry(bool on) { setGeometryRule(on ? GeometryRule(islayGeometry) : GeometryRule()); }
void OrvikcamSimCamera::setPersonality(Personality p) { std::lock_guard<std::mutex> l(m_mutex); m_personality = p; }
void OrvikcamSimCamera::setCcdReady(bool on) { std::lock_guard<std::mutex> l(m_mutex); m_ccdReady = on; }
void OrvikcamSimCamera::setCcdIdentity(uint32_t w) { std::lock_guard<std::mutex> l(m_mutex); m_ccdIdentity = w; }
void OrvikcamSimCamera::setCcdFpgaVersion(uint16_t v) { std::lock_guard<std::mutex> l(m_mutex); m_ccdFpgaVersion = v; }
void OrvikcamSimCamera::setCcdTemperature(int16_t t) { std::lock_guard<std::mutex> l(m_mutex); m_ccdTemperature = t; }
std::vector<OrvikcamSimCamera::CcdWrite> OrvikcamSimCamera::ccdWrites() const
{
    std::lock_guard<std::mutex> l(m_mutex);
    return m_ccdWrites;
}
std::vector<std::pair<uint16_t, uint16_t>> OrvikcamSimCamera::fpgaWrites() const
{
    std::lock_guard<std::mutex> l(m_mutex);
    return m_fpgaWrites;
}
uint32_t OrvikcamSimCamera::ccdReg(uint16_t reg) const
{
    std::lock_guard<std::mutex> l(m_mutex);
    return valueOf(m_ccd, reg);
}
uint16_t OrvikcamSimCamera::fpgaReg(uint16_t reg) const
{
    std::lock_guard<std::mutex> l(m_mutex);
    return valueOf(m_fpgaRegs, reg);
}
void OrvikcamSimCamera::setSonyScript(const SonyScript &c)
{
    std::lock_guard<std::mutex> l(m_mutex);
    m_sony = true;
    m_regs[c.readyReg] = c.readyWord;
    m_regs[c.fpgaReg] = c.fpga;
    m_regs[0x1816] = uint16_t((c.sensorType & 7) << 5);
    m_regs[0x1817] = uint16_t(c.sensorType >> 3 & 0x7F);
    m_trailer = 68;
    m_ticksPerFrame = c.ticksPerFrame;
}
void OrvikcamSimCamera::failRequestAfter(int n)
{
    std::lock_guard<std::mutex> l(m_mutex);
    m_failAfter = n;
}
std::vector<uint16_t> OrvikcamSimCamera::sonyPauses() const
{
    std::lock_guard<std::mutex> l(m_mutex);
    return m_sonyPauses;
}
void OrvikcamSimCamera::sonyWrite(uint16_t reg, uint16_t value)
{
    if (!m_sony)
        return;
    if (reg == 0xEC00)
        m_framesLeft = value == 1 ? 0 : -1;
    if (reg == 0xEC0A && value == 1 && m_regs[0xEC00] == 1) {
        const uint16_t count = m_regs[0xEC03];
        if (count == 0xFFFF)
            m_framesLeft = -1;
        else if (m_framesLeft >= 0)
            m_framesLeft += count;
    }
}
void OrvikcamSimCamera::bulkWrite(uint16_t reg, uint16_t value)
{
    m_regs[reg] = value;
    if ((reg & 0xFF00) == 0x1000) // a sensor row through the bridge, as request 0x0B carries it
        m_sensor[uint16_t((reg & 0xFF) << 8 | value >> 8)] = value & 0xFF;
    sonyWrite(reg, value);
}
void OrvikcamSimCamera::runFrames(uint32_t value)
{
    m_framesLeft = value == 0xFFFF ? -1 : int64_t(value);
}
void OrvikcamSimCamera::setBridge2630(bool on)
{
    std::lock_guard<std::mutex> l(m_mutex);
    m_bridgeOn = on;
    m_2630 = m_check2630 = on;
    m_pieces.clear();
    m_bridge = Bridge2630State();
    if (!on)
        return;
    m_revision = 0x0002;
    m_trailer = 0;
    m_regs[0x0016] = 0x0500;
    m_regs[0x0017] = 0x7700;
    m_regs[0x0000] = 0x0457;
}
void OrvikcamSimCamera::setSensorSilent(bool s) { std::lock_guard<std::mutex> l(m_mutex); m_sensorSilent = s; }
OrvikcamSimCamera::Bridge2630State OrvikcamSimCamera::bridge2630() const
{
    std::lock_guard<std::mutex> l(m_mutex);
    return m_bridge;
}

// The bridge's requests; false for any other request.
bool OrvikcamSimCamera::bridgeRequest(bool in, uint8_t code, uint16_t value, uint16_t index, uint8_t *data,
                                      size_t &len)
{
    if (!m_bridgeOn)
        return false;
    if (code == 0x0A && in) {
        const uint16_t v = m_sensorSilent ? 0 : ioRead(index);
        const uint8_t b[3] = {uint8_t(v >> 8), uint8_t(v), 0};
        answer(data, len, b, 3);
        return true;
    }
    if (in)
        return false;
    switch (code) {
    case 0x51:
        m_bridge.regs[index] = value;
        break;
    case 0x11:
        m_bridge.formatWidth = value;
        m_bridge.formatHeight = index;
        break;
    case 0x01:
        m_bridge.step = uint8_t(value);
        if (value == 3 || value == 4) {
            m_bridge.running = value == 3;
            m_pieces.clear(); // a new frame starts with the new set-up
        }
        break;
    case 0x17:
        m_bridge.running = false;
        m_pieces.clear();
        break;
    default:
        return false;
    }
    len = 0;
    return true;
}

bool OrvikcamSimCamera::applyGeometry()
{
    if (!m_geometry)
        return true;
    const Geometry g = m_geometry(view());
    if (!g.width || !g.height)
        return false; // a sensor that does not stream sends nothing
    m_width = g.width;
    m_height = g.height;
    m_bps = g.bytesPerSample;
    if (g.trailer >= 0)
        m_trailer = uint32_t(g.trailer);
    if (g.block)
        m_block = g.block;
    m_wire = g.wire;
    return true;
}
void OrvikcamSimCamera::cmosStreamAlias(uint16_t reg, uint16_t value)
{
    if (reg == 0x0100)
        m_regs[0x301A] = uint16_t((m_regs[0x301A] & ~4u) | (value & 0x0100 ? 4u : 0u));
    else if (reg == 0x301A)
        m_regs[0x0100] = value & 4 ? 0x0100 : 0;
    else if (reg == 0x0103 && (value & 0x0100)) // reset: standby
        m_regs[0x0100] = 0;
}
void OrvikcamSimCamera::setSensorIdentity(int32_t id) { std::lock_guard<std::mutex> l(m_mutex); m_sensorIdentity = id; }
void OrvikcamSimCamera::setFpgaVersion(uint16_t v) { std::lock_guard<std::mutex> l(m_mutex); m_fpgaVersion = v; }
void OrvikcamSimCamera::setCheck2630(bool on) { std::lock_guard<std::mutex> l(m_mutex); m_check2630 = on; }
void OrvikcamSimCamera::setFraming2630(bool on) { std::lock_guard<std::mutex> l(m_mutex); m_2630 = on; m_pieces.clear(); }
void OrvikcamSimCamera::setBlockSize(uint32_t b) { std::lock_guard<std::mutex> l(m_mutex); m_block = b ? b : 1; m_pieces.clear(); }
void OrvikcamSimCamera::badBlockOnce(uint32_t b) { std::lock_guard<std::mutex> l(m_mutex); m_badBlock = b; }
void OrvikcamSimCamera::shortTailOnce(uint32_t k) { std::lock_guard<std::mutex> l(m_mutex); m_shortTail = k; }
bool OrvikcamSimCamera::setPattern(const std::string &pattern)
{
    auto source = SimFrameSource::fromPattern(pattern, m_seed);
    std::lock_guard<std::mutex> l(m_mutex);
    if (!source)
        return false;
    m_frames = std::move(source);
    return true;
}
void OrvikcamSimCamera::dropLastByteOnce() { std::lock_guard<std::mutex> l(m_mutex); m_dropLastByte = true; }
void OrvikcamSimCamera::extraBlockOnce() { std::lock_guard<std::mutex> l(m_mutex); m_extraBlock = true; }
void OrvikcamSimCamera::setSilent(bool s) { std::lock_guard<std::mutex> l(m_mutex); m_silent = s; }
void OrvikcamSimCamera::setRepeatFrame(bool on) { std::lock_guard<std::mutex> l(m_mutex); m_repeat = on; }
void OrvikcamSimCamera::setClassGuid(const Guid &g) { std::lock_guard<std::mutex> l(m_mutex); m_class = g; }
void OrvikcamSimCamera::setUpdateVersion(uint16_t c, uint16_t d, uint16_t e)
{
    std::lock_guard<std::mutex> l(m_mutex);
    m_regs[0xFD00] = c;
    m_regs[0xFB00] = d;
    m_regs[0xF900] = e;
}
void OrvikcamSimCamera::setEepromName(const std::string &raw)
{
    std::lock_guard<std::mutex> l(m_mutex);
    std::fill(m_eeprom.begin(), m_eeprom.begin() + 72, 0);
    std::memcpy(m_eeprom.data(), raw.data(), std::min<size_t>(raw.size(), 72));
}
void OrvikcamSimCamera::setDefectLength(uint32_t length)
{
    std::lock_guard<std::mutex> l(m_mutex);
    for (int i = 0; i < 4; ++i)
        m_defect[size_t(i)] = uint8_t(length >> (8 * i));
}
void OrvikcamSimCamera::queueEvent(const std::vector<uint8_t> &b) { std::lock_guard<std::mutex> l(m_mutex); m_events.push_back(b); }
void OrvikcamSimCamera::setFirmwareText(const std::string &fw, const std::string &hw)
{
    std::lock_guard<std::mutex> l(m_mutex);
    m_fw = fw;
    m_hw = hw;
}
void OrvikcamSimCamera::setEepromSizeAnswer(size_t n) { std::lock_guard<std::mutex> l(m_mutex); m_eepromSizeAnswer = n; }

std::vector<OrvikcamSimCamera::Request> OrvikcamSimCamera::requests() const
{
    std::lock_guard<std::mutex> l(m_mutex);
    return m_requests;
}
void OrvikcamSimCamera::clearRequests()
{
    std::lock_guard<std::mutex> l(m_mutex);
    m_requests.clear();
    m_ccdWrites.clear();
    m_fpgaWrites.clear();
}
void OrvikcamSimCamera::setReg(uint16_t address, uint16_t value)
{
    std::lock_guard<std::mutex> l(m_mutex);
    m_regs[address] = value;
}

void OrvikcamSimCamera::setReg32(uint16_t address, uint32_t value)
{
    std::lock_guard<std::mutex> l(m_mutex);
    m_regs32[address] = value;
}

uint32_t OrvikcamSimCamera::reg32(uint16_t address) const
{
    std::lock_guard<std::mutex> l(m_mutex);
    return valueOf(m_regs32, address);
}

void OrvikcamSimCamera::setSensorI2c(int readyAfterPolls, uint8_t status)
{
    std::lock_guard<std::mutex> l(m_mutex);
    m_i2cReadyAfter = readyAfterPolls;
    m_i2cStatus = status;
    m_i2cPolls = 0;
}

void OrvikcamSimCamera::setIspLevel(uint8_t level)
{
    std::lock_guard<std::mutex> l(m_mutex);
    m_ispLevel = level;
}

void OrvikcamSimCamera::setBulkStop(uint8_t value)
{
    std::lock_guard<std::mutex> l(m_mutex);
    m_bulkStop = value;
}

uint16_t OrvikcamSimCamera::reg(uint16_t a) const
{
    std::lock_guard<std::mutex> l(m_mutex);
    return valueOf(m_regs, a);
}
uint16_t OrvikcamSimCamera::sensorReg(uint16_t a) const
{
    std::lock_guard<std::mutex> l(m_mutex);
    return valueOf(m_sensor, a);
}
uint16_t OrvikcamSimCamera::sessionKey() const { std::lock_guard<std::mutex> l(m_mutex); return m_key; }
std::vector<uint8_t> OrvikcamSimCamera::eeprom() const { std::lock_guard<std::mutex> l(m_mutex); return m_eeprom; }
std::vector<uint8_t> OrvikcamSimCamera::defectMemory() const { std::lock_guard<std::mutex> l(m_mutex); return m_defect; }
uint64_t OrvikcamSimCamera::frameNumber() const { std::lock_guard<std::mutex> l(m_mutex); return m_frameNo; }

double OrvikcamSimCamera::exposure() const
{
    auto it = m_regs.find(kExposureReg);
    return it == m_regs.end() ? 1.0 : it->second / 256.0;
}

std::vector<uint8_t> OrvikcamSimCamera::makeFrame(uint64_t n) const
{
    const size_t samples = size_t(m_width) * m_height * m_bps;
    std::vector<uint8_t> f(samples + m_trailer);
    if (m_scene) {
        const double level = sceneLevelLocked();
        if (m_bps == 1) {
            std::memset(f.data(), int(level), samples);
        } else {
            const int bits = std::clamp(m_scene(view()).bitDepth, 8, 16);
            const uint32_t v = std::min<uint32_t>(uint32_t(level * double(1u << (bits - 8))), (1u << bits) - 1);
            for (size_t i = 0; i + 1 < samples; i += 2) {
                f[i] = uint8_t(v);
                f[i + 1] = uint8_t(v >> 8);
            }
        }
    } else if (m_specimen) {
        SimScope::Frame s;
        s.width = int(m_width);
        s.height = int(m_height);
        s.pixelSizeUm = m_specimenPixel;
        s.seed = m_seed;
        s.frameNumber = n;
        s.exposure = specimenLightLocked();
        const int bits = m_specimenRule ? std::clamp(m_specimenRule(view()).bitDepth, 9, 16) : 12;
        s.bits = m_bps == 1 ? 8 : bits;
        if (m_bps <= 2)
            SimScope::render(s, f.data(), size_t(m_width) * m_bps);
    } else {
        m_frames->fillRows(n, 0, f.data(), samples, exposure(), size_t(m_width) * m_bps, samples);
    }
    if (m_trailer < 12) {
        for (size_t i = 0; i < 4 && i < m_trailer; ++i)
            f[samples + i] = uint8_t(n >> (8 * i));
        return f;
    }
    const uint64_t tick = n * m_ticksPerFrame;
    const size_t end = f.size();
    if (m_trailer == 68)
        for (size_t i = 0; i < 4; ++i)
            f[end - 20 + i] = uint8_t(n >> (8 * i));
    for (size_t i = 0; i < 8; ++i)
        f[end - 12 + i] = uint8_t(tick >> (8 * i));
    for (size_t i = 0; i < 4; ++i)
        f[end - 4 + i] = uint8_t(n >> (8 * i));
    return f;
}

std::vector<uint8_t> OrvikcamSimCamera::expectedFrame(uint64_t n) const
{
    std::lock_guard<std::mutex> l(m_mutex);
    return makeFrame(n);
}

Guid OrvikcamSimCamera::classGuid() const { std::lock_guard<std::mutex> l(m_mutex); return m_class; }

DeviceDescriptor OrvikcamSimCamera::descriptor() const
{
    std::lock_guard<std::mutex> l(m_mutex);
    DeviceDescriptor d;
    d.bcdUSB = 0x0300;
    d.idVendor = 0x0547;
    d.idProduct = m_pid;
    d.bcdDevice = m_revision;
    d.bMaxPacketSize0 = 9;
    d.iManufacturer = 1;
    d.iProduct = 2;
    d.iSerialNumber = 3;
    return d;
}

bool OrvikcamSimCamera::hasUsb3Capability() const { return true; }
Speed OrvikcamSimCamera::speed() const { return Speed::Super; }
std::string OrvikcamSimCamera::name() const { return "orvikcam"; }

std::u16string OrvikcamSimCamera::stringDescriptor(uint8_t index) const
{
    std::lock_guard<std::mutex> l(m_mutex);
    const std::string s = index == 1 ? "Orvik" : index == 2 ? "orvikcam" : index == 3 ? m_serial : "";
    return std::u16string(s.begin(), s.end());
}

std::vector<EndpointInfo> OrvikcamSimCamera::endpoints() const
{
    return {{0x81, EndpointType::Bulk, 1024, 15}, {0x82, EndpointType::Bulk, 1024, 0}, {0x02, EndpointType::Bulk, 1024, 0}};
}

TransferStatus OrvikcamSimCamera::bulkOut(uint8_t, const uint8_t *, size_t) { return {}; }

bool OrvikcamSimCamera::startFrame()
{
    if (!applyGeometry())
        return false;
    ++m_frameNo;
    if (!m_repeat || m_frame.size() != size_t(m_width) * m_height * m_bps + m_trailer)
        m_frame = makeFrame(m_frameNo);
    m_pieces.clear();
    if (m_wire) { // the model's wire order and cuts, with the one-shot faults
        std::vector<size_t> cuts;
        m_frame = m_wire(m_frame, cuts);
        size_t at = 0;
        for (size_t c : cuts) {
            m_pieces.emplace_back(at, std::min(c, m_frame.size() - at));
            at += m_pieces.back().second;
        }
        if (m_dropLastByte && !m_pieces.empty() && m_pieces.back().second) {
            --m_pieces.back().second;
            m_dropLastByte = false;
        }
        if (m_extraBlock) {
            m_pieces.emplace_back(m_frame.size(), m_block);
            m_frame.resize(m_frame.size() + m_block, 0xAB);
            m_extraBlock = false;
        }
        return true;
    }
    const size_t len = m_frame.size(), q = len / m_block, r = len % m_block;
    for (size_t i = 0; i < q; ++i)
        m_pieces.emplace_back(i * m_block, m_block);
    if (r)
        m_pieces.emplace_back(q * m_block, r);
    bool zlp = r == 0;
    if (m_2630) {
        zlp = !(r && r % 16384 == 0);
        if (m_shortTail && !m_pieces.empty()) {
            auto tail = m_pieces.back();
            const size_t k = std::min<size_t>(m_shortTail, tail.second);
            m_pieces.back().second -= k;
            m_pieces.emplace_back(tail.first + tail.second - k, k);
            zlp = true;
            m_shortTail = 0;
        }
    }
    if (zlp)
        m_pieces.emplace_back(len, 0);
    return true;
}

void OrvikcamSimCamera::setFramePace(double fps)
{
    std::lock_guard<std::mutex> l(m_mutex);
    m_periodMs = fps > 0 ? 1000.0 / fps : 0;
    m_nextDueMs = -1;
}

void OrvikcamSimCamera::setSilentFor(int64_t clockMs)
{
    std::lock_guard<std::mutex> l(m_mutex);
    m_silentUntil = Win::Clock::nowMs() + clockMs;
}

void OrvikcamSimCamera::setUnplugAfterFrame(uint64_t n, int deviceId)
{
    std::lock_guard<std::mutex> l(m_mutex);
    m_unplugAfter = n;
    m_unplugId = deviceId;
}

void OrvikcamSimCamera::setFrameLimit(uint64_t n)
{
    std::lock_guard<std::mutex> l(m_mutex);
    m_frameLimit = n;
}

int64_t OrvikcamSimCamera::readyInMs(uint8_t ep) const
{
    std::lock_guard<std::mutex> l(m_mutex);
    if (ep != 0x81)
        return SimModel::readyInMs(ep);
    const int64_t now = Win::Clock::nowMs();
    int64_t wait = 0;
    if (m_silentUntil > now)
        wait = m_silentUntil - now;
    if (m_pieces.empty() && m_periodMs > 0 && m_nextDueMs > double(now))
        wait = std::max<int64_t>(wait, int64_t(m_nextDueMs - double(now)) + 1);
    return wait > 0 ? wait : SimModel::readyInMs(ep);
}

bool OrvikcamSimCamera::bulkIn(uint8_t ep, uint8_t *data, size_t &len)
{
    std::lock_guard<std::mutex> l(m_mutex);
    if (ep == 0x81) {
        const int64_t now = Win::Clock::nowMs();
        if (m_unplugging || (m_silentUntil >= 0 && now < m_silentUntil))
            return false;
        if (m_pieces.empty() && m_frameLimit && m_frameNo >= m_frameLimit)
            return false;
        if (m_pieces.empty() && m_unplugAfter && m_frameNo >= m_unplugAfter) {
            // Unplugged from another thread: the link holds its lock while it asks this model.
            m_unplugging = true;
            std::thread([id = m_unplugId] { Sim::unplug(id); }).detach();
            return false;
        }
        if (m_pieces.empty() && m_periodMs > 0) {
            if (m_nextDueMs < 0 || m_nextDueMs + 4 * m_periodMs < double(now))
                m_nextDueMs = double(now); // first frame, or far behind: the pace starts again
            if (double(now) < m_nextDueMs)
                return false;
            m_nextDueMs += m_periodMs;
        }
    }
    if (ep == 0x82) {
        if (m_events.empty())
            return false;
        const std::vector<uint8_t> e = m_events.front();
        m_events.pop_front();
        answer(data, len, e.data(), e.size());
        return true;
    }
    if (ep != 0x81 || m_silent || (m_bridgeOn && !m_bridge.running))
        return false;
    if (m_pieces.empty() && m_framesLeft == 0)
        return false; // the frame run is stopped
    if (m_pieces.empty()) {
        if (!startFrame())
            return false;
        if (m_framesLeft > 0)
            --m_framesLeft;
    }
    auto piece = m_pieces.front();
    m_pieces.pop_front();
    size_t n = std::min(piece.second, len);
    if (m_badBlock >= 0 && size_t(m_badBlock) == m_badCursor) {
        n = n > 16 ? n - 16 : 0;
        m_badBlock = -1;
        m_pieces.clear(); // the camera drops the rest and starts a new frame
    }
    ++m_badCursor;
    if (n)
        std::memcpy(data, m_frame.data() + piece.first, n);
    len = n;
    if (m_pieces.empty())
        m_badCursor = 0;
    return true;
}

TransferStatus OrvikcamSimCamera::control(const ControlSetup &setup, uint8_t *data, size_t &len)
{
    std::lock_guard<std::mutex> l(m_mutex);
    Request r;
    r.in = setup.in();
    r.code = setup.request;
    r.wireValue = setup.value;
    r.wireIndex = setup.index;
    r.length = len;
    r.atMs = Win::Clock::nowMs();
    const bool clearFpga = m_personality == Personality::Ccd && setup.request == 0x0D;
    const bool plainSensorRead = m_bridgeOn && setup.request == 0x0A;
    const uint16_t mask =
        scrambled(setup.request) && !clearFpga && !plainSensorRead ? proto::scrambleMask(m_key) : 0;
    r.value = uint16_t(setup.value ^ mask);
    r.index = uint16_t(setup.index ^ mask);
    if (!r.in && data)
        r.data.assign(data, data + len);
    m_requests.push_back(r);
    appendLedLog(r);
    if (m_noAccessOnce) {
        m_noAccessOnce = false;
        len = 0;
        return statusOfError(998);
    }
    if (m_failAfter >= 0 && m_failAfter-- == 0) {
        len = 0;
        return statusOfError(31);
    }
    if (m_failCount > 0) {
        --m_failCount;
        len = 0;
        return statusOfError(m_failError);
    }
    if (m_failCodeCount > 0 && setup.request == m_failCode) {
        --m_failCodeCount;
        len = 0;
        return statusOfError(31);
    }
    if (!m_bridgeOn && setup.request == 0x0A && r.in && len == 3) { // plain sensor read (the bridge answers its own)
        r.value = setup.value;
        r.index = setup.index;
        m_requests.back() = r;
        if (setup.index == 0 && m_sensorIdentity < 0) {
            len = 0;
            return {kNtUnsuccessful, kUsbdStall};
        }
        const uint16_t v = setup.index == 0 ? uint16_t(m_sensorIdentity) : valueOf(m_regs, setup.index);
        const uint8_t b[3] = {uint8_t(v >> 8), uint8_t(v), 8};
        answer(data, len, b, 3);
        return {};
    }
    if ((r.code == 0x0B || r.code == 0x26) && !r.in) {
        auto fail = m_failWrites.find(r.index);
        if (fail != m_failWrites.end() && fail->second != 0) {
            if (fail->second > 0)
                --fail->second;
            len = 0;
            return {kNtUnsuccessful, kUsbdStall};
        }
    }
    ControlSetup plain = setup;
    plain.value = r.value;
    plain.index = r.index;
    return handle(plain, data, len);
}

TransferStatus OrvikcamSimCamera::handle(const ControlSetup &s, uint8_t *data, size_t &len)
{
    const uint8_t code = s.request;
    const bool in = s.in();
    uint8_t buf[16] = {};
    if (code == 0x16 && in) {
        m_key = s.value;
        if (m_check2630) {
            uint16_t w[2] = {};
            if (m_auth != AuthMode::Silent)
                proto::selfAnswer2630(s.value, s.index, w);
            const uint8_t b[4] = {uint8_t(w[0]), uint8_t(w[0] >> 8), uint8_t(w[1]), uint8_t(w[1] >> 8)};
            answer(data, len, b, 4);
            return {};
        }
        if (m_auth != AuthMode::Silent)
            buf[0] = proto::kAckByte;
        answer(data, len, buf, 2);
        return {};
    }
    if (code >= proto::kChallengeFirst && code <= proto::kChallengeLast && !in) {
        if (len != 16 || !data || (m_check2630 && proto::excluded2630(code)))
            return {kNtUnsuccessful, kUsbdStall};
        std::memcpy(m_challenge, data, 16);
        return {};
    }
    if (code >= proto::kAnswerFirst && code <= proto::kAnswerLast && in) {
        if (m_auth == AuthMode::Silent)
            return {kNtUnsuccessful, kUsbdStall};
        if (m_check2630)
            proto::challengeAnswer2630(m_challenge, buf);
        else
            proto::challengeAnswer(m_challenge, buf);
        if (m_auth == AuthMode::Wrong)
            buf[5] ^= 0x40;
        answer(data, len, buf, 16);
        return {};
    }
    if (bridgeRequest(in, code, s.value, s.index, data, len))
        return {};
    bool flash = false;
    const bool flashOk = m_fpga.flashControl(code, in, s.value, s.index, data, len, flash);
    if (flash) {
        if (!flashOk)
            len = 0;
        return flashOk ? TransferStatus {} : TransferStatus {kNtUnsuccessful, kUsbdStall};
    }
    if (code == 0x31 || code == 0x32 || code == 0x34 || code == 0x35) {
        bool lost = false;
        const bool ok = m_fpga.control(code, in, s.index, data, len, lost);
        if (lost) {
            m_failCount = 1 << 30;
            m_failError = 31;
        }
        if (!ok)
            len = 0;
        return ok ? TransferStatus {} : TransferStatus {kNtUnsuccessful, kUsbdStall};
    }
    bool handled = false;
    const TransferStatus ccd = handleCcd(s, data, len, handled);
    if (handled)
        return ccd;
    switch (code) {
    case 0x0A: {
        const uint16_t v = ioRead(s.index);
        buf[0] = uint8_t(v >> 8);
        buf[1] = uint8_t(v);
        answer(data, len, buf, 2);
        return {};
    }
    case 0x0B: case 0x0D: case 0x26:
        m_regs[s.index] = s.value;
        if (code == 0x0D) // high word of a 32-bit register
            m_regs32[s.index] = (m_regs32[s.index] & 0xFFFF) | uint32_t(s.value) << 16;
        if (code == 0x0B && s.index == kIoUartOut)
            m_uart.push_back(uint8_t(s.value));
        if (code == 0x0B) // CMOS sensors of 16-bit registers: mode select and its alias in the control word
            cmosStreamAlias(s.index, s.value);
        if (code == 0x0B && (s.index & 0xFF00) == 0x1000) // the sensor bridge
            m_sensor[uint16_t((s.index & 0xFF) << 8 | s.value >> 8)] = s.value & 0xFF;
        if (code == 0x26)
            m_sensor[s.index] = s.value;
        if (code == 0x0B)
            sonyWrite(s.index, s.value);
        if (in)
            answer(data, len, buf, 1);
        else
            len = 0;
        return {};
    case 0x0E: case 0x08: case 0x51: case 0x11:
        if (code == 0x0E) // low word of a 32-bit register
            m_regs32[s.index] = (m_regs32[s.index] & 0xFFFF0000u) | s.value;
        if (in)
            answer(data, len, buf, 1);
        else if (code != 0x08)
            len = 0;
        return {};
    case 0x0C:
        if (s.index == 0xFEFF) {
            buf[0] = uint8_t(m_fpgaVersion >> 8); // version, status 8
            buf[1] = uint8_t(m_fpgaVersion);
            buf[2] = 8;
        } else { // 32-bit register, big-endian
            const uint32_t v = m_regs32.count(s.index) ? m_regs32[s.index] : 0;
            for (int i = 0; i < 4; ++i)
                buf[i] = uint8_t(v >> (24 - 8 * i));
        }
        answer(data, len, buf, 4);
        return {};
    case 0x27: // sensor I2C read: {value, status}; 0x39 once the sensor is up
        if (!in)
            return {kNtUnsuccessful, kUsbdStall};
        ++m_i2cPolls;
        buf[0] = m_i2cReadyAfter >= 0 && m_i2cPolls > m_i2cReadyAfter ? 0x39 : 0x00;
        buf[1] = m_i2cStatus;
        answer(data, len, buf, 2);
        return {};
    case 0x37:
        buf[0] = m_bulkStop;
        answer(data, len, buf, 1);
        return {};
    case 0x10:
        buf[0] = m_ispLevel;
        answer(data, len, buf, 1);
        return {};
    case 0x1E: case 0x1F: {
        const std::string &t = code == 0x1E ? m_fw : m_hw;
        answer(data, len, reinterpret_cast<const uint8_t *>(t.data()), std::min<size_t>(t.size(), 16));
        return {};
    }
    case 0x20: {
        const size_t off = size_t(s.value) | (size_t(s.index) << 16);
        if (off >= m_defect.size()) {
            len = 0;
            return {};
        }
        answer(data, len, m_defect.data() + off, m_defect.size() - off);
        return {};
    }
    case 0x21: {
        const size_t off = s.value;
        const size_t n = std::min(len, m_defect.size() - off);
        if (data)
            std::memcpy(m_defect.data() + off, data, n);
        len = n;
        return {};
    }
    case 0x2B:
        buf[0] = uint8_t(kEepromSize >> 8);
        buf[1] = uint8_t(kEepromSize);
        answer(data, len, buf, m_eepromSizeAnswer);
        return {};
    case 0xEE: {
        const size_t off = s.value;
        if (off >= m_eeprom.size())
            return {kNtUnsuccessful, kUsbdStall};
        const size_t n = std::min(len, m_eeprom.size() - off);
        if (data)
            std::memcpy(m_eeprom.data() + off, data, n);
        len = n;
        return {};
    }
    case 0xEF: {
        const size_t off = s.value;
        if (off >= m_eeprom.size())
            return {kNtUnsuccessful, kUsbdStall};
        answer(data, len, m_eeprom.data() + off, m_eeprom.size() - off);
        return {};
    }
    case 0xEC:
        if (data)
            m_uart.insert(m_uart.end(), data, data + len);
        return {};
    case 0xEB: {
        const size_t n = std::min(len, m_uart.size());
        answer(data, len, m_uart.data(), n);
        m_uart.erase(m_uart.begin(), m_uart.begin() + long(n));
        return {};
    }
    case 0x92:
        m_heartbeat = s.value;
        len = 0;
        return {};
    case 0x93:
        buf[0] = uint8_t(m_heartbeat >> 8);
        buf[1] = uint8_t(m_heartbeat);
        answer(data, len, buf, 2);
        return {};
    case 0x94:
        m_hwEvents[s.index] = (s.value & 0xFF) != 0;
        len = 0;
        return {};
    case 0x95:
        buf[0] = m_hwEvents[s.index] ? 1 : 0;
        answer(data, len, buf, 1);
        return {};
    case 0x81:
        buf[0] = m_guiding ? 1 : 0;
        answer(data, len, buf, 1);
        return {};
    case 0x82: case 0x83: case 0x84: case 0x85: case 0x86:
        m_guiding = code != 0x86;
        len = 0;
        return {};
    case 0x8A:
        m_streaming = true;
        len = 0;
        return {};
    case 0x88:
        m_streaming = false;
        len = 0;
        return {};
    case 0xDA: // bulk register pairs {u16 register, u16 value}, little-endian
        if (in || !data || len % 4)
            return {kNtUnsuccessful, kUsbdStall};
        for (size_t i = 0; i < len; i += 4) {
            const uint16_t reg = uint16_t(data[i] | data[i + 1] << 8), value = uint16_t(data[i + 2] | data[i + 3] << 8);
            bulkWrite(reg, value);
        }
        len = 0;
        return {};
    case 0x22: // triples {0x02BA, register, value}; {0xFFFF, 0xFFFF, ms} pauses; no data: start
        if (in || (len && !data) || len % 6)
            return {kNtUnsuccessful, kUsbdStall};
        for (size_t i = 0; i < len; i += 6) {
            const uint16_t a = uint16_t(data[i] | data[i + 1] << 8), reg = uint16_t(data[i + 2] | data[i + 3] << 8),
                           value = uint16_t(data[i + 4] | data[i + 5] << 8);
            if (a == 0xFFFF && reg == 0xFFFF) {
                m_sonyPauses.push_back(value);
                Win::Clock::sleepMs(value);
            } else if (a == 0x02BA) {
                bulkWrite(reg, value);
            } else {
                return {kNtUnsuccessful, kUsbdStall};
            }
        }
        len = 0;
        return {};
    case 0xD9: // gamma memory block, kept in the request log
        if (in || !data || len != 2048)
            return {kNtUnsuccessful, kUsbdStall};
        len = 0;
        return {};
    case 0x01: case 0x17: case 0x23: case 0x2A: case 0x30: case 0x36: case 0x87: case 0x89: case 0xED:
        if (in)
            answer(data, len, buf, std::min<size_t>(len, 2));
        else
            len = 0;
        return {};
    default:
        len = 0;
        return {kNtUnsuccessful, kUsbdStall};
    }
}

// The CCD personalities' requests; handled false leaves the request to the
// plain camera.
TransferStatus OrvikcamSimCamera::handleCcd(const ControlSetup &s, uint8_t *data, size_t &len, bool &handled)
{
    handled = false;
    const uint8_t code = s.request;
    if (code == 0x08 && !s.in()) {
        handled = true;
        CcdWrite w {};
        if (len == 5 && data) {
            const uint8_t m = uint8_t(proto::scrambleMask(m_key));
            uint8_t d[5];
            for (int i = 0; i < 5; ++i)
                d[i] = uint8_t(data[i] ^ m);
            w.reg = uint16_t(d[0] | (d[1] & 0x0F) << 8);
            w.value = uint32_t(d[1] >> 4) | uint32_t(d[2]) << 4 | uint32_t(d[3]) << 12 | uint32_t(d[4]) << 20;
            w.fiveByte = true;
        } else if (len == 0) {
            w.reg = uint16_t(s.index >> 8);
            w.value = uint32_t(s.value) << 8 | (s.index & 0xFF);
        } else {
            return {kNtUnsuccessful, kUsbdStall};
        }
        m_ccd[w.reg] = w.value;
        m_ccdWrites.push_back(w);
        len = 0;
        return {};
    }
    if (m_personality == Personality::Ccd && code == 0x0D) {
        handled = true;
        m_fpgaRegs[s.index] = s.value;
        m_fpgaWrites.emplace_back(s.index, s.value);
        if (s.index == 13)
            runFrames(s.value);
        uint8_t status = 0;
        if (s.in())
            answer(data, len, &status, 1);
        else
            len = 0;
        return {};
    }
    if (m_personality != Personality::SonyCcd)
        return {};
    if (code == 0x0E && !s.in() && s.index == 0x1500) {
        m_regs32[0x1500] = (m_regs32[0x1500] & 0xFFFF0000u) | s.value;
        runFrames(m_regs32[0x1500]);
        handled = true;
        len = 0;
        return {};
    }
    if (code == 0x0C && s.in()) {
        uint32_t v;
        switch (s.index) {
        case 0xFFFF: v = m_ccdReady ? 0x9928 : 0; break;
        case 0xFFFB: v = m_regs32[0xFFFB] == 0x0694 && m_ccdIdentity ? m_ccdIdentity : 0; break;
        case 0xFFF0: v = m_ccdFpgaVersion; break;
        case 0x6000: v = uint16_t(m_ccdTemperature); break;
        default: return {};
        }
        handled = true;
        const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
        answer(data, len, b, 4);
        return {};
    }
    return {};
}

// The I/O block: 0xEA00 + n reads a scripted value, else what 0xEC00 + n
// was last set to; 0xEA60 shows the first two UART bytes, first in the high byte.
uint16_t OrvikcamSimCamera::ioRead(uint16_t address)
{
    if (address == kIoUartIn) {
        const size_t n = m_uart.size();
        return uint16_t((n > 0 ? m_uart[0] << 8 : 0) | (n > 1 ? m_uart[1] : 0));
    }
    auto scripted = m_ioValues.find(address);
    if (scripted != m_ioValues.end())
        return scripted->second;
    if ((address & 0xFF00) == 0xEA00) {
        auto set = m_regs.find(uint16_t(0xEC00 | (address & 0xFF)));
        return set != m_regs.end() ? set->second : 0;
    }
    auto it = m_regs.find(address);
    return it != m_regs.end() ? it->second : 0;
}

void OrvikcamSimCamera::setIoValue(uint16_t address, uint16_t value)
{
    std::lock_guard<std::mutex> l(m_mutex);
    m_ioValues[address] = value;
}

void OrvikcamSimCamera::reset()
{
    std::lock_guard<std::mutex> l(m_mutex);
    m_pieces.clear();
    m_badCursor = 0;
}

} // namespace Usb
