/*
 * Drives the camera's serial flash through vendor SPI exchanges and builds a firmware update, an
 * erase and a progress query on them. The small operations each fill a FlashOp and hand it to run,
 * which prepares, encodes, sends and checks one exchange per try. Update and clear share eraseArea
 * and wake the flash before it; the update then wakes it again and programs the image. Results are
 * status codes with 0 for success, and the update publishes its stage in the client's per-device
 * progress record, which GigeFirmwareProgress reads back.
 */
#include "gige_flash.h"

#include "gvcp_transport.h"
#include "winclock.h"
#include "zrcameraconstants.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace ZrCamera;

constexpr int kBlankRepeats = 5;

// One flash command for run. In a plain write commandLength is 0 and count covers opcode, address
// and data, so an erase has count 4. In a write-read commandLength is the size of the command and
// count the bytes wanted back, so a status read has 1 and 1.
struct FlashOp {
    std::uint8_t kind;
    std::uint8_t commandLength;      // byte 4
    std::uint16_t count;             // bytes 5-6
    std::vector<std::uint8_t> command;
    std::uint32_t readBytes;
    GvcpPauses pauses;
    bool sendFailureEnds;            // else the next try starts
};

// Opcode followed by a 24-bit address, highest byte first: address 0x012300 becomes 01 23 00.
// Higher address bits are dropped.
std::vector<std::uint8_t> addressed(std::uint8_t opcode, std::uint32_t flashAddress)
{
    return {opcode, std::uint8_t(flashAddress >> 16), std::uint8_t(flashAddress >> 8), std::uint8_t(flashAddress)};
}

// Makes up to tries exchanges and stops at the first answer, good or bad. A failed transact leads
// to the next try, except a failed send when op.sendFailureEnds is set; running out of tries gives
// kGvcpTimeout whatever the last failure was. readOut must hold op.readBytes bytes and is written
// only on success.
std::uint32_t run(GvcpClient &client, const Gvcp::Ip4 &address, const FlashOp &op, std::uint32_t timeoutMs,
                  int tries, std::uint8_t *readOut)
{
    for (int t = 0; t < tries; ++t) {
        if (!client.isInitialised())
            return kGvcpNotInitialised;
        // Prepared anew for each try, because the datagram below is encoded with this exchange's
        // request id and a retry needs its own.
        GvcpClient::Exchange exchange;
        if (const std::uint32_t result = client.prepare(address, exchange))
            return result;
        const std::vector<std::uint8_t> datagram = Gvcp::encodeSpiTransfer(
            exchange.id, op.kind, op.commandLength, op.count, op.command.data(), op.command.size());
        if (datagram.empty())
            return kGvcpParameter;
        Gvcp::Ack ack;
        const std::uint32_t result = client.transact(exchange, datagram, timeoutMs, op.pauses, ack);
        if (result == kGvcpSendFailed && op.sendFailureEnds)
            return result;
        if (result != 0)
            continue;
        const std::uint8_t *data = nullptr;
        // An answer with an error status, or one that spiResult rejects, is final: further tries
        // are for exchanges that brought no answer.
        if (ack.status != 0 || !Gvcp::spiResult(ack, op.readBytes, data))
            return kGvcpNack;
        if (op.readBytes && readOut)
            std::memcpy(readOut, data, op.readBytes);
        return 0;
    }
    return kGvcpTimeout;
}

// Erase and program first wait for the flash to be idle: up to five status reads 10 ms apart.
std::uint32_t waitIdle(GvcpClient &client, const Gvcp::Ip4 &address, std::uint32_t timeoutMs)
{
    std::uint8_t status = 0;
    std::uint32_t result = FlashReadStatus(client, address, &status, timeoutMs, 1);
    // One read above and four here make the five. A timeout and a set busy bit both earn another
    // look; each read gets a single try because this loop does the repeating.
    for (int i = 0; i < 4 && (result == kGvcpTimeout || (result == 0 && (status & kFlashStatusBusy))); ++i) {
        Win::Clock::sleepMs(10);
        result = FlashReadStatus(client, address, &status, timeoutMs, 1);
    }
    if (result == kGvcpTimeout || (result == 0 && (status & kFlashStatusBusy)))
        return kGvcpTimeout;
    return 0;
}

// The firmware area's erase with a blank check of each block's last 256
// bytes, a block repeated up to five times.
std::uint32_t eraseArea(GvcpClient &client, const Gvcp::Ip4 &address, std::uint32_t timeoutMs, int tries,
                        const std::uint32_t *deviceIndex)
{
    // block moves on only after its tail reads blank, so a failed check sends the same block
    // through write enable and erase again. failures therefore counts for one block and restarts
    // at 0 with the next.
    std::uint32_t block = 0;
    int failures = 0;
    while (block < kFirmwareAreaBytes) {
        // Where a full block would run past the end of the area, the small block is used instead;
        // its size also makes FlashEraseBlock pick the other erase opcode.
        const std::uint32_t size =
            block + kFirmwareBlockBytes > kFirmwareAreaBytes ? kFirmwareLastBlockBytes : kFirmwareBlockBytes;
        // A serial flash ignores an erase without a preceding write enable and drops the enable
        // once the erase is done, so each pass sends it again.
        if (const std::uint32_t result = FlashWriteEnable(client, address, timeoutMs, tries))
            return result;
        Win::Clock::sleepMs(100);
        if (const std::uint32_t result = FlashEraseBlock(client, address, block, size, timeoutMs, tries))
            return result;
        if (deviceIndex)
            client.SetFirmwareProgress(*deviceIndex, 2, kFirmwareAreaBytes, block + size);
        Win::Clock::sleepMs(100);
        std::uint8_t tail[kFlashPageBytes];
        if (const std::uint32_t result =
                FlashRead(client, address, block + size - kFlashPageBytes, tail, kFlashPageBytes, timeoutMs, tries))
            return result;
        bool blank = true;
        // Erased flash reads as 0xFF, so one other byte is enough to fail the block.
        for (std::uint8_t b : tail)
            blank = blank && b == 0xFF;
        if (blank) {
            failures = 0;
            block += size;
        } else if (++failures > kBlankRepeats) {
            // Reached on the sixth failed check of one block: the first erase and five repeats.
            return kGvcpNotBlank;
        }
    }
    return 0;
}

struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};

// Expects a non-empty image no larger than the firmware area, which GigeFirmwareUpdate has
// checked. The erase must come first because programming can only clear bits. The short tail goes
// in first and page 0 last, so the start of the flash stays blank until the final step.
std::uint32_t writeImage(GvcpClient &client, const Gvcp::Ip4 &address, const std::vector<std::uint8_t> &image,
                         std::uint32_t timeoutMs, std::uint32_t deviceIndex)
{
    if (const std::uint32_t result = FlashWake(client, address, timeoutMs, 3))
        return result;
    Win::Clock::sleepMs(100);
    if (const std::uint32_t result = eraseArea(client, address, timeoutMs, 3, &deviceIndex))
        return result;
    Win::Clock::sleepMs(500);
    if (const std::uint32_t result = FlashWake(client, address, timeoutMs, 3))
        return result;
    Win::Clock::sleepMs(100);
    if (const std::uint32_t result = FlashWriteEnable(client, address, timeoutMs, 2))
        return result;
    Win::Clock::sleepMs(100);

    const std::uint32_t size = std::uint32_t(image.size());
    // For 1000 bytes this gives 3 pages and a rest of 232: the tail goes to 768, the pages follow
    // at 512, 256 and 0, and progress reads 232, 488, 744 and 1000.
    const std::uint32_t pages = size / kFlashPageBytes, rest = size % kFlashPageBytes;
    if (const std::uint32_t result = FlashWriteEnable(client, address, timeoutMs, 3))
        return result;
    if (const std::uint32_t result =
            FlashProgramPage(client, address, pages * kFlashPageBytes, image.data() + pages * kFlashPageBytes, rest,
                             timeoutMs, 3))
        return result;
    client.SetFirmwareProgress(deviceIndex, 3, size, rest);
    for (std::uint32_t i = 0; i < pages; ++i) {
        const std::uint32_t at = size - rest - (i + 1) * kFlashPageBytes;
        if (const std::uint32_t result = FlashWriteEnable(client, address, timeoutMs, 3))
            return result;
        if (const std::uint32_t result =
                FlashProgramPage(client, address, at, image.data() + at, kFlashPageBytes, timeoutMs, 3))
            return result;
        client.SetFirmwareProgress(deviceIndex, 3, size, rest + (i + 1) * kFlashPageBytes);
    }
    return 0;
}

} // namespace

std::uint32_t FlashWriteEnable(GvcpClient &client, const Gvcp::Ip4 &address, std::uint32_t timeoutMs, int tries)
{
    return run(client, address, {Gvcp::kSpiWrite, 0, 1, {kFlashWriteEnable}, 0, {10, 10, 10}, true}, timeoutMs,
               tries, nullptr);
}

// The caller must have sent FlashWriteEnable; the status reads of waitIdle in between do not
// cancel it.
std::uint32_t FlashEraseBlock(GvcpClient &client, const Gvcp::Ip4 &address, std::uint32_t flashAddress,
                              std::uint32_t blockBytes, std::uint32_t timeoutMs, int tries)
{
    if (!client.isInitialised())
        return kGvcpNotInitialised;
    if (const std::uint32_t result = waitIdle(client, address, timeoutMs))
        return result;
    const std::uint8_t opcode = blockBytes == kFirmwareLastBlockBytes ? kFlashErase4K : kFlashErase32K;
    return run(client, address, {Gvcp::kSpiWrite, 0, 4, addressed(opcode, flashAddress), 0, {10, 10, 50}, false},
               timeoutMs, tries, nullptr);
}

// Needs a FlashWriteEnable just before, like the erase. The data must stay inside one 256-byte
// page, since a serial flash wraps to the start of the page instead of running on into the next;
// writeImage keeps to this by using page-aligned addresses.
std::uint32_t FlashProgramPage(GvcpClient &client, const Gvcp::Ip4 &address, std::uint32_t flashAddress,
                               const std::uint8_t *data, std::uint32_t n, std::uint32_t timeoutMs, int tries)
{
    if (n > kFlashPageBytes || (n && !data))
        return kGvcpParameter;
    if (!client.isInitialised())
        return kGvcpNotInitialised;
    if (const std::uint32_t result = waitIdle(client, address, timeoutMs))
        return result;
    std::vector<std::uint8_t> command = addressed(kFlashPageProgram, flashAddress);
    command.insert(command.end(), data, data + n);
    return run(client, address,
               {Gvcp::kSpiWrite, 0, std::uint16_t(n + 4), std::move(command), 0, {10, 10, 5}, false}, timeoutMs,
               tries, nullptr);
}

std::uint32_t FlashRead(GvcpClient &client, const Gvcp::Ip4 &address, std::uint32_t flashAddress,
                        std::uint8_t *buffer, std::uint32_t n, std::uint32_t timeoutMs, int tries)
{
    if (!client.isInitialised())
        return kGvcpNotInitialised;
    // The upper limit leaves room for two headers within one datagram, so a longer read has to be
    // split by the caller.
    if (!buffer || n == 0 || n > Gvcp::kMaxDatagram - 2 * Gvcp::kHeaderBytes)
        return kGvcpParameter;
    return run(client, address,
               {Gvcp::kSpiWriteRead, 4, std::uint16_t(n), addressed(kFlashRead, flashAddress), n, {0, 10, 50}, false},
               timeoutMs, tries, buffer);
}

std::uint32_t FlashWake(GvcpClient &client, const Gvcp::Ip4 &address, std::uint32_t timeoutMs, int tries)
{
    if (!client.isInitialised())
        return kGvcpNotInitialised;
    return run(client, address, {Gvcp::kSpiWriteRead, 1, 0, {kFlashWake}, 0, {10, 10, 50}, true}, timeoutMs, tries,
               nullptr);
}

std::uint32_t FlashReadStatus(GvcpClient &client, const Gvcp::Ip4 &address, std::uint8_t *status,
                              std::uint32_t timeoutMs, int tries)
{
    if (!client.isInitialised())
        return kGvcpNotInitialised;
    if (!status)
        return kGvcpParameter;
    return run(client, address, {Gvcp::kSpiWriteRead, 1, 1, {kFlashReadStatus}, 1, {0, 10, 5}, true}, timeoutMs,
               tries, status);
}

// Loads the whole file into memory before the first flash command, so an unusable file leaves the
// camera's flash as it was. An address without a device index returns before any progress is
// recorded; later failures go through fail, which marks the record.
std::uint32_t GigeFirmwareUpdate(GvcpClient &client, const Gvcp::Ip4 &address, const char *path,
                                 std::uint32_t timeoutMs)
{
    if (!path || !*path)
        return kGvcpParameter;
    // Opened here but tested only after the device index is known, so that a missing file also
    // shows up in the progress record.
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "rb"));
    std::uint32_t deviceIndex = 0;
    if (const std::uint32_t result = client.DeviceIndex(address, &deviceIndex))
        return result;
    client.deviceLock(deviceIndex);
    client.SetFirmwareProgress(deviceIndex, 1, 0, 0);
    const auto fail = [&](std::uint32_t result) {
        client.SetFirmwareProgress(deviceIndex, 0xFFFFFFFFu, 0, 0);
        return result;
    };
    if (!file)
        return fail(kGvcpParameter);
    if (std::fseek(file.get(), 0, SEEK_END) != 0)
        return fail(kGvcpParameter);
    const long size = std::ftell(file.get());
    // An ftell failure (-1) and an empty file both fall under size <= 0, while a file of exactly
    // the area's size passes.
    if (size <= 0 || size > long(kFirmwareAreaBytes) || std::fseek(file.get(), 0, SEEK_SET) != 0)
        return fail(kGvcpParameter);
    std::vector<std::uint8_t> image(static_cast<std::size_t>(size));
    if (std::fread(image.data(), 1, image.size(), file.get()) != image.size())
        return fail(kGvcpParameter);
    file.reset();
    if (const std::uint32_t result = writeImage(client, address, image, timeoutMs, deviceIndex))
        return fail(result);
    client.SetFirmwareProgress(deviceIndex, 99, 0, 0);
    return 0;
}

// The update's wake and erase, with two tries per operation instead of three. The null index keeps
// eraseArea away from the progress record.
std::uint32_t GigeFirmwareClear(GvcpClient &client, const Gvcp::Ip4 &address, std::uint32_t timeoutMs)
{
    if (const std::uint32_t result = FlashWake(client, address, timeoutMs, 2))
        return result;
    Win::Clock::sleepMs(100);
    if (const std::uint32_t result = eraseArea(client, address, timeoutMs, 2, nullptr))
        return result;
    Win::Clock::sleepMs(500);
    return 0;
}

std::uint32_t GigeFirmwareProgress(GvcpClient &client, const Gvcp::Ip4 &address, std::uint32_t *state,
                                   std::uint32_t *total, std::uint32_t *done)
{
    std::uint32_t deviceIndex = 0;
    if (const std::uint32_t result = client.DeviceIndex(address, &deviceIndex))
        return result;
    // A single copy of the record feeds the three outputs; a null output is skipped.
    const FirmwareProgress p = client.firmwareProgress(deviceIndex);
    if (state)
        *state = p.state;
    if (total)
        *total = p.total;
    if (done)
        *done = p.done;
    return 0;
}
