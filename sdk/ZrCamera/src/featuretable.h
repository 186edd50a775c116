#pragma once

// Feature-name tables of the camera sets: name -> register, type and the
// feature's current limits. Rows are kept in a map ordered by key (for the
// GigE table the register address); nodes follow the rows in that order.
// Names compare exactly (case-sensitive). A per-table lock keeps each node
// read and update whole; the row map never changes after construction.
//
// The USB table keeps, per row, the write code (column 3) and the
// command-channel flag (column 4); its nodes also hold what the camera's
// feature record reported (address, write descriptor, range).

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// One row as the tables list it: key and the five text columns (name,
// description, type code, column 3, column 4 in decimal). GigE: description
// in GBK, column 4 the minimum register (65535: no limit registers). USB:
// description in UTF-8, column 3 the write code, column 4 the flag.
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

    // The USB feature record's names for four fields.
    std::int32_t address() const { return nodeId; }
    std::uint16_t writeDescriptorWord() const { return std::uint16_t(registerIndex); }
    std::uint8_t writeDescriptorFlag() const { return flag2; }
    std::uint8_t writeDescriptorTail() const { return std::uint8_t(parameter); }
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

// The process-wide user-set selector (0 at load) and its bank rule: under
// selector 1 an address whose bits 8-15 are 0x10 or more has 0x10 added
// there (0x1000-0x13FF becomes 0x2000-0x23FF); unbankAddress undoes it.
std::uint32_t userSetSelector();
void setUserSetSelector(std::uint32_t selector);
std::uint32_t bankAddress(std::uint32_t address, std::uint32_t selector);
std::uint32_t unbankAddress(std::uint32_t address, std::uint32_t selector);

constexpr std::uint32_t kBankStart = 0x1000;
constexpr double kPixelClock = 54000000.0;

class FeatureTable
{
public:
    // unknownRangeResult: what CheckRange answers for a name without a node
    // (GigE 0, USB 2).
    FeatureTable(const FeatureRow *rows, std::size_t count, std::uint32_t unknownRangeResult = kFeatureOk);
    // The USB camera set's 64 features.
    static FeatureTable usb();

    // Key of the first row (key order) named name: 0, 2 unknown, 3 null output.
    std::uint32_t RegisterOf(const char *name, std::uint32_t *reg) const;
    // Column 4 (65535: none); 2 also for the value 65534.
    std::uint32_t MinRegisterOf(const char *name, std::uint32_t *reg) const;
    // Column 4 + 4 (65539 for a row without limit registers); 2 also for a sum of 65534.
    std::uint32_t MaxRegisterOf(const char *name, std::uint32_t *reg) const;
    int IndexOf(const char *name) const;
    // 0 inside [minimum, maximum], 5 outside; unknown name: see constructor.
    std::uint32_t CheckRange(const char *name, std::int32_t value) const;
    // Unknown name: outputs untouched. Result 0.
    std::uint32_t GetRange(const char *name, std::int32_t *minimum, std::int32_t *maximum) const;
    void SetRange(const char *name, std::int32_t minimum, std::int32_t maximum);

    // Names and types only while nodes may change: CopyNodes for the rest.
    const std::vector<FeatureNode> &nodes() const { return m_nodes; }
    std::vector<FeatureNode> CopyNodes() const;
    // Keys in order; the limit refresh walks them.
    std::vector<std::uint32_t> keys() const;
    const std::array<std::string, 5> *row(std::uint32_t key) const;

    // USB accessors; the selector is read, never written.
    // Address of the row named name, big-endian, after the bank rule: 0, 2, 3.
    std::uint32_t LookupAddress(const char *name, std::uint8_t *dest4) const;
    // Big-endian address of four request bytes with the bank rule undone.
    static std::uint32_t AddressFromCommand(const std::uint8_t *bytes4);
    // Write code, high byte first: 0, 2, 3.
    std::uint32_t LookupWriteCode(const char *name, std::uint8_t *dest2) const;
    bool SendsWriteCommand(const char *name) const;
    // Feature write (write code, 8-byte payload of value and write
    // descriptor); "Gamma": the 256-byte gamma table of value / 4096. 0, 2, 3.
    std::uint32_t BuildFeatureWrite(std::uint8_t *request, const char *name, std::int32_t value) const;
    // EEPROM write of one value at the feature's address (payload length 11).
    std::uint32_t BuildParamWriteHeader(std::uint8_t *request, const char *name, std::int32_t value) const;
    // Records a feature read's reply in the node; the type code, 0 when the
    // address or name is not in the table.
    std::uint32_t ParseFeatureReply(const std::uint8_t *request, const std::uint8_t *reply);
    // Addresses from 0x1000 in order into out, at most capacity of them: 0,
    // 3 for a null array. written (optional): how many.
    std::uint32_t CollectBankAddresses(std::uint32_t *out, std::size_t capacity, std::size_t *written = nullptr) const;
    // Line and frame length (x 4096 float units) for a frame rate from the
    // LineLength and FrameLength ranges: 0, or 2 when no pair fits.
    std::uint32_t ComputeLineAndFrameLength(float fps, float *line, float *frame) const;

private:
    // Column 4 + offset of the row named name.
    std::uint32_t limitRegister(const char *name, std::uint32_t offset, std::uint32_t *reg) const;
    const std::array<std::string, 5> *rowNamed(const char *name) const;
    FeatureNode *nodeNamed(const char *name);
    const FeatureNode *nodeNamed(const char *name) const;

    std::map<std::uint32_t, std::array<std::string, 5>> m_rows;
    std::vector<FeatureNode> m_nodes;
    std::uint32_t m_unknownRange = kFeatureOk;
    mutable std::mutex m_nodeMutex;
};

// The GigE camera set's 50 rows.
const FeatureRow *gigeFeatureRows(std::size_t *count);
// The USB camera set's 64 rows.
const FeatureRow *usbFeatureRows(std::size_t *count);
const char *featureTypeName(std::uint32_t typeCode);
