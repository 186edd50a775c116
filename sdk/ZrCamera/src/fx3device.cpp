#include "fx3device.h"

#include "cyusbdevice.h"
#include "winclock.h"

#include <cstring>
#include <vector>

namespace Fx3 {

namespace {

constexpr long kReadBytes = 131072;

// Writes the sealed block, then up to three reads for the packet answering
// it. Answers 0 with answer filled (or not, found false) or 20482.
int query(Usb::CyUsbDevice &device, Block &block, std::vector<std::uint8_t> &answer, bool &found)
{
    found = false;
    const BulkPair eps = bulkEndpoints(device);
    if (!eps.valid())
        return kWriteFailed;
    sealBlock(block.data());
    const std::uint8_t high = block[1021], low = block[1022];
    long len = long(kBlockBytes);
    if (!eps.out->xferData(block.data(), len)) {
        eps.out->abort();
        Win::Clock::sleepMs(50);
        len = long(kBlockBytes);
        if (!eps.out->xferData(block.data(), len)) {
            eps.out->abort();
            return kWriteFailed;
        }
    }
    Win::Clock::sleepMs(10);
    std::vector<std::uint8_t> buffer(kReadBytes);
    for (int i = 0; i < 3; ++i) {
        long n = kReadBytes;
        if (!eps.in->xferData(buffer.data(), n))
            break;
        if (n < 0 || n > kReadBytes)
            break;
        if (const std::uint8_t *packet = findAnswerForward(buffer.data(), std::size_t(n), high, low)) {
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
    *dsn = 0;
    version[0] = version[1] = 0;
    Block block = makeReadDsnBlock();
    std::vector<std::uint8_t> answer;
    bool found = false;
    const int rc = query(device, block, answer, found);
    if (rc != kOk || !found)
        return rc;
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
    std::memset(out, 0, kIicTextBytes);
    Block block = makeIicTextBlock(reg);
    std::vector<std::uint8_t> answer;
    bool found = false;
    const int rc = query(device, block, answer, found);
    if (rc != kOk)
        return rc;
    if (found && answer[5] == 1) {
        std::memcpy(out, answer.data() + 12, kIicTextBytes);
        return kOk;
    }
    std::memcpy(out, "NoAck", 5);
    return kNoAck;
}

int readUserId(Usb::CyUsbDevice &device, std::uint8_t out[kIicTextBytes])
{
    std::memset(out, 0, kIicTextBytes);
    Block block = makeIicTextBlock(kRegUserId);
    std::vector<std::uint8_t> answer;
    bool found = false;
    const int rc = query(device, block, answer, found);
    if (rc == kOk && found)
        std::memcpy(out, answer.data() + 12, kIicTextBytes);
    return rc;
}

} // namespace Fx3
