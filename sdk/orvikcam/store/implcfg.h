#pragma once

// Per-camera settings store: a property tree (keys are paths with '.') and
// an optional registry key behind it. Registry values read once are cached
// in the tree. Either part may be absent; reads never throw. The back end
// (camera memory, INI file, JSON file or registry key) is read into the tree
// at open (the camera memory by init) and written back only by a dump. No
// lock of its own: the camera object's callers serialise.

#include "hresult.h"
#include "regkey.h"

#include <boost/property_tree/ptree_fwd.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class ByteStore;

class Implcfg
{
public:
    // A store without back end or tree.
    Implcfg();
    // Parses the store text and, unless it is empty or asks for a
    // firmware update, opens its back end. A JSON or INI file that exists but
    // does not parse leaves an empty tree; its bytes are copied to
    // "<file>.bak" before a dump first writes that file.
    Implcfg(std::u16string cameraName, const std::string &storeText);
    ~Implcfg();
    Implcfg(const Implcfg &) = delete;
    Implcfg &operator=(const Implcfg &) = delete;

    // The camera identifier given to open split into the camera's identifier and
    // the store's option string: a leading '$' gives "wb=rgb;ae=false", '@'
    // "wb=rgb;ae=true" (the mark removed), anything else "wb=temptint;ae=true";
    // the text from the identifier's first ';' on is appended to the options.
    struct SplitIdentifier {
        std::string identifier;
        std::string options; // the store's option string
    };
    static SplitIdentifier splitIdentifier(const std::string &id);

    // ';'-separated tokens, each "name" or "name=value"; tokens of more parts and
    // unknown ones are ignored. Back ends "eeprom", "ini", "json", "registry"
    // set the kind and, with a value, the argument; "wb=temptint"/"wb=rgb",
    // "ae=false", "updatefw=…" and "god=…" set the switches.
    void ParseSpec(const std::string &options);

    // The registry store's sub-key under HKEY_CURRENT_USER: the argument, or
    // "Software\OrvikOptical\<application>\<camera>" with DllAppName's name or "divu".
    std::string registryPath(const std::string &cameraName) const;
    std::string registryPath() const;
    const std::u16string &cameraName() const { return m_cameraName; }

    char kind() const { return m_kind; } // 'e', 'i', 'j', 'r' or 0
    const std::string &argument() const { return m_argument; }
    bool temptint() const { return m_temptint; }
    bool ae() const { return m_ae; }
    bool god() const { return m_god; }
    bool updatefw() const { return m_updatefw; }

    // Camera memory only: reads the container at the address into the tree
    // ("CFBZ", compressed length C and expanded length U as u32 little-endian,
    // both 1..65535, then C bytes of bzip2 holding U bytes of JSON). True when
    // the tree was filled; anything wrong leaves it empty.
    bool init(ByteStore &eeprom);
    // Writes the tree back to its back end (eeprom: the camera memory, which
    // may be null otherwise). E_INVALIDARG without a tree, without a back end
    // to write or when the write fails; else 0 or camera memory's result.
    HRESULT dump(ByteStore *eeprom);
    // JSON when the name's last extension is ".json" in any case, else INI;
    // 0 or E_FAIL.
    HRESULT dump_to_file(const std::string &fileName);
    // Whether the file name's last extension is ".json" in any case.
    static bool isJsonFileName(const std::string &fileName);
    // The container at the address; E_FAIL, writing nothing, for an empty
    // text, C or U above 65535 or a container past the store's end.
    HRESULT dump_to_eeprom(ByteStore &eeprom);
    std::uint32_t eepromAddress() const { return m_address; }

    // The camera-side ISP: 1 forces it on, -1 off, other values leave it to
    // the raw-output flag (on while the application takes processed frames).
    std::int32_t ispSwitch() const { return m_ispSwitch; }
    void setIspSwitch(std::int32_t value) { m_ispSwitch = value; }
    std::uint8_t rawOutput() const { return m_rawOutput; }
    void setRawOutput(std::uint8_t value) { m_rawOutput = value; }
    bool cameraIspOn() const { return m_ispSwitch == 1 || (m_ispSwitch != -1 && !m_rawOutput); }

    void setTree(std::unique_ptr<boost::property_tree::ptree> tree);
    boost::property_tree::ptree *tree() const { return m_tree.get(); }
    void setRegistryKey(std::optional<RegKey> key);

    // The tree's value as one character ("1" reads as 49), else the low byte of a
    // 4-byte REG_DWORD (then kept in the tree), else 0.
    std::uint8_t GetByte(const std::string &key);
    // Typed reads: the tree's value, else a 4-byte REG_DWORD of the registry key
    // (the result then kept in the tree), else the default. Text that does not
    // convert to the width counts as absent; reads never throw.
    std::uint32_t GetU32Clamped(const std::string &key, std::uint32_t fallback, std::uint32_t min, std::uint32_t max);
    std::uint16_t GetU16Clamped(const std::string &key, std::uint16_t fallback, std::uint16_t min, std::uint16_t max);
    std::uint8_t GetU8Clamped(const std::string &key, std::uint8_t fallback, std::uint8_t min, std::uint8_t max);
    std::int32_t GetIntClamped(const std::string &key, std::int32_t fallback, std::int32_t min, std::int32_t max);
    std::int32_t GetInt(const std::string &key, std::int32_t fallback);
    // The 32-bit value without a range.
    std::uint32_t GetU32(const std::string &key, std::uint32_t fallback);
    // True and out = value when it exists within [min, max]; out unchanged otherwise.
    bool TryGetU32InRange(const std::string &key, std::uint32_t &out, std::uint32_t min, std::uint32_t max);
    // "AeMaxGain" within 100 .. 5000.
    bool GetAeMaxGain(std::uint16_t &out);
    // "Heat": negative as a 16-bit signed value gives 0, else at most max.
    std::uint16_t GetHeat(std::uint16_t fallback, std::uint16_t max);

    // Binary values: "x" and two lower-case hexadecimal digits a byte in the
    // tree, REG_BINARY in the registry (then kept in the tree). Text of even
    // length is read as digits alone; odd length without the "x", or a digit
    // that is not hexadecimal, reads as empty.
    static std::string encodeBinary(const std::vector<std::uint8_t> &bytes);
    static std::vector<std::uint8_t> decodeBinary(const std::string &text);
    std::vector<std::uint8_t> GetBinary(const std::string &key);
    void PutBinary(const std::string &key, const std::vector<std::uint8_t> &bytes);
    // As PutBinary under a top-level name taken as it stands ('.' included).
    void PutBinaryName(const std::string &name, const std::vector<std::uint8_t> &bytes);

    // Writes into the tree only; dropped without a tree.
    void PutU32(const std::string &key, std::uint32_t value);
    void PutU16(const std::string &key, std::uint16_t value);
    void PutU8(const std::string &key, std::uint8_t value);
    void PutI32(const std::string &key, std::int32_t value);
    // "PreciseA<index>" (first set) or "PreciseB<index>".
    void PutPrecise(std::uint32_t value, unsigned index, bool firstSet);
    // "LevelRange" = mode; with both arrays (red, green, blue, grey) also
    // "LevelRangeLow" and "LevelRangeHigh", channel 0 in the low byte.
    void PutLevelRange(std::uint16_t mode, const std::uint8_t *low, const std::uint8_t *high);

private:
    void openBackEnd();
    void readFile();
    // Writes text to path, first keeping a damaged store file as "<path>.bak".
    bool writeStoreFile(const std::string &path, const std::string &text);
    std::optional<std::uint32_t> registryDword(const std::string &name) const;
    // The tree's integer, else the registry's DWORD (as signed when asSigned),
    // with a flag telling which; nothing when absent or not convertible.
    std::optional<long long> storedInteger(const std::string &key, bool asSigned, bool *fromRegistry);
    template <typename T>
    void put(const std::string &key, T value);
    template <typename T>
    T getClamped(const std::string &key, T fallback, T min, T max);

    std::u16string m_cameraName;
    std::uint32_t m_address = 0;
    std::int32_t m_ispSwitch = 0;
    std::uint8_t m_rawOutput = 0;
    // The bytes of a store file that did not parse, until kept as ".bak".
    std::optional<std::string> m_damagedFile;
    char m_kind = 0;
    std::string m_argument;
    bool m_temptint = true;
    bool m_ae = true;
    bool m_god = false;
    bool m_updatefw = false;
    std::unique_ptr<boost::property_tree::ptree> m_tree;
    std::optional<RegKey> m_key;
};
