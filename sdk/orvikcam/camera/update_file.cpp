/*
 * Reads, checks and builds update files, and decides whether a parsed header admits a given
 * camera. ReadUpdateFile compares the digest over the still scrambled bytes and descrambles
 * afterwards, so MakeUpdateFile has to scramble first and hash last. The resulting payload must
 * pass UpdateHeaderEnds before its text goes to ParseUpdateHeader, which fills an UpdateInfo. The
 * model list and bounds in it then feed UpdateModelListed and HardwareInRange. Nothing is kept
 * between calls.
 */
#include "update_file.h"

#include "orvikcamconstants.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/erase.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/split.hpp>

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace orvikcam {

namespace {

// A whole field of decimal digits that fits 32 bits.
bool parseDecimal(const std::string &text, std::uint32_t &value)
{
    // Ten digits stay far below the 64-bit limit, so the loop cannot overflow; 4294967295 passes
    // and 4294967296 is refused afterwards. Leading zeros count towards the ten.
    if (text.empty() || text.size() > 10)
        return false;
    std::uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + std::uint64_t(c - '0');
    }
    if (v > 0xFFFFFFFFu)
        return false;
    value = std::uint32_t(v);
    return true;
}

// "%u.%u[.%u...]": between minParts and maxParts numbers; missing ones 0.
bool parseDotted(const std::string &text, std::size_t minParts, std::size_t maxParts, std::uint32_t *out)
{
    std::vector<std::string> parts;
    boost::split(parts, text, boost::is_any_of("."));
    if (parts.size() < minParts || parts.size() > maxParts)
        return false;
    // out must hold maxParts numbers. With 3 to 4 parts allowed, "1.2.3" gives 1, 2, 3, 0. An
    // empty part, as in "1..3", is refused by parseDecimal.
    for (std::size_t i = 0; i < maxParts; ++i)
        out[i] = 0;
    for (std::size_t i = 0; i < parts.size(); ++i)
        if (!parseDecimal(parts[i], out[i]))
            return false;
    return true;
}

// An image line: version, offset, length; valid when it parses and lies in the payload.
bool imageLine(const std::vector<std::string> &f, std::size_t minParts, std::size_t maxParts, std::uint32_t *version,
               std::uint32_t &offset, std::uint32_t &length, std::uint64_t payloadLength)
{
    // Parsed into locals so that a bad line leaves the values of an earlier good one untouched.
    std::uint32_t v[4] = {}, o = 0, n = 0;
    if (!parseDotted(f[1], minParts, maxParts, v) || !parseDecimal(f[2], o) || !parseDecimal(f[3], n))
        return false;
    // The first operand is widened so the sum cannot wrap at 32 bits. Offset 0 with length 1000
    // needs a payload of at least 2024 bytes.
    if (std::uint64_t(kUpdateHeaderBytes) + o + n > payloadLength)
        return false;
    std::memcpy(version, v, maxParts * sizeof v[0]);
    offset = o;
    length = n;
    return true;
}

struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};

} // namespace

bool ParseUpdateHeader(UpdateInfo &info, const char *text, std::uint64_t payloadLength)
{
    info = UpdateInfo {};
    if (!text)
        return false;
    std::vector<std::string> lines;
    const std::string all(text);
    boost::split(lines, all, boost::is_any_of("\n"));
    for (const std::string &line : lines) {
        std::vector<std::string> f;
        // Neighbouring separators produce an empty field. "FIRMWARE:1.2.3 0 1000" has three fields
        // after the key, but a space after the colon makes four and the line is rejected. Since
        // only "\n" ends a line, a carriage return would stay in the last field and spoil its
        // number.
        boost::split(f, line, boost::is_any_of(": \t"));
        const std::string &key = f[0];
        const std::size_t after = f.size() - 1;
        if (boost::iequals(key, "MPFSPI") || boost::iequals(key, "GIGE") || boost::iequals(key, "IIC")) {
            // Leaving the loop keeps what was read so far; the counts at the end decide whether
            // that is enough.
            if (after < 1)
                break;
            // Anything but exactly "1" switches the flag off, and a later line with the same key
            // replaces an earlier one.
            const bool on = f[1] == "1";
            (boost::iequals(key, "MPFSPI") ? info.mpfspi : boost::iequals(key, "GIGE") ? info.gige : info.iic) = on;
        } else if (boost::iequals(key, "HARDWARE")) {
            if (after < 2)
                break;
            if (!parseDotted(f[1], 2, 2, info.hwMin) || !parseDotted(f[2], 2, 2, info.hwMax))
                return false;
        } else if (boost::iequals(key, "MODEL")) {
            if (after < 1)
                break;
            // A line counts once however many names it lists, and not at all when its fields are
            // all empty.
            bool named = false;
            for (std::size_t i = 1; i < f.size(); ++i)
                if (!f[i].empty()) {
                    info.models.push_back(f[i]);
                    named = true;
                }
            if (named)
                ++info.count;
        } else if (boost::iequals(key, "FIRMWARE")) {
            if (after != 3 || !imageLine(f, 3, 4, info.fwVersion, info.fwOffset, info.fwLength, payloadLength))
                break;
            ++info.count;
        } else if (boost::iequals(key, "FPGA")) {
            if (after != 3 || !imageLine(f, 2, 2, info.fpgaVersion, info.fpgaOffset, info.fpgaLength, payloadLength))
                break;
            ++info.count;
        }
    }
    // One MODEL line and one FIRMWARE line are enough, for example; flag and HARDWARE lines do not
    // count.
    return lines.size() >= 2 && info.count >= 2;
}

bool UpdateModelListed(const std::string &modelName, const std::vector<std::string> &models)
{
    std::string name = modelName;
    // Spaces go first, so that "X5 (USB 2.0)" becomes "X5(USB2.0)" and then "X5". Names in the
    // header are split at spaces, so they could not match a name that still contained one. Unlike
    // the keys, names are compared with regard to case.
    boost::erase_all(name, " ");
    boost::erase_all(name, "(USB2.0)");
    boost::erase_all(name, "(USB3.0)");
    for (const std::string &m : models)
        if (m == "*" || m == name)
            return true;
    return false;
}

bool HardwareInRange(const UpdateInfo &info, const char *version)
{
    if (!info.hwMin[0] && !info.hwMin[1] && !info.hwMax[0] && !info.hwMax[1])
        return true;
    std::uint32_t v[2] = {};
    if (!version || !parseDotted(version, 2, 2, v))
        return false;
    // With the major number in the upper 32 bits, one comparison orders by major and then minor:
    // 1.10 lies above 1.9, and 2.0 above both. Both bounds are inclusive.
    const std::uint64_t at = std::uint64_t(v[0]) << 32 | v[1];
    const std::uint64_t lo = std::uint64_t(info.hwMin[0]) << 32 | info.hwMin[1];
    const std::uint64_t hi = std::uint64_t(info.hwMax[0]) << 32 | info.hwMax[1];
    return at >= lo && at <= hi;
}

void ScrambleUpdatePayload(std::uint8_t *data, std::size_t length)
{
    // The mask depends on the position in the payload, so data must start at the payload's first
    // byte; a slice from the middle would not be restored.
    for (std::size_t j = 0; j < length; ++j)
        data[j] ^= updatefile::scrambleByte(j);
}

bool Md5Digest(const std::uint8_t *data, std::size_t length, std::uint8_t digest[16])
{
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX *)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    unsigned n = 0;
    return ctx && EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) == 1 &&
           EVP_DigestUpdate(ctx.get(), data, length) == 1 && EVP_DigestFinal_ex(ctx.get(), digest, &n) == 1 &&
           n == 16;
}

HRESULT ReadUpdateFile(const std::string &path, std::vector<std::uint8_t> &payload)
{
    // Every failure return leaves payload empty, so a caller cannot pick up unverified bytes.
    payload.clear();
    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
    if (!f)
        return E_INVALIDARG;
    if (fseeko(f.get(), 0, SEEK_END) != 0)
        return E_INVALIDARG;
    const off_t size = ftello(f.get());
    // More than 16 + 1024 = 1040 bytes are required, so at least one byte follows the header
    // block.
    if (size < 0 || std::uint64_t(size) <= kUpdateMinFileBytes || fseeko(f.get(), 0, SEEK_SET) != 0)
        return E_INVALIDARG;
    std::uint8_t digest[kUpdateDigestBytes];
    if (std::fread(digest, 1, sizeof digest, f.get()) != sizeof digest)
        return E_INVALIDARG;
    const std::uint64_t length = std::uint64_t(size) - kUpdateDigestBytes;
    // Tested before the cast to size_t below, which could otherwise cut a large length short.
    if (length > payload.max_size())
        return E_OUTOFMEMORY;
    try {
        payload.resize(std::size_t(length));
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    } catch (const std::length_error &) {
        return E_OUTOFMEMORY;
    }
    if (std::fread(payload.data(), 1, payload.size(), f.get()) != payload.size()) {
        payload.clear();
        return E_INVALIDARG;
    }
    f.reset();
    std::uint8_t computed[kUpdateDigestBytes];
    // Must come before the descramble, because the stored digest covers the scrambled bytes.
    if (!Md5Digest(payload.data(), payload.size(), computed) || std::memcmp(computed, digest, sizeof digest) != 0) {
        payload.clear();
        return E_INVALIDARG;
    }
    ScrambleUpdatePayload(payload.data(), payload.size());
    return S_OK;
}

bool UpdateHeaderEnds(const std::vector<std::uint8_t> &payload)
{
    // Limits the search to the bytes present when the payload is shorter than the header block.
    const std::size_t n = payload.size() < kUpdateHeaderBytes ? payload.size() : kUpdateHeaderBytes;
    return std::memchr(payload.data(), 0, n) != nullptr;
}

std::vector<std::uint8_t> MakeUpdateFile(const std::string &header, const std::vector<std::uint8_t> &images)
{
    const std::size_t start = kUpdateDigestBytes + kUpdateHeaderBytes;
    std::vector<std::uint8_t> file(start + images.size(), 0);
    // At most 1023 bytes are copied into the zeroed block, so a 0 remains for UpdateHeaderEnds to
    // find; a longer header is cut there.
    std::memcpy(file.data() + kUpdateDigestBytes, header.data(), std::min(header.size(), kUpdateHeaderBytes - 1));
    if (!images.empty())
        std::memcpy(file.data() + start, images.data(), images.size());
    ScrambleUpdatePayload(file.data() + kUpdateDigestBytes, file.size() - kUpdateDigestBytes);
    Md5Digest(file.data() + kUpdateDigestBytes, file.size() - kUpdateDigestBytes, file.data());
    return file;
}

} // namespace orvikcam
