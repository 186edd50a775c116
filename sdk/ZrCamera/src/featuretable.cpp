#include "featuretable.h"

#include <cstdlib>
#include <cstring>

namespace {

void copyText(char (&out)[64], const std::string &text)
{
    std::strncpy(out, text.c_str(), sizeof out - 1);
    out[sizeof out - 1] = '\0';
}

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

} // namespace

const FeatureRow *gigeFeatureRows(std::size_t *count)
{
    *count = sizeof kGigeRows / sizeof kGigeRows[0];
    return kGigeRows;
}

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

FeatureTable::FeatureTable(const FeatureRow *rows, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        m_rows.emplace(rows[i].key, std::array<std::string, 5>{rows[i].name, rows[i].description, rows[i].type,
                                                                rows[i].column3, rows[i].minRegister});
    m_nodes.reserve(m_rows.size());
    for (const auto &[key, columns] : m_rows) {
        FeatureNode node;
        copyText(node.description, columns[1]);
        copyText(node.name, columns[0]);
        std::strncpy(node.typeName, featureTypeName(decimal(columns[2])), sizeof node.typeName - 1);
        m_nodes.push_back(node);
    }
}

const std::array<std::string, 5> *FeatureTable::rowNamed(const char *name) const
{
    if (!name)
        return nullptr;
    for (const auto &[key, columns] : m_rows)
        if (columns[0] == name)
            return &columns;
    return nullptr;
}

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

std::uint32_t FeatureTable::limitRegister(const char *name, std::uint32_t offset, std::uint32_t *reg) const
{
    if (!reg)
        return kFeatureNullOutput;
    const auto *columns = rowNamed(name);
    if (!columns)
        return kFeatureUnknown;
    const std::uint32_t value = decimal((*columns)[4]) + offset;
    if (value == 65534)
        return kFeatureUnknown;
    *reg = value;
    return kFeatureOk;
}

std::uint32_t FeatureTable::MinRegisterOf(const char *name, std::uint32_t *reg) const
{
    return limitRegister(name, 0, reg);
}

std::uint32_t FeatureTable::MaxRegisterOf(const char *name, std::uint32_t *reg) const
{
    return limitRegister(name, 4, reg);
}

int FeatureTable::IndexOf(const char *name) const
{
    if (!name)
        return -1;
    for (std::size_t i = 0; i < m_nodes.size(); ++i)
        if (std::strcmp(m_nodes[i].name, name) == 0)
            return int(i);
    return -1;
}

std::uint32_t FeatureTable::CheckRange(const char *name, std::int32_t value) const
{
    const FeatureNode *node = nodeNamed(name);
    if (!node || (value >= node->minimum && value <= node->maximum))
        return kFeatureOk;
    return kFeatureOutOfRange;
}

std::uint32_t FeatureTable::GetRange(const char *name, std::int32_t *minimum, std::int32_t *maximum) const
{
    if (const FeatureNode *node = nodeNamed(name)) {
        if (minimum)
            *minimum = node->minimum;
        if (maximum)
            *maximum = node->maximum;
    }
    return kFeatureOk;
}

void FeatureTable::SetRange(const char *name, std::int32_t minimum, std::int32_t maximum)
{
    if (FeatureNode *node = nodeNamed(name)) {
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

const std::array<std::string, 5> *FeatureTable::row(std::uint32_t key) const
{
    const auto it = m_rows.find(key);
    return it == m_rows.end() ? nullptr : &it->second;
}
