/*
 * Reads and writes a discovered camera's address settings ('I') or MAC ('M') by its id. Both
 * directions check kind, size and pointer, in that order, before looking the camera up. Reads are
 * answered from the stored camera information, while writes are sent to the camera.
 */
#include "gige_ipconfig.h"

#include "gmngr_transport.h"

#include <cstring>

namespace gige {

// Characters outside ASCII become '?', and a null id gives an empty string.
std::string narrowId(const char16_t *id, std::size_t maxLength)
{
    std::string narrow;
    for (const char16_t *p = id; p && *p && narrow.size() < maxLength; ++p)
        narrow.push_back(*p < 128 ? char(*p) : '?');
    return narrow;
}

std::shared_ptr<GCam> FindGigeCamera(const char16_t *id)
{
    GMngr *manager = GigeManager();
    if (!manager || !id)
        return nullptr;
    // A longer id names no camera (it is not cut to a shorter key).
    const std::string text = narrowId(id, kGigeIdMaxLength + 1);
    if (text.size() > kGigeIdMaxLength)
        return nullptr;
    return manager->FindCamera(text);
}

// Drops one leading '$' or '@' and everything from the first ';', so "$~ab;x" becomes "~ab".
std::u16string normaliseGigeId(const char16_t *id)
{
    std::u16string text;
    if (!id)
        return text;
    if (*id == u'$' || *id == u'@')
        ++id;
    for (; *id && *id != u';'; ++id)
        text.push_back(*id);
    return text;
}

// Returns the number of bytes written, or an error code. A larger buffer is accepted, whereas
// GigeWriteId needs the exact size.
int GigeReadId(const char16_t *id, char kind, std::size_t size, void *out)
{
    if (kind != 'I' && kind != 'M')
        return E_INVALIDARG;
    if (size < (kind == 'I' ? kIpConfigRecordSize : kMacSize))
        return E_INVALIDARG;
    if (!out)
        return E_POINTER;
    const auto camera = FindGigeCamera(id);
    if (!camera)
        return E_INVALIDARG;
    const GigeCameraInfo &info = camera->info();
    auto *bytes = static_cast<std::uint8_t *>(out);
    if (kind == 'M') {
        std::memcpy(bytes, info.mac.data(), kMacSize);
        return int(kMacSize);
    }
    std::memset(bytes, 0, kIpConfigRecordSize);
    bytes[0] = info.ipConfig.mode;
    const std::string *texts[3] = {&info.ipText, &info.maskText, &info.gatewayText};
    // Slots of 16 bytes follow the mode byte: IP at 1, mask at 17, gateway at 33. An empty or
    // unparsable text leaves its slot zero.
    for (int i = 0; i < 3; ++i) {
        std::array<std::uint8_t, 16> address{};
        if (!texts[i]->empty() && GigeTextToAddress(*texts[i], address))
            std::memcpy(bytes + 1 + 16 * i, address.data(), 16);
    }
    return int(kIpConfigRecordSize);
}

HRESULT GigeWriteId(const char16_t *id, char kind, std::size_t size, const void *data)
{
    if (kind != 'I' && kind != 'M')
        return E_INVALIDARG;
    if (size != (kind == 'I' ? kIpConfigRecordSize : kMacSize))
        return E_INVALIDARG;
    if (!data)
        return E_POINTER;
    const auto camera = FindGigeCamera(id);
    if (!camera)
        return E_INVALIDARG;
    const auto *bytes = static_cast<const std::uint8_t *>(data);
    if (kind == 'M')
        return camera->putData(0, bytes, kMacSize, kIdWriteTimeoutMs, true);
    // {mode, IP, gateway, mask}: the addresses only for mode 2.
    std::uint8_t record[16] = {};
    // The mode byte is sign-extended, so 0xFF is sent as -1 in 32 bits.
    const std::int32_t mode = static_cast<std::int8_t>(bytes[0]);
    writeU32(record, std::uint32_t(mode));
    if (mode == 2) {
        // Takes the first four bytes of each 16-byte slot. Gateway (33) goes before mask (17)
        // here, the reverse of the caller's layout.
        std::memcpy(record + 4, bytes + 1, 4);
        std::memcpy(record + 8, bytes + 33, 4);
        std::memcpy(record + 12, bytes + 17, 4);
    }
    return camera->putRecord(1, record, kIdWriteTimeoutMs, true);
}

} // namespace gige
