/*
 * Queries a camera through a directly opened device and builds the device list from the results.
 * Each query seals a block, writes it to the bulk OUT endpoint and searches up to three bulk IN
 * reads for the packet echoing its check bytes. The enumeration takes each index through open,
 * selection of a setting with both endpoints, reset, DSN and text queries, and appends a record at
 * the end. The device must be open with such a setting selected before it is queried; no state is
 * kept between queries.
 */
#include "fx3device.h"

#include "ZrCamera.h"
#include "cyusbdevice.h"
#include "sdklog.h"
#include "sharetable.h"
#include "winclock.h"

#include <cstddef>
#include <cstdio>
#include <string>
#include <cstring>
#include <memory>
#include <vector>

namespace Fx3 {

namespace {

constexpr long kReadBytes = 131072;
constexpr const char *kLogUnit = "Orvik_Fx3Cap";

const char *iicQueryText(std::uint32_t reg)
{
    switch (reg) {
    case kRegVendorName: return "Get Vendor Name";
    case kRegModelName: return "Get Model Name";
    case kRegFamilyName: return "Get Family Name";
    case kRegDeviceVersion: return "Get Device Version";
    case kRegUserId: return "Get UserID";
    default: return "Get IIC Text";
    }
}

// Writes the sealed block, then up to three reads for the packet answering
// it. Answers 0 with answer filled (or not, found false) or 20482.
int query(Usb::CyUsbDevice &device, Block &block, std::vector<std::uint8_t> &answer, bool &found)
{
    found = false;
    // Looked up anew for each query, so the endpoints belong to the setting selected now.
    const BulkPair eps = bulkEndpoints(device);
    if (!eps.valid())
        return kWriteFailed;
    // Sealing comes first because the echo to look for is read from the block's own check bytes.
    sealBlock(block.data());
    const std::uint8_t high = block[1021], low = block[1022];
    if (!writeBlockTwice(*eps.out, block.data(), 50))
        return kWriteFailed;
    Win::Clock::sleepMs(10);
    std::vector<std::uint8_t> buffer(kReadBytes);
    for (int i = 0; i < 3; ++i) {
        // Passed in as the buffer size and returned as the byte count, so it is set again for each
        // read.
        long n = kReadBytes;
        // A failed read ends the search but not the query: the result is still 0 with found false,
        // so callers have to test both.
        if (!eps.in->xferData(buffer.data(), n))
            break;
        if (n < 0 || n > kReadBytes)
            break;
        if (const std::uint8_t *packet = findAnswerForward(buffer.data(), std::size_t(n), high, low)) {
            // Copies the answer out before the read buffer goes away; answer byte k is packet byte
            // k + 8.
            answer.assign(packet + kAnswerOffset, packet + kPacketBytes);
            found = true;
            break;
        }
    }
    return kOk;
}

} // namespace

BulkPair bulkEndpoints(const Usb::CyUsbDevice &device)
{
    BulkPair pair;
    // Entry 0 is the control endpoint in the CyUSB endpoint list, so the search starts at 1.
    for (int i = 1; i < device.endPointCount(); ++i) {
        Usb::CyEndPoint *ep = device.endPoint(i);
        if (!ep || ep->type() != Usb::EndpointType::Bulk)
            continue;
        if (ep->isIn() && !pair.in)
            pair.in = ep;
        else if (!ep->isIn() && !pair.out)
            pair.out = ep;
    }
    return pair;
}

int readDsn(Usb::CyUsbDevice &device, std::uint64_t *dsn, std::uint8_t version[2])
{
    Zr::logOperate("Get Fpga DSN", __LINE__, kLogUnit);
    *dsn = 0;
    version[0] = version[1] = 0;
    Block block = makeReadDsnBlock();
    std::vector<std::uint8_t> answer;
    bool found = false;
    const int rc = query(device, block, answer, found);
    // A silent camera gives 0 here with zero outputs. The enumeration then still lists it, but
    // with blank text fields and not usable, since the upper DSN word is below 256.
    if (rc != kOk || !found)
        return rc;
    // The DSN lies in answer bytes 5 to 12, lowest byte first, so the loop starts at byte 12; the
    // two version bytes follow directly.
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | answer[5 + i];
    *dsn = v;
    version[0] = answer[13];
    version[1] = answer[14];
    return kOk;
}

int readIicText(Usb::CyUsbDevice &device, std::uint32_t reg, std::uint8_t out[kIicTextBytes])
{
    Zr::logOperate(iicQueryText(reg), __LINE__, kLogUnit);
    std::memset(out, 0, kIicTextBytes);
    Block block = makeIicTextBlock(reg);
    std::vector<std::uint8_t> answer;
    bool found = false;
    const int rc = query(device, block, answer, found);
    if (rc != kOk)
        return rc;
    // Answer byte 5 must be 1 for the text at byte 12 to count. Otherwise the marker text goes
    // into the zeroed output and so stays zero-terminated.
    if (found && answer[5] == 1) {
        std::memcpy(out, answer.data() + 12, kIicTextBytes);
        return kOk;
    }
    std::memcpy(out, "NoAck", 5);
    return kNoAck;
}

int readUserId(Usb::CyUsbDevice &device, std::uint8_t out[kIicTextBytes])
{
    Zr::logOperate("Get UserID", __LINE__, kLogUnit);
    std::memset(out, 0, kIicTextBytes);
    Block block = makeIicTextBlock(kRegUserId);
    std::vector<std::uint8_t> answer;
    bool found = false;
    const int rc = query(device, block, answer, found);
    if (rc == kOk && found)
        std::memcpy(out, answer.data() + 12, kIicTextBytes);
    return rc;
}

bool openWithRetry(Usb::CyUsbDevice &device, int index)
{
    if (device.open(index))
        return true;
    Win::Clock::sleepMs(5);
    device.reConnect();
    Win::Clock::sleepMs(100);
    return device.open(index);
}

bool writeBlockTwice(Usb::CyEndPoint &out, std::uint8_t *block, int pauseMs)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        long len = long(kBlockBytes);
        if (out.xferData(block, len))
            return true;
        out.abort();
        // The pause only separates the two attempts; after the second failure the function returns
        // at once.
        if (attempt == 0)
            Win::Clock::sleepMs(pauseMs);
    }
    return false;
}

bool selectBulkSetting(Usb::CyUsbDevice &device, int pauseMs)
{
    if (bulkEndpoints(device).valid())
        return true;
    const int count = device.altIntfcCount();
    // CyUSB's count leaves out the primary setting 0, so the bound is inclusive: a count of 2
    // means settings 0, 1 and 2. If none fits, the device stays on the last one that could be
    // selected.
    for (int alt = 0; alt <= count; ++alt) {
        if (!device.setAltIntfc(alt))
            continue;
        if (pauseMs)
            Win::Clock::sleepMs(pauseMs);
        if (bulkEndpoints(device).valid())
            return true;
    }
    return false;
}

namespace {

void copyText(char *field, const std::uint8_t *text)
{
    std::memcpy(field, text, kIicTextBytes);
    // The source may fill all 64 bytes, so the last one is given up to keep the field a terminated
    // string.
    field[kIicTextBytes - 1] = 0;
}

} // namespace

int enumerateDevices(ZrDeviceList *list)
{
    static_assert(sizeof(ZrDeviceInfo) == 1308, "the record is part of the interface");
    static_assert(offsetof(ZrDeviceInfo, vendorId) == 236 && offsetof(ZrDeviceInfo, vendorName) == 308 &&
                      offsetof(ZrDeviceInfo, serialKey) == 628 && offsetof(ZrDeviceInfo, openedElsewhere) == 768,
                  "record offsets");
    Usb::CyUsbDevice device(Usb::kZrCameraClassGuid, true);
    const int count = device.deviceCount();
    const std::uint32_t before = list->count;
    // One device object serves all indices in turn, so every way out of the loop body has to close
    // it before the next open.
    for (int index = 0; index < count && list->count < ZR_MAX_DEVICES; ++index) {
        if (!openWithRetry(device, index) || !device.isOpen()) {
            device.close();
            continue;
        }
        const bool high = device.speed() == Usb::Speed::High;
        const bool super = device.isSuperSpeed();
        if (!selectBulkSetting(device, 0)) {
            device.close();
            continue;
        }
        device.reset();
        std::uint64_t dsn = 0;
        std::uint8_t version[2] = {0, 0};
        // Only a block that could not be written skips the camera; a missing answer does not.
        if (readDsn(device, &dsn, version) != kOk) {
            Win::Clock::sleepMs(50);
            device.close();
            continue;
        }
        const std::uint32_t low32 = std::uint32_t(dsn), high32 = std::uint32_t(dsn >> 32);
        char dsnText[24];
        // The low word comes first: DSN 0x0000010000000002 prints as 00000002.00000100.
        std::snprintf(dsnText, sizeof dsnText, "%08X.%08X", unsigned(low32), unsigned(high32));

        ZrDeviceInfo *&slot = list->devices[list->count];
        // The list owns its records: an entry left from earlier is deleted before it is replaced,
        // so a slot must hold null or a record made with new.
        delete slot;
        slot = new ZrDeviceInfo{};
        ZrDeviceInfo &r = *slot;
        std::uint8_t vendor[64] = {}, model[64] = {}, family[64] = {}, devVersion[64] = {}, user[64] = {};
        // Results are not checked: a field whose query fails stays blank or holds the NoAck text,
        // and the record is kept.
        if (high32 >= 256) {
            readIicText(device, kRegVendorName, vendor);
            readIicText(device, kRegModelName, model);
            readIicText(device, kRegFamilyName, family);
            readIicText(device, kRegDeviceVersion, devVersion);
            readUserId(device, user);
        }
        r.transport = ZR_TRANSPORT_USB;
        r.vendorId = device.vendorId();
        r.productId = device.productId();
        // Based on the device index and the count at entry, not on the slot: with 2 records
        // already listed, index 1 gets number 3, and a skipped device leaves a gap.
        r.deviceNumber = std::uint32_t(index) + before;
        static_assert(sizeof(Usb::Guid) == 16, "GUID layout");
        std::memcpy(r.interfaceGuid, &Usb::kZrCameraClassGuid, 16);
        copyText(r.vendorName, vendor);
        copyText(r.modelName, model);
        copyText(r.familyName, family);
        copyText(r.deviceVersion, devVersion);
        copyText(r.userId, user);
        // A user id without a zero byte adds nothing after the "-".
        const void *end = std::memchr(user, 0, sizeof user);
        const std::string userText = end ? std::string(reinterpret_cast<const char *>(user)) : std::string();
        std::snprintf(r.serialKey, sizeof r.serialKey, "%s-%s", dsnText, userText.c_str());
        // Needs a SuperSpeed link as well as the DSN condition that allowed the text queries.
        r.usable = super && !high && high32 >= 256 ? 1 : 0;
        r.usbAddress = device.usbAddress();
        r.usbIndex = std::uint32_t(index);
        r.openedElsewhere = Zr::ShareMemCheckDevice(std::uint32_t(index));
        // Raised only once the record is filled, so skipped devices leave no hole in the list.
        ++list->count;
        device.close();
    }
    return kOk;
}

} // namespace Fx3
