/*
 * Programs a device behind the camera's USB bridge from an update image, wrapping JTAG
 * instructions in vendor requests. UsbFlashUpdate switches the bridge on, reads the identification
 * and, if it matches, has the context check the image, enter programming, send the component data
 * in 16-byte chunks and close the session. The steps share one status byte, where 0 means no error
 * so far. The instruction and the out and in buffers act as registers: they are set just before a
 * shift, and the reply must be used before the next one clears it.
 */
#include "usb_jtag.h"

#include "usb_device.h"
#include "winapi.h"

#include <cstring>

namespace orvikcam {

namespace {

// Status codes of a run.
enum : std::uint8_t {
    kStChunkFailed = 2,
    kStDevice = 6,
    kStBridge = 7,
    kStAction3 = 8,
    kStAction45 = 10,
    kStAction6 = 18,
    kStSecurity = 19,
    kStCheck = 20,
    kStRefused = 25,
    kStImage = 100,
    kStNoAction = 150,
    kStBadAction = 151,
};

// Compared with the first four image bytes read low byte first, so 0x2D4D3447 matches the bytes 47
// 34 4D 2D.
constexpr std::uint32_t kSignatures[5] = {0x2D4D3447u /* G4M- */, 0x2D4D3547u /* G5M- */, 0x34475452u /* RTG4 */,
                                          0x65746341u /* Acte */, 0x69736544u /* Desi */};
constexpr std::uint32_t kHeaderLength = 56;
constexpr std::uint64_t kNone = ~std::uint64_t(0);

// State of a single run. It borrows the image pointer, so the caller's buffer must stay valid
// until UsbFlashUpdate returns.
struct JtagUpdateContext {
    CUsb &device;
    std::uint64_t cursor = kNone;
    std::uint32_t remaining = 0;
    std::uint32_t chunkSize = 0;
    std::uint32_t blockOffset = 0;
    std::uint8_t blockId = 0;
    // Provisional length that lets the header fields be read through limit(); the image's own
    // length field replaces it later.
    std::uint32_t imageLength = kHeaderLength;
    std::uint32_t identification = 0;
    std::uint8_t instruction = 0;
    std::uint8_t out[16] = {};
    std::uint8_t in[16] = {};
    std::uint8_t statusBlock[16] = {};
    std::uint8_t status = 0;
    std::uint8_t programming = 0;
    const std::uint8_t *image = nullptr;
    std::uint32_t lastPercent = 0, percent = 0;
    std::uint32_t lastComponent = 0, firstComponent = 0;
    // Position of the next chunk within the data block, in bits. It runs on from one component to
    // the next.
    std::uint32_t dataBitOffset = 0;
    std::uint8_t mode = 0;
    std::uint8_t actionRan = 0;
    std::uint8_t action = 0;
    UpdateProgressCallback progress = nullptr;
    void *user = nullptr;
    std::size_t size = 0; // bytes the caller passed

    explicit JtagUpdateContext(CUsb &d) : device(d) {}

    // Keeps the first failure, so follow-up errors do not hide the cause. Places that assign
    // status directly mean to replace it.
    void fail(std::uint8_t code)
    {
        if (!status)
            status = code;
    }
    void clearBuffers()
    {
        std::memset(out, 0, sizeof out);
        std::memset(in, 0, sizeof in);
    }
    // Readable bytes: never past the length field nor the caller's size.
    std::uint64_t limit() const { return imageLength < size ? imageLength : size; }

    bool request(bool inDir, std::uint8_t code, std::uint16_t index, void *data, std::uint32_t length)
    {
        SetupRecord s {std::uint8_t(inDir ? 1 : 0), code, 0, index, {0, 0}};
        return device.VenReq(s, data, length, nullptr, true) >= 0;
    }
    // A failure is also recorded in status, which is why callers can ignore the return value.
    bool bridgeStatus(std::uint16_t index)
    {
        std::uint8_t b = 0;
        if (!request(true, 0x34, index, &b, 1) || b == 0x99 || (b & 0x0C)) {
            fail(kStBridge);
            return false;
        }
        return true;
    }

    // Bridge primitives.
    void JtagShift(std::uint8_t ins, std::uint32_t bits, const std::uint8_t *data)
    {
        Win::Sleep(0);
        std::uint8_t buf[17] = {ins};
        // At most 16 data bytes follow the instruction byte, and bits beyond a whole byte are
        // dropped. A shift of 32 bits makes a 5-byte request; below 8 bits data is not read at
        // all.
        const std::uint32_t n = (bits > 128 ? 128 : bits) / 8;
        if (n)
            std::memcpy(buf + 1, data, n);
        if (!request(false, 0x31, 0, buf, 1 + n))
            fail(kStBridge);
    }
    // Sends the instruction even if the poll reported an error, so the closing sequence still goes
    // out after a failed run.
    void JtagStatusShift(std::uint32_t bits)
    {
        bridgeStatus(1);
        JtagShift(instruction, bits, out);
    }
    // Sends bitsOut bits from out, then fetches bitsIn bits into in. Both buffers are cleared in
    // between, so out must be filled again before each call.
    void JtagShiftRead(std::uint32_t bitsOut, std::uint32_t bitsIn)
    {
        JtagStatusShift(bitsOut);
        bridgeStatus(3);
        clearBuffers();
        std::uint8_t buf[17] = {};
        const std::uint32_t m = (bitsIn > 128 ? 128 : bitsIn) / 8;
        if (!request(true, 0x32, 1, buf, 1 + m))
            fail(kStBridge);
        // The first reply byte is skipped; the data proper starts at in[0].
        std::memcpy(in, buf + 1, m);
    }
    // false when the block is missing (nothing sent).
    bool JtagShiftChunk(std::uint8_t block, std::uint32_t bitOffset)
    {
        chunkSize = 16;
        const std::uint64_t pos = ImageLocateBlock(block, bitOffset);
        if (pos == kNone)
            return false;
        if (remaining > 16)
            remaining = 16;
        // All 128 bits are sent each time; positions past the end of the image read as zero
        // through byteAt.
        std::uint8_t chunk[16] = {};
        for (std::uint32_t i = 0; i < 16; ++i)
            chunk[i] = byteAt(pos + i);
        bridgeStatus(1);
        JtagShift(instruction, 128, chunk);
        return true;
    }
    void JtagReadStatusBlock()
    {
        clearBuffers();
        instruction = 0xB8;
        JtagStatusShift(0);
        clearBuffers();
        out[0] = 0;
        instruction = 0xF2;
        JtagShiftRead(128, 128);
        // Copied out because in is reused by the next shift, while JtagEnterProgramming still
        // tests these bits after a security step.
        std::memcpy(statusBlock, in, 16);
    }
    // Sends the first 32 bytes of a block in two halves and reads the verdict, whose low two bits
    // must be 01. A missing or empty block skips the step without an error; any failure after that
    // is reported as kStSecurity.
    void securityStep(std::uint8_t block, std::uint8_t result)
    {
        if (ImageLocateBlock(block, 0) == kNone || remaining == 0)
            return;
        instruction = 0xEB;
        JtagShiftChunk(block, 0);
        instruction = 0xEC;
        JtagShiftChunk(block, 128);
        if (!status) {
            clearBuffers();
            instruction = result;
            JtagShiftRead(0, 8);
        }
        if (status || (in[0] & 3) != 1)
            status = kStSecurity;
    }
    void JtagEnterProgramming()
    {
        JtagReadStatusBlock();
        if (status)
            return;
        if (statusBlock[7] & 0x02) {
            securityStep(6, 0xA8);
            if (status)
                return;
        }
        if (statusBlock[7] & 0x04) {
            securityStep(7, 0xAA);
            if (status)
                return;
        }
        // Set before the enter instruction goes out, so JtagRunAction also sends the leave
        // instruction when the device refuses.
        programming = 1;
        clearBuffers();
        const std::uint8_t enter[4] = {0x01, 0x00, 0x00, 0x29};
        std::memcpy(out, enter, 4);
        instruction = 0x0B;
        JtagShiftRead(32, 32);
        if (in[0] & 1)
            fail(kStRefused);
    }
    // Sends the chunks of components firstComponent to lastComponent, which the caller must set
    // first. Block 5 supplies the number of chunks per component; a first component of 0 sends
    // nothing.
    void JtagSendComponents(std::uint8_t dataBlock)
    {
        dataBitOffset = 0;
        for (std::uint32_t c = firstComponent; c >= 1 && c <= lastComponent; ++c) {
            // Counts are packed as 22-bit fields. Component 3 starts at bit 44, so four bytes are
            // read from byte 5 and shifted right by 4. The shift is at most 6, so 28 bits are
            // enough and one 4-byte read always holds the field.
            const std::uint32_t bit = 22 * (c - 1);
            const std::uint32_t count = (ImageReadBlockLe(5, bit / 8, 4) >> (bit % 8)) & 0x3FFFFF;
            lastPercent = 0;
            for (std::uint32_t j = 1; j <= count; ++j) {
                // Reaches 99 at the last chunk and starts again for each component; chunk 100 of
                // 200 gives 49. The product is taken in 64 bits so that large counts do not
                // overflow, and the callback runs only when the number changes.
                percent = std::uint32_t(std::uint64_t(j) * 99 / count);
                if (percent != lastPercent) {
                    if (progress)
                        progress(percent, user);
                    lastPercent = percent;
                }
                instruction = 0xEE;
                if (!JtagShiftChunk(dataBlock, dataBitOffset)) {
                    fail(kStImage); // no data block: nothing to read
                    return;
                }
                if (!status) {
                    dataBitOffset += 128;
                    continue;
                }
                // After a failed chunk the device is asked for details. Bit 2 of the first byte
                // turns the error into kStChunkFailed; otherwise the earlier code stays.
                clearBuffers();
                instruction = 0xD8;
                JtagShiftRead(0, 64);
                if (in[0] & 0x04)
                    status = kStChunkFailed;
                return;
            }
        }
    }

    // Image access.
    std::uint8_t byteAt(std::uint64_t offset) const { return offset < limit() ? image[offset] : 0; }
    // Reads up to four bytes, low byte first. Bytes beyond limit() count as zero, so a short image
    // gives small values rather than an error.
    std::uint32_t ImageReadLe(std::uint64_t offset, std::uint32_t k)
    {
        std::uint32_t v = 0;
        for (std::uint32_t i = 0; i < k && i < 4; ++i)
            v |= std::uint32_t(byteAt(offset + i)) << (8 * i);
        cursor = offset;
        return v;
    }
    // Finds a block through the image's directory and returns the position of bitOffset inside it,
    // also setting cursor and remaining. The last block found is cached, so sending chunk after
    // chunk does not search again.
    std::uint64_t ImageLocateBlock(std::uint8_t b, std::uint32_t bitOffset)
    {
        if (b != blockId) {
            blockOffset = 0;
            blockId = 0;
            if (b != 0) {
                // Byte 24 gives the start of the directory, and the byte before that start the
                // number of entries. With t = 64, the count is at 63 and entry i at 64 + 9 * i:
                // one byte of block id, then a four-byte offset.
                const std::uint32_t t = ImageReadLe(24, 1);
                imageLength = ImageReadLe(25, 4);
                const std::uint32_t n = t ? ImageReadLe(t - 1, 1) : 0;
                for (std::uint32_t i = 0; i < n; ++i) {
                    if (ImageReadLe(std::uint64_t(t) + 9 * i, 1) == b) {
                        blockOffset = ImageReadLe(std::uint64_t(t) + 9 * i + 1, 4);
                        blockId = b;
                        break;
                    }
                }
            }
        }
        // Offset 0 marks a block that was not found. Block 0 is exempt, as it stands for the image
        // from its beginning.
        if (blockOffset == 0 && b != 0) {
            remaining = 0;
            cursor = kNone;
            return kNone;
        }
        const std::uint64_t pos = std::uint64_t(blockOffset) + bitOffset / 8;
        remaining = pos < limit() ? std::uint32_t(limit() - pos) : 0;
        cursor = pos;
        return pos;
    }
    // Here offset is in bytes, unlike the bit offset of ImageLocateBlock. A missing block reads as
    // 0, which JtagSendComponents takes as no chunks.
    std::uint32_t ImageReadBlockLe(std::uint8_t b, std::uint32_t offset, std::uint32_t k)
    {
        if (ImageLocateBlock(b, 0) == kNone)
            return 0;
        return ImageReadLe(std::uint64_t(blockOffset) + offset, k);
    }
    void ImageCheckHeader()
    {
        const std::uint32_t sig = ImageReadLe(0, 4);
        bool ok = false;
        for (std::uint32_t s : kSignatures)
            ok = ok || s == sig;
        const std::uint32_t l = ImageReadLe(25, 4);
        // The lower bound keeps l - 2 from wrapping. The upper bound matters because the checksum
        // reads the image directly and not through byteAt.
        if (!ok || l < 2 || l > size) {
            fail(kStImage);
            return;
        }
        // Must come before the checksum is read from the last two bytes, which otherwise could lie
        // beyond limit() and read as zero.
        imageLength = l;
        if (Crc16Kermit(image, l - 2) != ImageReadLe(l - 2, 2))
            fail(kStImage);
    }
    void ImageCheckDevice()
    {
        // Only bits set in the image's mask are compared; a mask of 0x0FFFFFFF ignores the top
        // four bits.
        const std::uint32_t expected = ImageReadLe(37, 4), mask = ImageReadLe(41, 4);
        if ((identification & mask) != (expected & mask))
            fail(kStDevice);
    }

    void setupData(std::uint8_t m)
    {
        mode = m;
        clearBuffers();
        out[0] = m;
        instruction = 0xAE;
        JtagStatusShift(8);
    }

    // Checks the image, runs the action and closes the session. Actions 1 and 2 end after the
    // checks; from 3 on the device is put into programming mode.
    std::uint8_t JtagRunAction()
    {
        programming = 0;
        mode = 0;
        if (action < 1 || action > 7) {
            status = kStBadAction;
            return status;
        }
        ImageCheckHeader();
        if (!status)
            ImageCheckDevice();
        if (!status && action >= 3) {
            actionRan = 1;
            JtagEnterProgramming();
            if (!status) {
                switch (action) {
                case 3:
                    setupData(1);
                    if (!status) {
                        lastComponent = ImageReadLe(53, 2);
                        // The header holds the last component and how many there are: last 5 with
                        // a count of 2 starts at 4. A count of 0 starts past the last one, so
                        // nothing is sent.
                        firstComponent = lastComponent - ImageReadLe(57, 2) + 1;
                        JtagSendComponents(9);
                    }
                    if (status)
                        status = kStAction3;
                    break;
                case 4: case 5: case 6:
                    setupData(action == 4 ? 1 : action == 5 ? 2 : 0);
                    if (!status) {
                        firstComponent = 1;
                        lastComponent = ImageReadLe(55, 2);
                        JtagSendComponents(8);
                    }
                    // Whatever went wrong during setup or sending is reported as one code for the
                    // action.
                    if (status)
                        status = action == 6 ? kStAction6 : kStAction45;
                    break;
                case 7:
                    // Action 7 sends no image data; it reads the status block again and asks the
                    // device for a check result.
                    JtagReadStatusBlock();
                    if (!status && (statusBlock[1] & 0x04))
                        status = kStCheck;
                    if (!status) {
                        clearBuffers();
                        out[0] = 0x01;
                        instruction = 0xBC;
                        JtagShiftRead(16, 16);
                        if (in[1] == 0x40)
                            fail(kStCheck);
                    }
                    break;
                default:
                    break;
                }
            }
        }
        // Closing.
        if (programming) {
            clearBuffers();
            instruction = 0x0C;
            JtagStatusShift(0);
            Win::Sleep(10);
        }
        // Sent twice on every path that passes the action range test, after errors too. A bridge
        // failure here still marks an otherwise good run as failed.
        for (int i = 0; i < 2; ++i) {
            instruction = 0x23;
            JtagStatusShift(0);
        }
        return status;
    }
};

} // namespace

// Bitwise CRC-16 with the reflected polynomial 0x8408, starting from 0 and without a final
// inversion. The single byte 0x01 gives 0x1189, and empty input gives 0.
std::uint16_t Crc16Kermit(const std::uint8_t *data, std::size_t length)
{
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int b = 0; b < 8; ++b)
            crc = (crc & 1) ? std::uint16_t((crc >> 1) ^ 0x8408) : std::uint16_t(crc >> 1);
    }
    return crc;
}

// If the bridge cannot be switched on, returns that error and leaves *status unwritten. Otherwise
// the result is S_OK only for status 0.
HRESULT UsbFlashUpdate(CUsb &device, std::uint8_t action, const std::uint8_t *image, std::size_t size,
                       UpdateProgressCallback progress, void *user, std::uint8_t *status)
{
    static const std::uint8_t kEmpty[1] = {};
    SetupRecord on {0, 0x35, 0, 1, {0, 0}};
    const HRESULT hr = device.VenReq(on, nullptr, 0, nullptr, true);
    if (hr < 0)
        return hr;
    JtagUpdateContext c(device);
    // A null image becomes an empty one of size 0, so every read gives zero and the header check
    // rejects it.
    c.image = image ? image : kEmpty;
    c.size = image ? size : 0;
    c.progress = progress;
    c.user = user;
    c.instruction = 0x0F;
    c.JtagShiftRead(0, 32);
    c.identification = c.in[0] | (std::uint32_t(c.in[1]) << 8) | (std::uint32_t(c.in[2]) << 16) |
                       (std::uint32_t(c.in[3]) << 24);
    if ((c.identification & 0xFFF) != 0x1CF) {
        c.status = kStDevice;
    } else if (!c.status && (c.identification & 0x0FFF0FFF) == 0x0F8101CF) {
        c.actionRan = 0;
        c.action = action;
        c.JtagRunAction();
    }
    if (!c.actionRan)
        c.status = kStNoAction;
    // Sent after every run, failed or not, so the bridge does not stay switched on; its own result
    // does not change the outcome.
    SetupRecord off {0, 0x35, 0, 0, {0, 0}};
    device.VenReq(off, nullptr, 0, nullptr, true);
    if (status)
        *status = c.status;
    return c.status == 0 ? S_OK : E_FAIL;
}

} // namespace orvikcam
