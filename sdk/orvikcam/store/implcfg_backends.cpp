// Implcfg's back ends: opening, the camera-memory container and the dumps.

#include "implcfg.h"

#include "atomicfile.h"
#include "bytestore.h"
#include "littleendian.h"
#include "orvikcamlog.h"
#include "wintext.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#pragma GCC diagnostic pop

#include <bzlib.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <sstream>

namespace pt = boost::property_tree;

namespace {

// Starts the container that init reads and dump_to_eeprom writes: these four bytes, the compressed
// length at offset 4, the expanded length at 8, both little-endian, then the bzip2 stream from
// offset 12.
constexpr std::uint8_t kMagic[4] = {'C', 'F', 'B', 'Z'};
// Bounds the compressed and the expanded length separately, without the header. init and
// dump_to_eeprom apply the same limit, so a container that was written is also accepted on
// reading.
constexpr std::uint32_t kMaxContainerLength = 65535;
constexpr std::size_t kHeaderBytes = 12;
// Deeper JSON is refused before the recursive parser sees it.
constexpr int kMaxJsonDepth = 64;
// A store file larger than this is not one of ours.
constexpr std::size_t kMaxStoreFileBytes = 16u << 20;

// Scans the text once without recursion, counting open brackets outside strings: 64 nested levels
// pass, the 65th is refused. Unbalanced text is left for the parser to reject.
bool tooDeep(const std::string &json)
{
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (inString) {
            // An escape hides the next character, so \" does not end the string and brackets after
            // it stay uncounted.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > kMaxJsonDepth)
                return true;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return false;
}

// Parses JSON text into tree; throws the parser's error.
void parseJson(const std::string &text, pt::ptree &tree)
{
    if (tooDeep(text))
        throw pt::json_parser_error("nesting deeper than 64", "", 0);
    std::istringstream in(text);
    pt::read_json(in, tree);
}

std::string jsonText(const pt::ptree &tree)
{
    std::ostringstream out;
    pt::write_json(out, tree);
    return out.str();
}

std::string iniText(const pt::ptree &tree)
{
    std::ostringstream out;
    pt::write_ini(out, tree);
    return out.str();
}

using orvikcam::le32;
using orvikcam::putLe32;

// A decimal address; nothing for other text.
std::optional<std::uint32_t> decimalAddress(const std::string &text)
{
    // No address text means the container starts at address 0.
    if (text.empty())
        return 0;
    // 4294967295 has ten digits, so longer text cannot fit, and ten digits cannot overflow the
    // 64-bit sum.
    if (text.size() > 10)
        return std::nullopt;
    std::uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10 + std::uint64_t(c - '0');
    }
    if (v > 0xFFFFFFFFu)
        return std::nullopt;
    return std::uint32_t(v);
}

// A tree value as a DWORD when the whole text is an integer of -2^31 .. 2^32-1.
std::optional<std::uint32_t> integerText(const std::string &text)
{
    // Eleven characters are just enough for -2147483648.
    if (text.empty() || text.size() > 11)
        return std::nullopt;
    std::size_t i = text[0] == '-' ? 1 : 0;
    if (i == text.size())
        return std::nullopt;
    long long v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        v = v * 10 + (text[i] - '0');
    }
    if (text[0] == '-')
        v = -v;
    if (v < -2147483648LL || v > 0xFFFFFFFFLL)
        return std::nullopt;
    // The conversion wraps negative values modulo 2^32, so "-1" becomes 0xFFFFFFFF.
    return std::uint32_t(v);
}

} // namespace

Implcfg::Implcfg(std::u16string cameraName, const std::string &storeText)
    : m_cameraName(std::move(cameraName))
{
    ParseSpec(storeText);
    // With an empty specification or with m_updatefw set, no back end is opened here.
    if (!storeText.empty() && !m_updatefw)
        openBackEnd();
}

std::string Implcfg::registryPath() const
{
    return registryPath(Win::toUtf8(m_cameraName));
}

void Implcfg::openBackEnd()
{
    // A zero m_kind is printed as '-', because a NUL from %c would end the line early.
    ORVIKCAM_LOG_IF(orvikcam::kLogNormalMask, "%s: %c, %s", "Implcfg", m_kind ? m_kind : '-', m_argument.c_str());
    switch (m_kind) {
    case 'e':
        // Only the address and an empty tree are prepared here; init fills the tree once the
        // caller has a ByteStore. A bad address creates no tree, which makes init and the dumps
        // fail.
        if (const auto address = decimalAddress(m_argument)) {
            m_address = *address;
            m_tree = std::make_unique<pt::ptree>();
        } else {
            ORVIKCAM_LOG_IF(orvikcam::kLogErrorMask, "%s: bad address %s", "Implcfg", m_argument.c_str());
        }
        break;
    case 'i':
    case 'j':
        if (!m_argument.empty())
            readFile();
        break;
    case 'r':
        // The tree starts empty and no stored values are read into it here. It is created only
        // when the key could be opened.
        if (auto key = RegKey::create(RegRoot::CurrentUser, registryPath())) {
            m_key = std::move(key);
            m_tree = std::make_unique<pt::ptree>();
        }
        break;
    default:
        break;
    }
}

void Implcfg::readFile()
{
    // The tree exists before the file is read, so a missing or damaged file leaves an empty but
    // usable store that dump can still write.
    m_tree = std::make_unique<pt::ptree>();
    const std::optional<std::string> bytes = Win::readWholeFile(m_argument, kMaxStoreFileBytes);
    try {
        // A failed read is thrown in the parser's own error type, so that it ends in the same log
        // line as a parse error.
        if (!bytes) {
            if (m_kind == 'j')
                throw pt::json_parser_error("cannot open file", m_argument, 0);
            throw pt::ini_parser_error("cannot open file", m_argument, 0);
        }
        if (m_kind == 'j') {
            parseJson(*bytes, *m_tree);
        } else {
            std::istringstream in(*bytes);
            pt::read_ini(in, *m_tree);
        }
    } catch (const std::exception &e) {
        ORVIKCAM_LOG_IF(orvikcam::kLogErrorMask, "%s: ex = %s, %c, %s", "Implcfg", e.what(), m_kind,
                        m_argument.c_str());
        // The parser may have filled part of the tree before it failed. The original bytes are
        // kept only when the file could be read; writeStoreFile saves them before the first
        // overwrite.
        m_tree->clear();
        if (bytes)
            m_damagedFile = *bytes;
    }
}

bool Implcfg::writeStoreFile(const std::string &path, const std::string &text)
{
    // Only the file this store was loaded from needs the backup; a dump to another path leaves
    // m_damagedFile pending.
    if (m_damagedFile && path == m_argument) {
        // The backup comes first, and its failure stops the write, so the damaged original is not
        // replaced while no copy of it exists.
        if (!Win::writeFileAtomically(path + ".bak", *m_damagedFile)) {
            ORVIKCAM_LOG_IF(orvikcam::kLogErrorMask, "%s: cannot keep %s.bak", "Implcfg", path.c_str());
            return false;
        }
        ORVIKCAM_LOG_IF(orvikcam::kLogErrorMask, "%s: damaged store kept as %s.bak", "Implcfg", path.c_str());
        // Dropped once saved, so later writes do not overwrite the .bak file again.
        m_damagedFile.reset();
    }
    return Win::writeFileAtomically(path, text);
}

bool Implcfg::init(ByteStore &eeprom)
{
    ORVIKCAM_LOG_IF(orvikcam::kLogNormalMask, "%s: %c, %s", "init", m_kind ? m_kind : '-', m_argument.c_str());
    if (m_kind != 'e' || !m_tree)
        return false;
    std::uint8_t header[kHeaderBytes];
    // A short read counts as no container, just like a wrong magic.
    if (eeprom.read(m_address, header, kHeaderBytes) != int(kHeaderBytes) || std::memcmp(header, kMagic, 4) != 0)
        return false;
    const std::uint32_t compressed = le32(header + 4);
    std::uint32_t expanded = le32(header + 8);
    // Both lengths come from camera memory and size the buffers below, so they are checked before
    // any allocation. The address test keeps m_address + 12 from wrapping past 2^32.
    if (compressed < 1 || compressed > kMaxContainerLength || expanded < 1 || expanded > kMaxContainerLength ||
        m_address > 0xFFFFFFFFu - kHeaderBytes)
        return false;
    std::vector<char> packed(compressed);
    if (eeprom.read(m_address + kHeaderBytes, reinterpret_cast<std::uint8_t *>(packed.data()), compressed) !=
        int(compressed))
        return false;
    std::string text(expanded, '\0');
    // On input this is the room in text, on output the bytes produced; a stream that expands to
    // fewer bytes than the header says is refused.
    unsigned int length = expanded;
    if (BZ2_bzBuffToBuffDecompress(text.data(), &length, packed.data(), compressed, 0, 0) != BZ_OK ||
        length != expanded)
        return false;
    try {
        // Parsing goes into a local tree, so a parse error leaves the contents of m_tree as they
        // were.
        pt::ptree tree;
        parseJson(text, tree);
        *m_tree = std::move(tree);
    } catch (const std::exception &e) {
        ORVIKCAM_LOG_IF(orvikcam::kLogErrorMask, "%s: ex = %s", "init", e.what());
        return false;
    }
    // A container holding an empty object replaces the tree but still answers false.
    return !m_tree->empty();
}

HRESULT Implcfg::dump_to_eeprom(ByteStore &eeprom)
{
    if (!m_tree)
        return E_FAIL;
    std::string text;
    try {
        text = jsonText(*m_tree);
    } catch (const std::exception &e) {
        ORVIKCAM_LOG_IF(orvikcam::kLogErrorMask, "%s: ex = %s", "dump_to_eeprom", e.what());
        return E_FAIL;
    }
    if (text.empty() || text.size() > kMaxContainerLength)
        return E_FAIL;
    const std::uint32_t expanded = std::uint32_t(text.size());
    // bzip2 asks for 1% plus 600 bytes of spare room; this gives 10% plus 1024. For 1000 bytes of
    // text the buffer is 2124, and for the largest text, 65535 bytes, it is 73112, so the product
    // stays far below 32-bit overflow.
    unsigned int compressed = expanded * 11 / 10 + 1024;
    std::vector<std::uint8_t> container(kHeaderBytes + compressed);
    if (BZ2_bzBuffToBuffCompress(reinterpret_cast<char *>(container.data() + kHeaderBytes), &compressed,
                                 text.data(), expanded, 9, 0, 0) != BZ_OK ||
        compressed > kMaxContainerLength)
        return E_FAIL;
    const std::uint32_t total = std::uint32_t(kHeaderBytes) + compressed;
    // The address is compared first, because the subtraction would wrap if it lay beyond the end
    // of the memory.
    if (m_address > eeprom.size() || total > eeprom.size() - m_address)
        return E_FAIL;
    std::memcpy(container.data(), kMagic, 4);
    putLe32(container.data() + 4, compressed);
    putLe32(container.data() + 8, expanded);
    return eeprom.write(m_address, container.data(), total);
}

HRESULT Implcfg::dump(ByteStore *eeprom)
{
    ORVIKCAM_LOG_IF(orvikcam::kLogNormalMask, "%s: %c, %s", "dump", m_kind ? m_kind : '-', m_argument.c_str());
    if (!m_tree)
        return E_INVALIDARG;
    // This kind needs the caller's ByteStore; the other kinds ignore the argument.
    if (m_kind == 'e')
        return eeprom ? dump_to_eeprom(*eeprom) : E_INVALIDARG;
    if (m_key) {
        std::vector<std::pair<std::string, RegValue>> values;
        for (const auto &[name, child] : *m_tree) {
            const std::string &text = child.data();
            // A leading 'x' marks binary data. A lone "x" is a valid empty value, whereas other
            // text that decodes to nothing is bad and is left out.
            if (!text.empty() && text[0] == 'x') {
                if (text == "x" || !decodeBinary(text).empty())
                    values.emplace_back(name, RegValue::fromBinary(decodeBinary(text)));
            } else if (const auto dword = integerText(text)) {
                values.emplace_back(name, RegValue::fromDword(*dword));
            }
        }
        return m_key->set(values) ? S_OK : E_INVALIDARG;
    }
    if ((m_kind == 'i' || m_kind == 'j') && !m_argument.empty()) {
        try {
            if (!writeStoreFile(m_argument, m_kind == 'j' ? jsonText(*m_tree) : iniText(*m_tree)))
                throw std::runtime_error("cannot write " + m_argument);
        } catch (const std::exception &e) {
            ORVIKCAM_LOG_IF(orvikcam::kLogErrorMask, "%s: ex = %s", "dump", e.what());
            return E_INVALIDARG;
        }
        return S_OK;
    }
    return E_INVALIDARG;
}

bool Implcfg::isJsonFileName(const std::string &fileName)
{
    const std::size_t slash = fileName.find_last_of('/');
    const std::size_t dot = fileName.find_last_of('.');
    // A dot before the last slash belongs to a directory: "/a.json/store" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return false;
    std::string ext = fileName.substr(dot);
    // tolower is undefined for negative char values, hence the unsigned char parameter.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext == ".json";
}

HRESULT Implcfg::dump_to_file(const std::string &fileName)
{
    ORVIKCAM_LOG_IF(orvikcam::kLogNormalMask, "%s: %s", "dump_to_file", fileName.c_str());
    if (!m_tree)
        return E_FAIL;
    try {
        // The extension picks the format here, not m_kind, so any store with a tree can be
        // exported. INI holds only sections of plain keys; a deeper tree makes write_ini throw and
        // ends in E_FAIL.
        if (!writeStoreFile(fileName, isJsonFileName(fileName) ? jsonText(*m_tree) : iniText(*m_tree)))
            throw std::runtime_error("cannot write " + fileName);
    } catch (const std::exception &e) {
        ORVIKCAM_LOG_IF(orvikcam::kLogErrorMask, "%s: ex = %s", "dump_to_file", e.what());
        return E_FAIL;
    }
    return S_OK;
}
