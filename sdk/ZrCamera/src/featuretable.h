#pragma once

// Feature-name tables of the camera sets: name -> register, type and the
// feature's current limits. Rows are kept in a map ordered by key (for the
// GigE table the register address); nodes follow the rows in that order.
// Names compare exactly (case-sensitive). No lock of its own: the owning
// camera set orders limit refreshes against value operations.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// One row as the tables list it: key and the five text columns (name,
// description in GBK, type code, column 3, minimum register in decimal;
// 65535: no limit registers).
struct FeatureRow {
    std::uint32_t key;
    const char *name;
    const char *description;
    const char *type;
    const char *column3;
    const char *minRegister;
};

struct FeatureNode {
    char description[64] = {};
    char name[64] = {};
    std::uint32_t reserved0 = 0;
    std::int32_t nodeId = -1;
    std::uint32_t registerIndex = 0;
    std::int32_t maximum = 9999999;
    std::int32_t minimum = -9999999;
    std::uint32_t reserved1 = 0;
    std::uint32_t currentValue = 0;
    char currentText[64] = {};
    std::uint8_t flag1 = 1;
    std::uint8_t flag2 = 1;
    std::uint32_t parameter = 0;
    std::uint32_t reserved2 = 0;
    std::uint32_t reserved3 = 1;
    char typeName[16] = {};
};

enum FeatureType : std::uint32_t {
    kFeatureBoolean = 2,
    kFeatureEnumeration = 4,
    kFeatureInteger = 8,
    kFeatureFloat = 16,
    kFeatureString = 32,
};

constexpr std::uint32_t kFeatureOk = 0;
constexpr std::uint32_t kFeatureUnknown = 2;
constexpr std::uint32_t kFeatureNullOutput = 3;
constexpr std::uint32_t kFeatureOutOfRange = 5;
constexpr std::uint32_t kNoLimitRegister = 65535;

class FeatureTable
{
public:
    FeatureTable(const FeatureRow *rows, std::size_t count);

    // Key of the first row (key order) named name: 0, 2 unknown, 3 null output.
    std::uint32_t RegisterOf(const char *name, std::uint32_t *reg) const;
    // Column 4 (65535: none); 2 also for the value 65534.
    std::uint32_t MinRegisterOf(const char *name, std::uint32_t *reg) const;
    // Column 4 + 4 (65539 for a row without limit registers); 2 also for a sum of 65534.
    std::uint32_t MaxRegisterOf(const char *name, std::uint32_t *reg) const;
    int IndexOf(const char *name) const;
    // 0 inside [minimum, maximum] or for an unknown name, 5 outside.
    std::uint32_t CheckRange(const char *name, std::int32_t value) const;
    // Unknown name: outputs untouched. Result 0.
    std::uint32_t GetRange(const char *name, std::int32_t *minimum, std::int32_t *maximum) const;
    void SetRange(const char *name, std::int32_t minimum, std::int32_t maximum);

    const std::vector<FeatureNode> &nodes() const { return m_nodes; }
    // Keys in order; the limit refresh walks them.
    std::vector<std::uint32_t> keys() const;
    const std::array<std::string, 5> *row(std::uint32_t key) const;

private:
    // Column 4 + offset of the row named name.
    std::uint32_t limitRegister(const char *name, std::uint32_t offset, std::uint32_t *reg) const;
    const std::array<std::string, 5> *rowNamed(const char *name) const;
    FeatureNode *nodeNamed(const char *name);
    const FeatureNode *nodeNamed(const char *name) const;

    std::map<std::uint32_t, std::array<std::string, 5>> m_rows;
    std::vector<FeatureNode> m_nodes;
};

// The GigE camera set's 50 rows.
const FeatureRow *gigeFeatureRows(std::size_t *count);
const char *featureTypeName(std::uint32_t typeCode);
