/*
 * Loads a firmware image into the flash through single SPI transactions, each of them a complete
 * GVCP exchange. The file is read and its size checked before anything is erased; then the flash
 * is woken, erased, programmed and verified. The first non-zero code stops the sequence and is
 * handed up unchanged, and the failure is published as progress. Each erase and page program is
 * preceded by its own write enable, while the wait for an idle flash sits inside erase and
 * programPage.
 */
#include "gigeflash.h"

#include "gigegvcpexchange.h"
#include "gvcp_packet.h"
#include "orvikgigecameracontrolapp.h"
#include "winclock.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace GigeControl {

namespace {

constexpr int kDownloadTries = 2;
constexpr std::uint32_t kBlockBytes = 0x8000;
constexpr std::uint32_t kSectorBytes = 0x1000;
constexpr std::uint32_t kPage = Gvcp::kSpiFlashPageBytes;
constexpr int kBusyRetries = 4;
constexpr int kBusyPauseMs = 10;

struct Bridge {
    COrvikGigeCameraControlApp &app;
    const std::uint8_t *ip;
    int timeoutMs;
};

// Opcode followed by a 24-bit address, high byte first: 0x0F8000 is sent as 0F 80 00. Bits above
// 24 are dropped, which the firmware area never reaches.
std::vector<std::uint8_t> addressed(std::uint8_t opcode, std::uint32_t at)
{
    return {opcode, std::uint8_t(at >> 16), std::uint8_t(at >> 8), std::uint8_t(at)};
}

// One SPI transaction, tried whole up to tries times while it times out.
int transaction(const Bridge &b, std::uint8_t kind, std::uint8_t byte4, std::uint16_t count,
                const std::vector<std::uint8_t> &spi, std::size_t readBytes, std::uint8_t *out, int tries)
{
    // Reads poll the service again at once; the others pause between empty polls.
    const int pause = readBytes ? 0 : kPollPauseMs;
    // Only a time-out leads to another try; a refused send or a bad acknowledgement returns at
    // once. With a time-out of 500 ms and two tries, a silent device costs about one second.
    for (int t = 0; t < tries; ++t) {
        // Asked again before each try, so a retry does not start once the application is no longer
        // initialised.
        if (!b.app.isInitialised())
            return kNotStarted;
        ExchangeTarget target;
        target.device = b.ip;
        const int result = runExchange(
            b.app, target,
            [&](std::uint16_t id) { return Gvcp::encodeSpiTransfer(id, kind, byte4, count, spi.data(), spi.size()); },
            [&](const Gvcp::Ack &ack) {
                const std::uint8_t *data = nullptr;
                if (!Gvcp::spiResult(ack, readBytes, data))
                    return false;
                // Copying inside the check means out is written only by an answer whose status, id
                // and SPI result were all accepted.
                if (readBytes)
                    std::memcpy(out, data, readBytes);
                return true;
            },
            b.timeoutMs, pause);
        if (result != kTimeout)
            return result;
    }
    return kTimeout;
}

int releasePowerDown(const Bridge &b)
{
    return transaction(b, Gvcp::kSpiWriteRead, 1, 0, {Gvcp::kSpiFlashReleasePowerDown}, 0, nullptr, kDownloadTries);
}

int writeEnable(const Bridge &b)
{
    return transaction(b, Gvcp::kSpiWrite, 0, 1, {Gvcp::kSpiFlashWriteEnable}, 0, nullptr, kDownloadTries);
}

// Tried once per call because waitIdle does its own repeating. On failure status keeps its
// previous value, so the result must be looked at first.
int readStatus(const Bridge &b, std::uint8_t &status)
{
    return transaction(b, Gvcp::kSpiWriteRead, 1, 1, {Gvcp::kSpiFlashReadStatus}, 1, &status, 1);
}

// Before an erase or a program: up to five status polls 10 ms apart until
// the flash is idle. A poll failing otherwise than by time-out ends it with
// its code (nothing is erased or programmed on an unknown status).
int waitIdle(const Bridge &b)
{
    std::uint8_t status = 0;
    int result = readStatus(b, status);
    for (int i = 0; i < kBusyRetries && (result == kTimeout || (result == kOk && (status & Gvcp::kSpiFlashStatusBusy)));
         ++i) {
        Win::Clock::sleepMs(kBusyPauseMs);
        result = readStatus(b, status);
    }
    // Still busy after the last poll becomes a time-out, so a result of 0 tells the caller that
    // the flash was seen idle.
    if (result == kOk && (status & Gvcp::kSpiFlashStatusBusy))
        return kTimeout;
    return result;
}

// Expects a write enable sent beforehand. Any size other than kSectorBytes selects the 32 KiB
// opcode, so bytes must be one of the two step sizes eraseArea uses, with at aligned to it.
int erase(const Bridge &b, std::uint32_t at, std::uint32_t bytes)
{
    if (const int result = waitIdle(b))
        return result;
    const std::uint8_t opcode = bytes == kSectorBytes ? Gvcp::kSpiFlashErase4K : Gvcp::kSpiFlashErase32K;
    return transaction(b, Gvcp::kSpiWrite, 0, 4, addressed(opcode, at), 0, nullptr, kDownloadTries);
}

// The range at to at + n must stay within one flash page, because a page program wraps to the
// start of its page instead of running into the next. Callers keep to this by stepping from 0 in
// units of kPage.
int programPage(const Bridge &b, std::uint32_t at, const std::uint8_t *data, std::uint32_t n)
{
    if (const int result = waitIdle(b))
        return result;
    std::vector<std::uint8_t> spi(4 + std::size_t(n));
    const std::vector<std::uint8_t> head = addressed(Gvcp::kSpiFlashPageProgram, at);
    std::copy(head.begin(), head.end(), spi.begin());
    std::copy_n(data, n, spi.begin() + 4);
    // The count covers the opcode and the three address bytes too, so a full page of 256 bytes is
    // sent as 260.
    return transaction(b, Gvcp::kSpiWrite, 0, std::uint16_t(n + 4), spi, 0, nullptr, kDownloadTries);
}

int read(const Bridge &b, std::uint32_t at, std::uint8_t *out, std::uint32_t n)
{
    return transaction(b, Gvcp::kSpiWriteRead, 4, std::uint16_t(n), addressed(Gvcp::kSpiFlashRead, at), n, out,
                       kDownloadTries);
}

struct FileCloser {
    // A failed fopen never gets here, since unique_ptr does not call its deleter on a null
    // pointer.
    void operator()(std::FILE *f) const { std::fclose(f); }
};

// At most limit + 1 bytes of the file; false when it cannot be read.
bool readImage(const char *path, std::size_t limit, std::vector<std::uint8_t> &image)
{
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "rb"));
    if (!file)
        return false;
    // The one extra byte lets the caller tell a file that just fits from one that is too long:
    // anything larger than 0xF9000 bytes comes back as 0xF9001 and is refused.
    image.resize(limit + 1);
    const std::size_t got = std::fread(image.data(), 1, image.size(), file.get());
    if (std::ferror(file.get()))
        return false;
    image.resize(got);
    return true;
}

int eraseArea(const Bridge &b, int device)
{
    for (std::uint32_t a = 0; a < kFirmwareAreaBytes;) {
        if (const int result = writeEnable(b))
            return result;
        Win::Clock::sleepMs(100);
        // A block that would cross the end is replaced by a sector. After 31 blocks a is 0xF8000,
        // and 0xF8000 + 0x8000 exceeds 0xF9000, so the step is 0x1000 and the loop ends exactly at
        // 0xF9000.
        const std::uint32_t step = a + kBlockBytes > kFirmwareAreaBytes ? kSectorBytes : kBlockBytes;
        if (const int result = erase(b, a, step))
            return result;
        SetFlashProgress(b.app, device, 2, int(kFirmwareAreaBytes), int(a + step));
        // The read that follows does not poll the busy flag, so this pause is the time the erase
        // gets before its blank check.
        Win::Clock::sleepMs(100);
        std::uint8_t tail[kPage];
        if (const int result = read(b, a + step - kPage, tail, kPage))
            return result;
        if (std::any_of(tail, tail + kPage, [](std::uint8_t v) { return v != 0xFF; }))
            return kVerifyFailed;
        a += step;
    }
    return kOk;
}

// A page passes when it reads back equal to the image. One that differs only
// where it still reads 0xFF (not programmed) is programmed once more and
// must then read back equal.
int verifyPage(const Bridge &b, const std::uint8_t *image, std::uint32_t at, std::uint32_t n)
{
    std::uint8_t got[kPage];
    if (const int result = read(b, at, got, n))
        return result;
    if (std::equal(got, got + n, image))
        return kOk;
    // Programming can only clear bits. A byte still at 0xFF can therefore take any value on a
    // second pass, while a wrong byte that has already been changed is treated as needing an
    // erase, and the page fails.
    for (std::uint32_t i = 0; i < n; ++i)
        if (got[i] != image[i] && got[i] != 0xFF)
            return kVerifyFailed;
    if (const int result = writeEnable(b))
        return result;
    if (const int result = programPage(b, at, image, n))
        return result;
    if (const int result = read(b, at, got, n))
        return result;
    return std::equal(got, got + n, image) ? kOk : kVerifyFailed;
}

// Needs an image no larger than the firmware area, which the caller has checked; pages beyond it
// would be programmed without having been erased.
int download(const Bridge &b, int device, const std::vector<std::uint8_t> &image)
{
    const std::uint32_t size = std::uint32_t(image.size());
    if (const int result = releasePowerDown(b))
        return result;
    Win::Clock::sleepMs(100);
    if (const int result = eraseArea(b, device))
        return result;
    Win::Clock::sleepMs(500);
    if (const int result = releasePowerDown(b))
        return result;
    Win::Clock::sleepMs(100);
    if (const int result = writeEnable(b))
        return result;
    Win::Clock::sleepMs(100);
    for (std::uint32_t at = 0; at < size; at += kPage) {
        // The last page may be short: an image of 600 bytes gives pages at 0, 256 and 512 with
        // lengths 256, 256 and 88.
        const std::uint32_t n = std::min(kPage, size - at);
        if (const int result = writeEnable(b))
            return result;
        if (const int result = programPage(b, at, image.data() + at, n))
            return result;
        SetFlashProgress(b.app, device, 3, int(size), int(at + n));
    }
    // Verification is a second pass over the image, so it starts only after every page program has
    // been acknowledged.
    for (std::uint32_t at = 0; at < size; at += kPage) {
        const std::uint32_t n = std::min(kPage, size - at);
        if (const int result = verifyPage(b, image.data() + at, at, n))
            return result;
        SetFlashProgress(b.app, device, 4, int(size), int(at + n));
    }
    return kOk;
}

} // namespace

// An update is dropped rather than making the download wait for another holder of the lock. Call
// it between exchanges only: runExchange holds the same mutex, and a thread must not try to lock a
// std::mutex it already owns.
void SetFlashProgress(COrvikGigeCameraControlApp &app, int deviceIndex, int stage, int total, int done)
{
    std::mutex *lock = app.deviceLock(deviceIndex);
    if (!lock || !lock->try_lock())
        return;
    app.setProgress(deviceIndex, {stage, total, done});
    lock->unlock();
}

int downloadFpgaFirmware(COrvikGigeCameraControlApp &app, const std::uint8_t *ip, const char *path, int timeoutMs)
{
    const int device = app.FindOrAddDevice(ip);
    // Returns without publishing a failure, because without a device slot and its lock there is
    // nowhere to store one.
    if (device < 0 || !app.deviceLock(device))
        return kBadArgument;
    SetFlashProgress(app, device, 1, 0, 0);
    // The outcome is published whatever a concurrent query holds: a reader never misses it.
    const auto finish = [&](int stage) {
        std::lock_guard<std::mutex> lock(*app.deviceLock(device));
        app.setProgress(device, {stage, 0, 0});
    };
    const auto fail = [&](int result) {
        finish(-1);
        return result;
    };
    std::vector<std::uint8_t> image;
    if (!readImage(path, kFirmwareAreaBytes, image) || image.size() > kFirmwareAreaBytes)
        return fail(kBadArgument);
    const Bridge bridge{app, ip, timeoutMs};
    if (const int result = download(bridge, device, image))
        return fail(result);
    finish(99);
    return kOk;
}

} // namespace GigeControl
