// What a USB camera's bulk reads hand the SDK: each completed block as the
// grab loop gives it to the plain and the 2630 framing (OnGrabPacket), and the
// frame trailers read from a finished frame (the Epidote time stamp and
// sequence).
//
// Refused means: the block is rejected and nothing of it reaches the frame
// buffer; accepted blocks land at their place and never past the frame's
// length; a whole frame is exactly the accepted blocks in order.
//
// Input: byte 0 the framing (even plain, odd 2630), u32 frame length (kept
// below 1 MiB), u16 block length (a multiple of 16, at least 16), then blocks
// as u16 returned length (cut to the block length) followed by the bytes.

#include "fuzzkit.h"

#include "epidote.h"
#include "processstate.h"
#include "usb_device.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

QByteArray script(bool framing2630, std::uint32_t frameLength, std::uint16_t block,
                  const std::vector<std::uint16_t> &returned)
{
    QByteArray out(1, framing2630 ? '\x01' : '\x00');
    for (int i = 0; i < 4; ++i)
        out += char(frameLength >> (8 * i));
    out += char(block & 0xFF);
    out += char(block >> 8);
    std::uint8_t v = 1;
    for (std::uint16_t r : returned) {
        out += char(r & 0xFF);
        out += char(r >> 8);
        for (std::uint16_t i = 0; i < r; ++i)
            out += char(v++);
    }
    return out;
}

} // namespace

void writeSeeds(const QDir &seeds)
{
    // The frames the simulated camera sends: a plain frame of 3 blocks and a
    // tail, one ending on a zero-length read, and 2630 frames with a whole
    // and a 32-byte short tail.
    TvFuzz::writeSeed(seeds, "plain", script(false, 4096 * 3 + 100, 4096, {4096, 4096, 4096, 100}));
    TvFuzz::writeSeed(seeds, "plain-exact", script(false, 2048, 1024, {1024, 1024, 0}));
    TvFuzz::writeSeed(seeds, "bridge", script(true, 3 * 4096 + 1700, 4096, {4096, 4096, 4096, 1700, 0}));
    TvFuzz::writeSeed(seeds, "bridge-short", script(true, 3 * 4096 + 1700, 4096, {4096, 4096, 4096, 1668, 32, 0}));
    TvFuzz::writeSeed(seeds, "bad-block", script(false, 4096 * 2, 4096, {4096, 4000, 4096, 4096, 0}));
}

void fuzzOne(const uint8_t *data, size_t size)
{
    static const bool once = [] {
        orvikcam::setLogSink([](const char *) {});
        return true;
    }();
    (void)once;
    if (size < 7)
        return;
    const bool framing2630 = data[0] & 1;
    std::uint32_t frameLength = 0;
    std::memcpy(&frameLength, data + 1, 4);
    frameLength %= 1u << 20;
    std::uint32_t blockLength = std::uint32_t(data[5] | data[6] << 8) & ~15u;
    if (blockLength < 16)
        blockLength = 16;
    size_t at = 7;

    constexpr std::uint32_t kBuffers = 4;
    orvikcam::CUsbBare device(u"0-3723", nullptr, blockLength, 1, kBuffers, framing2630 ? 1 : 0);
    for (std::uint32_t j = 0; j < kBuffers; ++j)
        device.m_grabBuffers[j] = std::shared_ptr<std::uint8_t>(new std::uint8_t[blockLength], std::default_delete<std::uint8_t[]>());
    constexpr size_t kGuard = 64;
    std::vector<std::uint8_t> frame(size_t(frameLength) + kGuard, 0xA5);
    std::vector<std::uint8_t> expected; // the accepted blocks in order (plain: at their places)
    std::uint32_t returned[kBuffers] = {};
    orvikcam::GrabFrame f;
    f.destination = frame.data();
    f.frameLength = frameLength;
    f.blockLength = blockLength;
    f.returned = returned;
    if (framing2630) {
        orvikcam::CUsb::Calc2630(f);
    } else {
        f.blockCount = frameLength / blockLength + 1;
        f.lastLength = frameLength % blockLength;
    }
    std::uint32_t index = 0;
    int blocks = 0;
    while (at + 2 <= size && f.blocksRead < f.blockCount && blocks++ < 4096) {
        std::uint32_t got = std::uint32_t(data[at] | data[at + 1] << 8);
        at += 2;
        got = std::min<std::uint32_t>(got, blockLength);
        const size_t n = std::min<size_t>(got, size - at);
        std::memset(device.m_grabBuffers[index].get(), 0, blockLength);
        std::memcpy(device.m_grabBuffers[index].get(), data + at, n);
        at += n;
        returned[index] = got;
        const std::vector<std::uint8_t> before(frame.begin(), frame.end());
        const std::uint32_t readBefore = f.blocksRead, copiedBefore = f.bytesCopied;
        const bool ok = framing2630 ? device.OnGrabPacket2630(f, index, nullptr) : device.OnGrabPacket(f, index, nullptr);
        for (size_t i = frameLength; i < frame.size(); ++i)
            TV_FUZZ_CHECK(frame[i] == 0xA5); // never past the frame
        if (!ok) {
            TV_FUZZ_CHECK(frame == before); // a rejected block writes nothing
            TV_FUZZ_CHECK(f.blocksRead == readBefore);
            break; // the grab loop restarts the frame
        }
        TV_FUZZ_CHECK(f.blocksRead == readBefore + 1);
        const std::uint8_t *src = device.m_grabBuffers[index].get();
        if (framing2630) {
            TV_FUZZ_CHECK(f.bytesCopied == copiedBefore + got && f.bytesCopied <= frameLength);
            TV_FUZZ_CHECK(std::memcmp(frame.data() + copiedBefore, src, got) == 0);
        } else {
            TV_FUZZ_CHECK(size_t(readBefore) * blockLength + got <= frameLength);
            TV_FUZZ_CHECK(std::memcmp(frame.data() + size_t(readBefore) * blockLength, src, got) == 0);
        }
        expected.insert(expected.end(), src, src + got);
        index = (index + 1) % kBuffers;
    }
    if (f.blocksRead == f.blockCount) {
        // A whole frame: every byte of it came from the blocks, in order.
        TV_FUZZ_CHECK(expected.size() == frameLength);
        TV_FUZZ_CHECK(frameLength == 0 || std::memcmp(frame.data(), expected.data(), frameLength) == 0);
    }
    // The trailer read of a finished frame stays inside it.
    std::uint32_t sequence = 0;
    std::uint64_t stamp = 0;
    const bool stamped = orvikcam::EpidoteTrailerStamp(frame.data(), frameLength, &sequence, &stamp);
    TV_FUZZ_CHECK(stamped == (frameLength >= orvikcam::kEpidoteTrailer));
}

TV_FUZZ_TARGET
