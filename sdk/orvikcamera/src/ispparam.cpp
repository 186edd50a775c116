/*
 * Moves a block of 24 32-bit words between host and camera as checksummed frames over the
 * auxiliary endpoint pair. Load and save follow one path: missingEndpoint must return 0, a frame
 * goes out on auxOut, and the answer is then read from auxIn. Block words travel least significant
 * byte first, while the frame's own length and sum are big-endian.
 */
#include "ispparam.h"

#include "orvikcamdevice.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace Orvikcamera {

namespace {

// Copies the bit pattern, so 1.0f becomes 0x3F800000 and not the integer 1; memcpy does this
// without breaking the aliasing rules.
uint32_t floatBits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

constexpr size_t kLoadReplyBytes = 164;
constexpr size_t kMinAcceptedReply = 104; // header and the 24 words
// 7 header bytes, 96 payload bytes and 2 sum bytes.
constexpr size_t kSaveFrameBytes = 105;

} // namespace

int missingEndpoint(const OrvikcamDevice *device)
{
    if (!device)
        return -1;
    if (!device->auxIn)
        return 13;
    return device->auxOut ? 0 : 14;
}

int mappedStatus(uint8_t status)
{
    return status >= 1 && status <= 5 ? 7 + status : ORVIK_OK;
}

std::vector<uint8_t> ispFrame(uint8_t command, const uint8_t *payload, size_t length)
{
    std::vector<uint8_t> frame(7 + length + 2);
    const uint8_t head[7] = {0xB8, 0xB8, 0xA7, 0xA7, command, uint8_t(length >> 8), uint8_t(length)};
    std::memcpy(frame.data(), head, sizeof head);
    // An empty payload may come with a null pointer, which memcpy must not be given.
    if (length)
        std::memcpy(frame.data() + 7, payload, length);
    uint16_t sum = 0;
    for (size_t i = 0; i < 7 + length; ++i)
        sum = uint16_t(sum + frame[i]);
    frame[7 + length] = uint8_t(sum >> 8);
    frame[8 + length] = uint8_t(sum);
    return frame;
}

OrvikISPParam defaultIspParam()
{
    OrvikISPParam p{};
    p.words[0] = floatBits(10.0f);
    p.words[1] = 1;
    p.words[6] = floatBits(1.0f);
    p.words[7] = 1970;
    p.words[8] = 1024;
    p.words[9] = 1909;
    p.words[13] = 100;
    p.words[14] = 4500;
    const uint32_t matrix[9] = {337, 55, 120, 101, 354, 57, 148, 65, 309};
    for (int k = 0; k < 9; ++k)
        p.words[15 + k] = matrix[k];
    return p;
}

int loadIspParam(OrvikcamDevice *device, OrvikISPParam &block, bool &accepted)
{
    accepted = false;
    if (const int missing = missingEndpoint(device))
        return missing;
    // Same layout as ispFrame, written out: the four marker bytes add up to 0x2BE, and 0x2BE +
    // 0x01 + 0x02 + 0x60 = 0x321, the last two bytes.
    uint8_t request[11] = {0xB8, 0xB8, 0xA7, 0xA7, 0x01, 0x00, 0x02, 0x00, 0x60, 0x03, 0x21};
    long len = sizeof request;
    if (!device->auxOut->xferData(request, len))
        return ORVIK_TRANSFER_FAILED;
    std::vector<uint8_t> reply(kLoadReplyBytes, 0);
    len = long(reply.size());
    if (!device->auxIn->xferData(reply.data(), len))
        return ORVIK_TRANSFER_FAILED;
    // A reply that is short, has another header or a nonzero byte 7 leaves block untouched and
    // still ends in ORVIK_OK, so callers must test accepted too.
    if (size_t(len) >= kMinAcceptedReply && reply[0] == 0xB8 && reply[1] == 0xB8 && reply[2] == 0xA8
        && reply[3] == 0xA8 && reply[7] == 0) {
        for (int i = 0; i < 24; ++i) {
            const uint8_t *p = reply.data() + 8 + 4 * i;
            block.words[i] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        }
        accepted = true;
    }
    return ORVIK_OK;
}

int saveIspParam(OrvikcamDevice *device, const OrvikISPParam &block)
{
    if (const int missing = missingEndpoint(device))
        return missing;
    uint8_t words[96];
    for (int i = 0; i < 24; ++i) {
        uint8_t *p = words + 4 * i;
        const uint32_t w = block.words[i];
        p[0] = uint8_t(w);
        p[1] = uint8_t(w >> 8);
        p[2] = uint8_t(w >> 16);
        p[3] = uint8_t(w >> 24);
    }
    std::vector<uint8_t> frame = ispFrame(0, words, sizeof words);
    long len = long(kSaveFrameBytes);
    if (!device->auxOut->xferData(frame.data(), len))
        return ORVIK_TRANSFER_FAILED;
    std::vector<uint8_t> reply(kSaveFrameBytes, 0);
    // The read asks for the length left in len by the send, held within 0..105 so it cannot run
    // past reply.
    len = std::min(long(reply.size()), std::max(len, 0L));
    if (!device->auxIn->xferData(reply.data(), len))
        return ORVIK_TRANSFER_FAILED;
    if (len < 8)
        return ORVIK_TRANSFER_FAILED; // no status byte came back
    return mappedStatus(reply[7]);
}

} // namespace Orvikcamera
