/*
 * Writes USB transfers to a pcap file in the usbmon format, so that tools such as Wireshark can
 * open it. start() opens the file and writes the global header; submit(), complete() and control()
 * then all go through write(), which appends one record per call until stop(). One mutex-guarded
 * Log is shared by all of them, and with no file open write() does nothing.
 */
#include "pcaplog.h"

#include "winclock.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace Usb {
namespace Impl {
namespace PcapLog {

namespace {

#pragma pack(push, 1)
struct UsbmonHeader
{
    uint64_t id;
    uint8_t type; // 'S' submit, 'C' complete
    uint8_t xferType; // 3 bulk
    uint8_t epnum; // bit 7: IN
    uint8_t devnum;
    uint16_t busnum;
    char flagSetup;
    char flagData;
    int64_t tsSec;
    int32_t tsUsec;
    int32_t status;
    uint32_t length;
    uint32_t lenCap;
    uint8_t setup[8];
    int32_t interval;
    int32_t startFrame;
    uint32_t xferFlags;
    uint32_t ndesc;
};
#pragma pack(pop)
// The struct goes to disk as raw bytes, so padding or a resized field would shift everything a
// reader parses after it.
static_assert(sizeof(UsbmonHeader) == 64, "usbmon mmapped header is 64 bytes");

struct Log
{
    std::mutex mutex;
    FILE *file = nullptr;
    uint64_t nextId = 1;
};

Log &log()
{
    static Log l;
    return l;
}

// Maps a transfer result to the negative errno that usbmon stores as status. The first match wins,
// so the NT codes take precedence over a stall, and any other failure becomes -EPROTO.
int32_t errnoOf(const TransferStatus &s)
{
    if (s.ok())
        return 0;
    if (s.nt == kNtTimeout)
        return -ETIMEDOUT;
    if (s.nt == kNtCancelled)
        return -ENOENT;
    if (s.nt == kNtDeviceNotConnected)
        return -ENODEV;
    if (s.usbd == kUsbdStall)
        return -EPIPE;
    return -EPROTO;
}

void write(uint8_t type, int device, uint8_t ep, const uint8_t *data, size_t len, int32_t status,
           const ControlSetup *setup = nullptr)
{
    Log &l = log();
    std::lock_guard<std::mutex> lock(l.mutex);
    if (!l.file)
        return;
    const int64_t ms = Win::Clock::nowMs();
    // Null data records no payload, yet h.length below still reports len.
    const uint32_t captured = data ? uint32_t(len) : 0;
    UsbmonHeader h{};
    h.id = l.nextId++;
    h.type = type;
    h.xferType = setup ? 2 : 3;
    h.epnum = ep;
    h.devnum = uint8_t(device);
    h.busnum = 1;
    h.flagSetup = '-';
    // A flagSetup of 0 tells readers the setup bytes are valid. 16-bit fields go low byte first,
    // so a value of 0x0100 is stored as 00 01.
    if (setup && type == 'S') {
        h.flagSetup = 0;
        const uint8_t b[8] = {setup->requestType, setup->request, uint8_t(setup->value), uint8_t(setup->value >> 8),
                              uint8_t(setup->index), uint8_t(setup->index >> 8), uint8_t(setup->length),
                              uint8_t(setup->length >> 8)};
        std::memcpy(h.setup, b, 8);
    }
    // Zero means payload follows; otherwise the character shows the direction, '<' for IN and '>'
    // for OUT.
    h.flagData = captured ? 0 : (ep & 0x80 ? '<' : '>');
    h.tsSec = ms / 1000;
    // The remainder is scaled to microseconds: 12345 ms gives 12 s and 345000 us.
    h.tsUsec = int32_t((ms % 1000) * 1000);
    h.status = status;
    h.length = uint32_t(len);
    h.lenCap = captured;
    // The pcap record lengths include the 64-byte usbmon header, so 512 captured bytes give 576.
    const uint32_t record[4] = {uint32_t(h.tsSec), uint32_t(h.tsUsec), uint32_t(sizeof h + captured),
                                uint32_t(sizeof h + captured)};
    std::fwrite(record, sizeof record, 1, l.file);
    std::fwrite(&h, sizeof h, 1, l.file);
    if (captured)
        std::fwrite(data, 1, captured, l.file);
    // Flushing each record keeps earlier ones in the file if the process dies before stop().
    std::fflush(l.file);
}

} // namespace

bool start(const std::string &path)
{
    Log &l = log();
    std::lock_guard<std::mutex> lock(l.mutex);
    // Starting again closes the previous log first. If the open then fails, file is null and
    // logging stays off.
    if (l.file)
        std::fclose(l.file);
    l.file = std::fopen(path.c_str(), "wb");
    if (!l.file)
        return false;
    // pcap global header: magic, 2.4, zone 0, sigfigs 0, snaplen, link type 220.
    const uint32_t magic = 0xA1B2C3D4;
    const uint16_t version[2] = {2, 4};
    const uint32_t rest[4] = {0, 0, 0x40000, 220};
    std::fwrite(&magic, 4, 1, l.file);
    std::fwrite(version, 2, 2, l.file);
    std::fwrite(rest, 4, 4, l.file);
    std::fflush(l.file);
    return true;
}

void stop()
{
    Log &l = log();
    std::lock_guard<std::mutex> lock(l.mutex);
    if (l.file)
        std::fclose(l.file);
    // Clearing the pointer keeps later writes and a second stop() away from the closed file.
    l.file = nullptr;
}

void submit(int device, uint8_t ep, const uint8_t *data, size_t len)
{
    write('S', device, ep, data, len, -EINPROGRESS);
}

void complete(int device, uint8_t ep, const uint8_t *data, size_t len, const TransferStatus &status)
{
    write('C', device, ep, data, len, errnoOf(status));
}

void control(int device, const ControlSetup &setup, const uint8_t *data, size_t len, const TransferStatus &status)
{
    const uint8_t ep = setup.in() ? 0x80 : 0x00;
    // Both records are written here, after the result is known. An IN submit carries the requested
    // length without data, and its bytes appear in the completion only on success; OUT data
    // appears in the submit alone.
    write('S', device, ep, setup.in() ? nullptr : data, setup.in() ? setup.length : len, -EINPROGRESS, &setup);
    write('C', device, ep, setup.in() && status.ok() ? data : nullptr, len, errnoOf(status), &setup);
}

} // namespace PcapLog
} // namespace Impl
} // namespace Usb
