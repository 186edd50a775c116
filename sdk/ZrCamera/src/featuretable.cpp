/*
 * Holds the feature rows of the GigE and USB camera sets and turns a feature name into a register,
 * a limit check or the bytes of a USB command. A FeatureTable copies its rows into an ordered map
 * and builds one node per row for the values that change at run time. For USB cameras,
 * ParseFeatureReply has to run first: it stores the range and write descriptor that CheckRange,
 * ComputeLineAndFrameLength and BuildFeatureWrite use later. USB addresses also depend on one
 * process-wide selector. Rows and node names stay fixed after construction and are read without a
 * lock, while limits and descriptors are guarded by m_nodeMutex.
 */
#include "featuretable.h"

#include "demosaic.h"
#include "usbcommandpacket.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// strncpy pads short text with zeros but adds no terminator when the text has 63 bytes or more, so
// the last byte is set by hand. Longer text is cut at 63 bytes, which in GBK or UTF-8 can fall
// inside a character.
void copyText(char (&out)[64], const std::string &text)
{
    std::strncpy(out, text.c_str(), sizeof out - 1);
    out[sizeof out - 1] = '\0';
}

// Text that does not start with a number gives 0, which reads as no type name in column 2 and as a
// cleared flag in column 4.
std::uint32_t decimal(const std::string &text)
{
    return std::uint32_t(std::strtoul(text.c_str(), nullptr, 10));
}

// Register, name, description (GBK), type code, column 3, minimum register.
const FeatureRow kGigeRows[] = {
    {0x0008, "GevMACAddress", "MAC\xB5\xD8\xD6\xB7", "8", "0", "65535"}, // MAC地址
    {0x0024, "IP", "IP", "8", "0", "65535"}, // IP
    {0x0048, "DeviceVendorName", "\xB9\xA9\xD3\xA6\xC9\xCC\xB5\xC4\xC3\xFB\xB3\xC6", "32", "0", "65535"}, // 供应商的名称
    {0x0068, "DeviceModelName", "\xCF\xE0\xBB\xFA\xD0\xCD\xBA\xC5", "32", "0", "65535"}, // 相机型号
    {0x0088, "DeviceVersion", "\xCF\xE0\xBB\xFA\xB0\xE6\xB1\xBE", "32", "0", "65535"}, // 相机版本
    {0x00D8, "DeviceSerialNumber", "\xD0\xF2\xC1\xD0\xBA\xC5", "32", "0", "65535"}, // 序列号
    {0x00E8, "DeviceUserID", "\xD3\xC3\xBB\xA7\xD7\xD4\xB6\xA8\xD2\xE5ID", "32", "0", "65535"}, // 用户自定义ID
    {0x0938, "GevHeartbeatTimeout", "\xD0\xC4\xCC\xF8\xB0\xFC\xBC\xE4\xB8\xF4", "8", "0", "65535"}, // 心跳包间隔
    {0x0D04, "GevSCPSPacketSize", "GevSCPSPacketSize", "8", "1", "29200"}, // GevSCPSPacketSize
    {0x0D08, "GevSCPD", "\xB0\xFC\xD1\xD3\xCA\xB1", "8", "1", "29236"}, // 包延时
    {0x4400, "TriggerSource", "\xB4\xA5\xB7\xA2\xD4\xAD", "4", "0", "28792"}, // 触发原
    {0x4404, "TriggerActivation", "\xB4\xA5\xB7\xA2\xBC\xAB\xD0\xD4", "4", "0", "28804"}, // 触发极性
    {0x4408, "TriggerDelay", "\xB4\xA5\xB7\xA2\xD1\xD3\xCA\xB1", "8", "0", "28816"}, // 触发延时
    {0x4410, "StrobeEnable", "StrobeEnable", "8", "0", "28840"}, // StrobeEnable
    {0x4414, "StrobeLinePreDelay", "Strobe\xCC\xE1\xC7\xB0\xD1\xD3\xCA\xB1", "8", "0", "28852"}, // Strobe提前延时
    {0x4418, "StrobeLineDelay", "Strobe\xD1\xD3\xCA\xB1", "8", "0", "28864"}, // Strobe延时
    {0x442C, "SensorWidth", "Sensor\xBF\xED\xB6\xC8", "8", "0", "65535"}, // Sensor宽度
    {0x4430, "SensorHeight", "Sensor\xB8\xDF\xB6\xC8", "8", "0", "65535"}, // Sensor高度
    {0x4434, "WidthMax", "ROI\xD7\xEE\xB4\xF3\xBF\xED\xB6\xC8", "8", "0", "65535"}, // ROI最大宽度
    {0x4438, "HeightMax", "ROI\xD7\xEE\xB4\xF3\xB8\xDF\xB6\xC8", "8", "0", "65535"}, // ROI最大高度
    {0x443C, "Gamma", "Gamma", "16", "0", "28948"}, // Gamma
    {0x4448, "PixelFormat", "\xCF\xF1\xCB\xD8\xB8\xF1\xCA\xBD", "8", "0", "28984"}, // 像素格式
    {0x4454, "BalanceWhiteAuto", "\xD7\xD4\xB6\xAF\xB0\xD7\xC6\xBD\xBA\xE2", "4", "0", "29020"}, // 自动白平衡
    {0x4458, "BalanceWhiteRatioR", "\xB0\xD7\xC6\xBD\xBA\xE2R\xD6\xB5", "16", "0", "29032"}, // 白平衡R值
    {0x445C, "BalanceWhiteRatioG", "\xB0\xD7\xC6\xBD\xBA\xE2G\xD6\xB5", "16", "0", "29044"}, // 白平衡G值
    {0x4460, "BalanceWhiteRatioB", "\xB0\xD7\xC6\xBD\xBA\xE2" "B\xD6\xB5", "16", "0", "29056"}, // 白平衡B值
    {0x4464, "CCM_RR", "CCM_RR", "16", "0", "29068"}, // CCM_RR
    {0x4468, "CCM_RG", "CCM_RG", "16", "0", "29080"}, // CCM_RG
    {0x446C, "CCM_RB", "CCM_RB", "16", "0", "29092"}, // CCM_RB
    {0x4470, "CCM_GR", "CCM_GR", "16", "0", "29104"}, // CCM_GR
    {0x4474, "CCM_GG", "CCM_GG", "16", "0", "29116"}, // CCM_GG
    {0x4478, "CCM_GB", "CCM_GB", "16", "0", "29128"}, // CCM_GB
    {0x447C, "CCM_BR", "CCM_BR", "16", "0", "29140"}, // CCM_BR
    {0x4480, "CCM_BG", "CCM_BG", "16", "0", "29152"}, // CCM_BG
    {0x4484, "CCM_BB", "CCM_BB", "16", "0", "29164"}, // CCM_BB
    {0x4488, "IO", "IO", "8", "0", "29176"}, // IO
    {0x448C, "TriggerFilter", "\xD3\xB2\xB4\xA5\xB7\xA2\xB7\xC0\xB6\xB6", "8", "0", "29188"}, // 硬触发防抖
    {0x4490, "BinningH", "BinningH", "8", "1", "29212"}, // BinningH
    {0x4494, "BinningV", "BinningV", "8", "1", "29224"}, // BinningV
    {0x7FF4, "UserSetSelector", "\xD3\xC3\xBB\xA7\xB2\xCE\xCA\xFD\xD1\xA1\xD4\xF1", "4", "0", "32760"}, // 用户参数选择
    {0x14000, "ReverseX", "\xCB\xAE\xC6\xBD\xBE\xB5\xCF\xF1", "4", "1", "28672"}, // 水平镜像
    {0x14004, "ReverseY", "\xCA\xFA\xD6\xB1\xBE\xB5\xCF\xF1", "4", "1", "28684"}, // 竖直镜像
    {0x14008, "OffsetX", "\xCB\xAE\xC6\xBD\xC6\xAB\xD2\xC6", "8", "1", "28696"}, // 水平偏移
    {0x1400C, "OffsetY", "\xB4\xB9\xD6\xB1\xC6\xAB\xD2\xC6", "8", "1", "28708"}, // 垂直偏移
    {0x14010, "Width", "\xB3\xF6\xCD\xBC\xBF\xED\xB6\xC8", "8", "1", "28720"}, // 出图宽度
    {0x14014, "Height", "\xB3\xF6\xCD\xBC\xB8\xDF\xB6\xC8", "8", "1", "28732"}, // 出图高度
    {0x14028, "TriggerMode", "\xB4\xA5\xB7\xA2\xC4\xA3\xCA\xBD", "4", "1", "28756"}, // 触发模式
    {0x1402C, "Gain", "\xD4\xF6\xD2\xE6", "8", "1", "28768"}, // 增益
    {0x14030, "BlackLevel", "\xBA\xDA\xB5\xE7\xC6\xBD", "8", "1", "28780"}, // 黑电平
    {0x34024, "ExposureTime", "\xC6\xD8\xB9\xE2\xCA\xB1\xBC\xE4", "8", "1", "28744"}, // 曝光时间
};

// Address, name, description, type code, write code, command-channel flag.
const FeatureRow kUsbRows[] = {
    {0x0000, "BslBrightness", "亮度", "8", "65535", "0"},
    {0x0018, "SensorWidth", "Sensor宽度", "8", "65535", "0"},
    {0x0020, "SensorHeight", "Sensor高度", "8", "65535", "0"},
    {0x0028, "WidthMax", "ROI最大宽度", "8", "65535", "0"},
    {0x0030, "HeightMax", "ROI最大高度", "8", "65535", "0"},
    {0x0038, "UserSetDefault", "默认用户参数", "4", "65535", "0"},
    {0x0100, "DeviceVendorName", "供应商的名称", "32", "65535", "0"},
    {0x0140, "DeviceModelName", "相机型号", "32", "65535", "0"},
    {0x0180, "DeviceFamilyName", "产品系列", "32", "65535", "0"},
    {0x01C0, "DeviceVersion", "相机版本", "32", "65535", "0"},
    {0x0200, "DeviceFirmwareVersion", "固件版本", "32", "65535", "0"},
    {0x0240, "DeviceSerialNumber", "序列号", "32", "65535", "0"},
    {0x0280, "DeviceUserID", "用户自定义ID", "32", "65535", "0"},
    {0x02C0, "DeviceScanType", "传感器的扫描类型", "4", "65535", "0"},
    {0x02C8, "UserSetSelector", "用户参数选择", "4", "65535", "0"},
    {0x1000, "ExposureTime", "曝光时间", "8", "32777", "1"},
    {0x1010, "TriggerMode", "触发模式", "4", "32778", "1"},
    {0x1020, "TriggerSource", "触发源", "4", "32779", "1"},
    {0x1030, "TriggerActivation", "触发极性", "4", "32780", "1"},
    {0x1040, "TriggerDelay", "触发延迟时间", "8", "32781", "1"},
    {0x1050, "Gain", "增益", "8", "32783", "1"},
    {0x1060, "StrobeEnable", "Strobe", "2", "32784", "1"},
    {0x1070, "StrobeLinePreDelay", "Strobe提前时间", "8", "32785", "1"},
    {0x1080, "StrobeLineDelay", "Strobe延时", "8", "32786", "1"},
    {0x1090, "BlackLevel", "黑电平值", "8", "32834", "1"},
    {0x10A0, "BalanceWhiteAuto", "自动白平衡", "4", "32796", "1"},
    {0x10B0, "BalanceWhiteRatioR", "白平衡R值", "16", "32797", "1"},
    {0x10C0, "BalanceWhiteRatioG", "白平衡G值", "16", "32798", "1"},
    {0x10D0, "BalanceWhiteRatioB", "白平衡B值", "16", "32799", "1"},
    {0x10E0, "Gamma", "Gamma", "16", "32818", "1"},
    {0x10F0, "CCM_RR", "CCM_RR", "16", "32800", "1"},
    {0x1100, "CCM_RG", "CCM_RG", "16", "32801", "1"},
    {0x1110, "CCM_RB", "CCM_RB", "16", "32802", "1"},
    {0x1120, "CCM_GR", "CCM_GR", "16", "32803", "1"},
    {0x1130, "CCM_GG", "CCM_GG", "16", "32804", "1"},
    {0x1140, "CCM_GB", "CCM_GB", "16", "32805", "1"},
    {0x1150, "CCM_BR", "CCM_BR", "16", "32806", "1"},
    {0x1160, "CCM_BG", "CCM_BG", "16", "32807", "1"},
    {0x1170, "CCM_BB", "CCM_BB", "16", "32808", "1"},
    {0x1180, "Width", "出图宽度", "8", "32789", "1"},
    {0x1190, "Height", "出图高度", "8", "32790", "1"},
    {0x11A0, "OffsetX", "出图区域水平偏移", "8", "32791", "1"},
    {0x11B0, "OffsetY", "出图区域垂直偏移", "8", "32792", "1"},
    {0x11C0, "ReverseXY", "镜像", "4", "32793", "1"},
    {0x11D0, "PixelFormat", "像素格式", "4", "32794", "1"},
    {0x11E0, "LineLength", "行长", "8", "32787", "1"},
    {0x11F0, "FrameLength", "帧长", "8", "32788", "1"},
    {0x1200, "IO", "IO", "4", "32809", "1"},
    {0x1210, "Binning", "Binning", "4", "32810", "1"},
    {0x1220, "TriggerFilter", "硬触发防抖", "8", "32815", "1"},
    {0x1230, "ExposureAuto", "自动曝光", "4", "32835", "1"},
    {0x1240, "TargetBrightness", "目标亮度", "8", "32840", "1"},
    {0x1250, "TargetBrightnessArea", "目标亮度误差范围", "8", "32841", "1"},
    {0x1260, "AutoExposureTimeMax", "自动曝光最大值", "8", "32837", "1"},
    {0x1270, "AwbROIX", "自动白平衡区域中心X", "8", "32811", "1"},
    {0x1280, "AwbROIY", "自动白平衡区域中心Y", "8", "32812", "1"},
    {0x1290, "AwbROIWidth", "区域白平衡宽度", "8", "32813", "1"},
    {0x12A0, "AwbROIHeight", "自动白平衡高度", "8", "32814", "1"},
    {0x12B0, "GainAuto", "自动增益", "4", "32838", "1"},
    {0x12C0, "AutoGainMax", "自动增益最大值", "8", "32839", "1"},
    {0x12D0, "Contrast", "对比度", "8", "32842", "1"},
    {0x12E0, "Light", "亮度", "8", "32843", "1"},
    {0x12F0, "Saturation", "饱和度", "8", "32844", "1"},
    {0x1300, "AutoExposureKp", "自动曝光系数", "8", "32836", "1"},
};

// Shared by all tables of the process. It is atomic because it is read and set without any table's
// lock.
std::atomic<std::uint32_t> g_userSetSelector{0};

} // namespace

std::uint32_t userSetSelector()
{
    return g_userSetSelector.load();
}

void setUserSetSelector(std::uint32_t selector)
{
    g_userSetSelector.store(selector);
}

// Example: with selector 1, 0x1050 has 0x10 in bits 8-15 and becomes 0x2050, while 0x0240 has 0x02
// there and stays as it is. With any other selector the address comes back unchanged.
std::uint32_t bankAddress(std::uint32_t address, std::uint32_t selector)
{
    const std::uint32_t b = (address >> 8) & 0xFF;
    if (selector != 1 || b < 0x10)
        return address;
    // The mask drops a carry out of the byte, so bits 16 and up are never altered.
    return (address & ~0xFF00u) | (((b + 0x10) & 0xFF) << 8);
}

// Takes an address made under the same selector: 0x2050 goes back to 0x1050. It cannot tell
// whether the address was banked at all, so a plain 0x1050 passed with selector 1 comes out as
// 0x0050.
std::uint32_t unbankAddress(std::uint32_t address, std::uint32_t selector)
{
    const std::uint32_t b = (address >> 8) & 0xFF;
    // The lower bound also keeps the subtraction below from going under zero.
    if (selector != 1 || b < 0x10)
        return address;
    return (address & ~0xFF00u) | ((b - 0x10) << 8);
}

const FeatureRow *usbFeatureRows(std::size_t *count)
{
    *count = sizeof kUsbRows / sizeof kUsbRows[0];
    return kUsbRows;
}

const FeatureRow *gigeFeatureRows(std::size_t *count)
{
    *count = sizeof kGigeRows / sizeof kGigeRows[0];
    return kGigeRows;
}

// Returns a literal in every case, an empty one for an unlisted code, so the constructor can copy
// the result without a null check.
const char *featureTypeName(std::uint32_t typeCode)
{
    switch (typeCode) {
    case kFeatureBoolean: return "Boolean";
    case kFeatureEnumeration: return "Enumeration";
    case kFeatureInteger: return "Integer";
    case kFeatureFloat: return "Float";
    case kFeatureString: return "String";
    default: return "";
    }
}

FeatureTable::FeatureTable(const FeatureRow *rows, std::size_t count, std::uint32_t unknownRangeResult)
    : m_unknownRange(unknownRangeResult)
{
    // emplace keeps the first row when a key occurs twice; later duplicates are dropped and get no
    // node either.
    for (std::size_t i = 0; i < count; ++i)
        m_rows.emplace(rows[i].key, std::array<std::string, 5>{rows[i].name, rows[i].description, rows[i].type,
                                                                rows[i].column3, rows[i].minRegister});
    m_nodes.reserve(m_rows.size());
    // Walking the map instead of the input array puts the nodes in key order, so node i belongs to
    // the i-th key that keys() returns.
    for (const auto &[key, columns] : m_rows) {
        FeatureNode node;
        copyText(node.description, columns[1]);
        copyText(node.name, columns[0]);
        // The node starts zeroed and at most 15 bytes are copied, so the type name stays
        // terminated.
        std::strncpy(node.typeName, featureTypeName(decimal(columns[2])), sizeof node.typeName - 1);
        m_nodes.push_back(node);
    }
}

// The mutex member makes the class neither copyable nor movable. Returning the temporary directly
// works because it is built in the caller's object; a named local returned here would not compile.
FeatureTable FeatureTable::usb()
{
    std::size_t count = 0;
    const FeatureRow *rows = usbFeatureRows(&count);
    return FeatureTable(rows, count, kFeatureUnknown);
}

// Scans in key order, so the lowest key wins if two rows share a name. The pointer stays valid for
// the table's life because the map is not changed after construction.
const std::array<std::string, 5> *FeatureTable::rowNamed(const char *name) const
{
    if (!name)
        return nullptr;
    for (const auto &[key, columns] : m_rows)
        if (columns[0] == name)
            return &columns;
    return nullptr;
}

// Takes no lock itself: the name search reads only fixed text. Callers must hold m_nodeMutex
// before they touch the limits or the write descriptor through the returned pointer.
const FeatureNode *FeatureTable::nodeNamed(const char *name) const
{
    const int i = IndexOf(name);
    return i < 0 ? nullptr : &m_nodes[std::size_t(i)];
}

FeatureNode *FeatureTable::nodeNamed(const char *name)
{
    const int i = IndexOf(name);
    return i < 0 ? nullptr : &m_nodes[std::size_t(i)];
}

// A null name is treated as an unknown one, and the output is written only on success.
std::uint32_t FeatureTable::RegisterOf(const char *name, std::uint32_t *reg) const
{
    if (!reg)
        return kFeatureNullOutput;
    for (const auto &[key, columns] : m_rows)
        if (name && columns[0] == name) {
            *reg = key;
            return kFeatureOk;
        }
    return kFeatureUnknown;
}

// Adds the offset to column 4. For the GigE row "Gain" with 28768 the minimum register is 28768
// and the maximum register 28772. In the USB rows column 4 is a flag, so the result is no register
// there.
std::uint32_t FeatureTable::limitRegister(const char *name, std::uint32_t offset, std::uint32_t *reg) const
{
    if (!reg)
        return kFeatureNullOutput;
    const auto *columns = rowNamed(name);
    if (!columns)
        return kFeatureUnknown;
    const std::uint32_t value = decimal((*columns)[4]) + offset;
    // The test is on the sum, so a row holding 65535 passes it and yields 65535 or, with offset 4,
    // 65539. Callers have to recognise those two values as "no limit register".
    if (value == 65534)
        return kFeatureUnknown;
    *reg = value;
    return kFeatureOk;
}

std::uint32_t FeatureTable::MinRegisterOf(const char *name, std::uint32_t *reg) const
{
    return limitRegister(name, 0, reg);
}

// The maximum lies four bytes after the minimum, hence the fixed offset.
std::uint32_t FeatureTable::MaxRegisterOf(const char *name, std::uint32_t *reg) const
{
    return limitRegister(name, 4, reg);
}

// Compares with the node's copy of the name, which holds at most 63 bytes, whereas rowNamed
// compares the full text. Names must stay below 64 bytes for both searches to agree.
int FeatureTable::IndexOf(const char *name) const
{
    if (!name)
        return -1;
    for (std::size_t i = 0; i < m_nodes.size(); ++i)
        if (std::strcmp(m_nodes[i].name, name) == 0)
            return int(i);
    return -1;
}

// Both ends belong to the range. Until a range is set or read from the camera, the node's defaults
// of -9999999 and 9999999 apply.
std::uint32_t FeatureTable::CheckRange(const char *name, std::int32_t value) const
{
    const FeatureNode *node = nodeNamed(name);
    if (!node)
        return m_unknownRange;
    std::lock_guard<std::mutex> lock(m_nodeMutex);
    return value >= node->minimum && value <= node->maximum ? kFeatureOk : kFeatureOutOfRange;
}

// Either output may be null. Both limits are read under one lock, so a caller never gets the
// minimum of one update with the maximum of another. As the result is 0 for an unknown name too,
// callers should preset the outputs.
std::uint32_t FeatureTable::GetRange(const char *name, std::int32_t *minimum, std::int32_t *maximum) const
{
    if (const FeatureNode *node = nodeNamed(name)) {
        std::lock_guard<std::mutex> lock(m_nodeMutex);
        if (minimum)
            *minimum = node->minimum;
        if (maximum)
            *maximum = node->maximum;
    }
    return kFeatureOk;
}

// Stores the pair as given, without comparing the two; with a minimum above the maximum CheckRange
// refuses every value. An unknown name changes nothing.
void FeatureTable::SetRange(const char *name, std::int32_t minimum, std::int32_t maximum)
{
    if (FeatureNode *node = nodeNamed(name)) {
        std::lock_guard<std::mutex> lock(m_nodeMutex);
        node->minimum = minimum;
        node->maximum = maximum;
    }
}

std::vector<std::uint32_t> FeatureTable::keys() const
{
    std::vector<std::uint32_t> out;
    out.reserve(m_rows.size());
    for (const auto &entry : m_rows)
        out.push_back(entry.first);
    return out;
}

// Expects the table's own key, so a banked address has to go through unbankAddress first.
const std::array<std::string, 5> *FeatureTable::row(std::uint32_t key) const
{
    const auto it = m_rows.find(key);
    return it == m_rows.end() ? nullptr : &it->second;
}

// Copies the whole list under the lock, so no node in the copy is half updated and the caller can
// read it without locking.
std::vector<FeatureNode> FeatureTable::CopyNodes() const
{
    std::lock_guard<std::mutex> lock(m_nodeMutex);
    return m_nodes;
}

// Example: "Gain" at 0x1050 gives the bytes 00 00 10 50, and 00 00 20 50 when the selector is 1.
// The output stays untouched for an unknown name.
std::uint32_t FeatureTable::LookupAddress(const char *name, std::uint8_t *dest4) const
{
    if (!dest4)
        return kFeatureNullOutput;
    std::uint32_t address = 0;
    if (RegisterOf(name, &address) != kFeatureOk)
        return kFeatureUnknown;
    address = bankAddress(address, userSetSelector());
    for (int i = 0; i < 4; ++i)
        dest4[i] = std::uint8_t(address >> (24 - 8 * i));
    return kFeatureOk;
}

// The selector is read at the time of this call, so it must still be the one under which the
// command was built; otherwise the result is a different table key.
std::uint32_t FeatureTable::AddressFromCommand(const std::uint8_t *b)
{
    const std::uint32_t address = std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3];
    return unbankAddress(address, userSetSelector());
}

// Example: "ExposureTime" has 32777, which is 0x8009, and gives 80 09. Rows with 65535 give FF FF
// and still answer 0, so this result does not tell whether a feature has a write command;
// SendsWriteCommand does.
std::uint32_t FeatureTable::LookupWriteCode(const char *name, std::uint8_t *dest2) const
{
    if (!dest2)
        return kFeatureNullOutput;
    const auto *columns = rowNamed(name);
    if (!columns)
        return kFeatureUnknown;
    const std::uint32_t code = decimal((*columns)[3]);
    dest2[0] = std::uint8_t(code >> 8);
    dest2[1] = std::uint8_t(code);
    return kFeatureOk;
}

// Meaningful for the USB rows, where column 4 is 1 from address 0x1000 on and 0 below. An unknown
// or null name answers false.
bool FeatureTable::SendsWriteCommand(const char *name) const
{
    const auto *columns = rowNamed(name);
    return columns && decimal((*columns)[4]) != 0;
}

// Layout: write code in bytes 0-1, payload length 8 in bytes 2-3 with the high byte first, the
// value in bytes 4-7 with the low byte first, and the write descriptor in bytes 8-11. The value
// 1000 is sent as E8 03 00 00. The buffer needs 12 bytes, or 260 for "Gamma".
std::uint32_t FeatureTable::BuildFeatureWrite(std::uint8_t *request, const char *name, std::int32_t value) const
{
    if (!request)
        return kFeatureNullOutput;
    // This comes first so that an unknown or null name leaves the request untouched; the strcmp
    // further down also relies on the name not being null.
    if (LookupWriteCode(name, request) != kFeatureOk)
        return kFeatureUnknown;
    request[2] = 0x00;
    request[3] = 0x08;
    const auto v = std::uint32_t(value);
    for (int i = 0; i < 4; ++i)
        request[4 + i] = std::uint8_t(v >> (8 * i));
    // The descriptor is what the last parsed reply stored. Before any reply it is the node's
    // default: flag 1, index 0, tail 0.
    const FeatureNode *node = nodeNamed(name);
    if (!node)
        return kFeatureUnknown;
    {
        std::lock_guard<std::mutex> lock(m_nodeMutex);
        request[8] = node->flag2;
        request[9] = std::uint8_t(node->registerIndex);
        request[10] = std::uint8_t(node->registerIndex >> 8);
        request[11] = std::uint8_t(node->parameter);
    }
    // Replaces the header and payload written above with a table command: length 0x0100 is 256,
    // followed by one byte per entry, the low byte of each table value. The value counts in
    // 1/4096, so 4096 means gamma 1.0 and 8192 means 2.0.
    if (std::strcmp(name, "Gamma") == 0) {
        // A gamma outside the builder's range sends an all-zero table.
        std::uint32_t table[256] = {};
        BuildGammaTable(double(value) / 4096.0, table);
        request[0] = ZrUsb::kMark;
        request[1] = ZrUsb::kCmdGammaTable;
        request[2] = 0x01;
        request[3] = 0x00;
        for (int i = 0; i < 256; ++i)
            request[4 + i] = std::uint8_t(table[i]);
    }
    return kFeatureOk;
}

// Fills 15 bytes. The length 0x000B in bytes 2-3 counts bytes 4 to 14: the rest of the fixed head,
// two address bytes and the value. Only the address lookup can fail, and head and value are
// written even then, so the result has to be checked before the request is sent.
std::uint32_t FeatureTable::BuildParamWriteHeader(std::uint8_t *request, const char *name, std::int32_t value) const
{
    if (!request)
        return kFeatureNullOutput;
    const std::uint8_t head[9] = {ZrUsb::kMark, ZrUsb::kCmdIicWrite, 0x00, 0x0B, 0x00, 0x01, 0x00, 0x04,
                                  ZrUsb::kEepromDevice};
    std::memcpy(request, head, sizeof head);
    std::uint8_t address[4] = {};
    const std::uint32_t rc = LookupAddress(name, address);
    if (rc == kFeatureOk) {
        // Only the low 16 bits of the address fit into the command, after the bank rule has been
        // applied. For an unknown name both bytes keep what the caller had in them.
        request[9] = address[2];
        request[10] = address[3];
    }
    const auto v = std::uint32_t(value);
    for (int i = 0; i < 4; ++i)
        request[11 + i] = std::uint8_t(v >> (8 * i));
    if (IndexOf(name) < 0)
        return kFeatureUnknown;
    return rc;
}

// Needs the request that caused the reply, since the feature's address is taken from request bytes
// 8-11. The reply must hold 28 bytes for an address from 0x1000 on and 23 for a lower one. An
// unlisted address changes no node.
std::uint32_t FeatureTable::ParseFeatureReply(const std::uint8_t *request, const std::uint8_t *reply)
{
    if (!request || !reply)
        return 0;
    const std::uint32_t address = AddressFromCommand(request + 8);
    const auto *columns = row(address);
    if (!columns)
        return 0;
    FeatureNode *node = nodeNamed((*columns)[0].c_str());
    if (!node)
        return 0;
    const auto le32 = [reply](int at) {
        return std::uint32_t(reply[at]) | std::uint32_t(reply[at + 1]) << 8 | std::uint32_t(reply[at + 2]) << 16 |
               std::uint32_t(reply[at + 3]) << 24;
    };
    {
        // All fields change under one lock, so a writer never pairs a new descriptor with an old
        // range.
        std::lock_guard<std::mutex> lock(m_nodeMutex);
        node->nodeId = std::int32_t(address);
        node->flag2 = reply[16] != 0 ? 1 : 0;
        node->registerIndex = std::uint32_t(reply[17]) | std::uint32_t(reply[18]) << 8;
        // Byte 19 is the descriptor's tail, the only part BuildFeatureWrite sends. The upper three
        // bytes of this word overlap the start of the minimum at byte 20.
        node->parameter = le32(19);
        // Only features from 0x1000 on take their range from the reply; the others get the wide
        // default back. The address is already unbanked here, so the test holds under either
        // selector.
        if (address >= kBankStart) {
            node->minimum = std::int32_t(le32(20));
            node->maximum = std::int32_t(le32(24));
        } else {
            node->minimum = -9999999;
            node->maximum = 9999999;
        }
    }
    return decimal((*columns)[2]);
}

// Gives table addresses without the bank rule. For the USB rows these are the 49 addresses from
// 0x1000 to 0x1300. A smaller capacity cuts the list and still answers 0.
std::uint32_t FeatureTable::CollectBankAddresses(std::uint32_t *out, std::size_t capacity, std::size_t *written) const
{
    if (!out)
        return kFeatureNullOutput;
    std::size_t n = 0;
    // The map is sorted, so everything from the first key at or above 0x1000 belongs to the
    // result.
    for (auto it = m_rows.lower_bound(kBankStart); it != m_rows.end() && n < capacity; ++it)
        out[n++] = it->first;
    if (written)
        *written = n;
    return kFeatureOk;
}

namespace {

// (pixel clock / fps) / line in single precision, truncated toward zero and
// saturated to the 32-bit range.
std::int32_t frameLengthFor(float fps, std::int32_t line)
{
    // Example: 30 fps and a line of 1800 give 54000000 / 30 = 1800000, then / 1800 = 1000.
    const float q = (float(kPixelClock) / fps) / float(line);
    if (std::isnan(q))
        return std::numeric_limits<std::int32_t>::min();
    // Converting a float outside the integer's range is undefined, so the limits are tested first.
    // 2147483520 is the largest float below 2^31. A very small fps can push the quotient to
    // infinity, which ends here too.
    if (q >= 2147483520.0f)
        return std::numeric_limits<std::int32_t>::max();
    if (q <= -2147483648.0f)
        return std::numeric_limits<std::int32_t>::min();
    return std::int32_t(q);
}

} // namespace

// Tries just two line lengths, the minimum and then the maximum, and takes the first whose frame
// length lies in the FrameLength range. Both ranges should have been read from the camera before,
// as the defaults are only wide placeholders. The outputs are written only on success.
std::uint32_t FeatureTable::ComputeLineAndFrameLength(float fps, float *line, float *frame) const
{
    if (!line || !frame)
        return kFeatureNullOutput;
    // Refuses zero, negative, infinite and NaN rates before they reach the division.
    if (!std::isfinite(fps) || fps <= 0.0f)
        return kFeatureUnknown;
    const FeatureNode *lineNode = nodeNamed("LineLength");
    const FeatureNode *frameNode = nodeNamed("FrameLength");
    if (!lineNode || !frameNode)
        return kFeatureUnknown;
    std::int32_t lmin, lmax, fmin, fmax;
    {
        // Takes all four limits in one go, so a reply parsed meanwhile cannot mix old and new
        // ranges in the search.
        std::lock_guard<std::mutex> lock(m_nodeMutex);
        lmin = lineNode->minimum;
        lmax = lineNode->maximum;
        fmin = frameNode->minimum;
        fmax = frameNode->maximum;
    }
    for (const std::int32_t l : {lmin, lmax}) {
        // A zero line length would be a division by zero, so the search ends here.
        if (l == 0)
            return kFeatureUnknown;
        const std::int32_t f = frameLengthFor(fps, l);
        if (f >= fmin && f <= fmax) {
            *line = float(double(l) / 4096.0);
            *frame = float(double(f) / 4096.0);
            return kFeatureOk;
        }
    }
    return kFeatureUnknown;
}
