// The library's exports: pointer and argument checks, then one exchange (or
// discovery) in one guard. Exceptions answer the bad-argument code.

#include "OrvikGigeCameraControl.h"
#include "OrvikGigeServiceCall.h"
#include "gigediscovery.h"
#include "gigeflash.h"
#include "gigegvcpexchange.h"
#include "gigelocaladdresses.h"
#include "gigeparamfile.h"
#include "gigeregisterxml.h"
#include "gigestreamreceiver.h"
#include "gvcp_packet.h"
#include "orvikgigecameracontrolapp.h"
#include "winclock.h"
#include "winexportguard.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <shared_mutex>
#include <vector>

using namespace GigeControl;

// A leader is copied byte for byte into the caller's structure, so a change to its size or to one
// of these offsets must stop the build.
static_assert(sizeof(GigeFrameInfo) == sizeof(Gvsp::Leader) && offsetof(GigeFrameInfo, payloadType) == 10 &&
                  offsetof(GigeFrameInfo, pixelFormat) == 20 && offsetof(GigeFrameInfo, paddingY) == 42,
              "the frame information is the leader in host order");

namespace {

constexpr std::uint16_t kDiscoveryBasePort = 56000;
constexpr int kServiceQueueBound = 50000;
constexpr int kDiscoveryPollPauseMs = 10;
constexpr std::uint32_t kRegStreamControl = 0x14028;
constexpr std::uint32_t kRegStreamChannelPort = 0x0D00;

// The application object, from load to unload; the service stops with it.
struct Library {
    COrvikGigeCameraControlApp app;
    ~Library()
    {
        // Streams go before the service, because their receivers draw datagrams through it.
        app.closeStreams();
        if (app.isInitialised()) {
            iOrvikGigeServiceUnInit();
            app.setInitialised(false);
        }
    }
};

COrvikGigeCameraControlApp &theApp()
{
    // Built at the first call, which C++ makes safe against several threads arriving together, and
    // destroyed at unload or exit.
    static Library library;
    return library.app;
}

// Keeps exceptions from crossing the C interface. Guards nest, since several exports call other
// exports from inside their own body.
template <typename Body>
int guarded(Body body)
{
    return Win::guarded(kBadArgument, body);
}

// Restarts the packet service, sends a discovery command for each local address, collects answers
// for listenMs, then records the devices found and has the service admit their addresses.
int enumDevices(GigeDeviceList &list, int listenMs)
{
    COrvikGigeCameraControlApp &app = theApp();
    // Cleared first, so a refusal on the way leaves the caller with an empty list.
    list.count = 0;
    {
        // Exclusive, so no holder of the shared lock is inside the service while it is torn down
        // and started again. The block must end before the shared lock below is taken: a thread
        // may not hold both on one shared_mutex.
        std::unique_lock<std::shared_mutex> restart(app.serviceLock());
        iOrvikGigeServiceUnInit();
        char text[1024] = {};
        if (iOrvikGigeServiceInit(text, int(sizeof text)) != 0) {
            // From here on camera commands answer kNotStarted until an enumeration succeeds in
            // starting the service.
            app.setInitialised(false);
            return kNotStarted;
        }
        iOrvikGigeServiceSetQueueNumMax(kServiceQueueBound);
        app.setInitialised(true);
    }
    std::shared_lock<std::shared_mutex> service(app.serviceLock());
    const std::vector<std::array<std::uint8_t, 4>> locals = ListLocalAddresses();
    const std::vector<std::uint8_t> command = Gvcp::encodeDiscovery();
    bool sent = false;
    for (std::size_t i = 0; i < locals.size(); ++i) {
        // Puts 255 in the last byte, which is the broadcast address of a network with a 24-bit
        // prefix; the interface's real mask is not consulted.
        const std::uint8_t subnet[4] = {locals[i][0], locals[i][1], locals[i][2], 255};
        // Local address i gets a port of its own: 56000 for the first, 56001 for the second.
        if (iOrvikGigeServiceSendData(subnet, Gvcp::kPort, std::uint16_t(kDiscoveryBasePort + i), int(command.size()),
                                      command.data()) == 0)
            sent = true;
    }
    // One accepted send is enough to go on, so an interface that refuses does not spoil the
    // others.
    if (!sent)
        return kSendRefused;

    int n = 0;
    std::vector<std::uint8_t> frame(Gvcp::kFrameBufferBytes);
    const std::int64_t start = Win::Clock::nowMs();
    const std::int64_t listen = std::max(listenMs, 0);
    // Listens for the whole time even after answers have come, as the number of cameras is not
    // known beforehand. With a listenMs of 0 or less the loop does not run and the result is an
    // empty list with kOk.
    while (Win::Clock::nowMs() - start < listen) {
        if (iOrvikGigeServiceReceiveData(frame.data()) != 0) {
            Win::Clock::sleepMs(kDiscoveryPollPauseMs);
            continue;
        }
        GigeDeviceEntry entry;
        // The parser is given the n entries already taken. The bound on n keeps the store inside
        // the caller's array; further devices are ignored.
        if (ParseDiscoveryAck(frame.data(), frame.size(), list.device, n, entry) == 0 &&
            n < ORVIK_GIGE_CC_MAX_DEVICES)
            list.device[n++] = entry;
    }
    list.count = n;
    std::vector<std::array<std::uint8_t, 4>> devices(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        std::memcpy(devices[std::size_t(i)].data(), list.device[i].sourceIp, 4);
    app.setDevices(devices);
    for (int i = 0; i < n; ++i)
        if (iOrvikGigeServiceAddFiterIp(list.device[i].sourceIp) != 0) {
            list.count = 0;
            return kFilterRefused;
        }
    return kOk;
}

// The exchange of a camera command once the service runs.
int exchange(const std::uint8_t *ip, const CommandBuilder &build, const AckCheck &check, int timeoutMs)
{
    COrvikGigeCameraControlApp &app = theApp();
    if (!app.isInitialised())
        return kNotStarted;
    // Only the device is set; the other target fields keep their defaults, unlike in
    // iOrvikGige_ForceIp.
    ExchangeTarget target;
    target.device = ip;
    return runExchange(app, target, build, check, timeoutMs);
}

// The receiver's datagrams: from the camera to the host port, through the
// service under its shared lock.
StreamSource streamSource(const std::uint8_t *ip, int hostPort)
{
    // Copied because the lambdas outlive this call, and with it the caller's pointer.
    std::array<std::uint8_t, 4> camera;
    std::copy_n(ip, 4, camera.begin());
    const auto port = static_cast<unsigned short>(hostPort);
    StreamSource source;
    source.dropQueued = [camera, port] {
        std::shared_lock<std::shared_mutex> service(theApp().serviceLock());
        iOrvikGigeServiceRemovePacketByIPPort(camera.data(), port);
    };
    // The shared lock is taken anew for each datagram, not for the whole receive loop, so an
    // enumeration can get its exclusive lock between two of them.
    source.receive = [camera, port](std::uint8_t *frame) {
        std::shared_lock<std::shared_mutex> service(theApp().serviceLock());
        return iOrvikGigeServiceReceiveDataByIPPort(camera.data(), port, frame) == 0;
    };
    return source;
}

bool isMemoryRequest(std::uint32_t address, int count)
{
    // The sign is tested before the cast, since a count of -4 would turn into 4294967292.
    return count > 0 && Gvcp::isValidMemoryRequest(address, std::uint32_t(count));
}

// Sends a parameter file's register writes in file order, with the reader deciding how a line
// becomes an address and a value. The first failing write ends the run with its code, and the
// writes before it stay in the camera.
int writeRegisters(const unsigned char *ip, const char *path, int timeoutMs,
                   int (*reader)(std::istream &, std::vector<RegisterWrite> &))
{
    std::ifstream in(path, std::ios::binary);
    std::vector<RegisterWrite> writes;
    // The reader finishes before the loop starts, so a bad line anywhere in the section means that
    // nothing is sent.
    if (!in || reader(in, writes) != kOk)
        return kBadArgument;
    for (const RegisterWrite &w : writes)
        if (const int result = iOrvikGige_WriteReg(ip, w.address, w.value, timeoutMs))
            return result;
    return kOk;
}

// The register-description file of a device, read under its lock; the
// device must be in the table already.
template <typename Walk>
int withDescription(const unsigned char *ip, Walk walk)
{
    COrvikGigeCameraControlApp &app = theApp();
    const int device = app.findDevice(ip);
    std::mutex *lock = app.deviceLock(device);
    if (device < 0 || !lock)
        return kBadArgument;
    // Held while walk runs, so walk must not come back here for the same device: std::mutex is not
    // recursive. iOrvikGige_DownloadSensorMapping therefore collects its entries first and looks
    // up their addresses afterwards.
    std::lock_guard<std::mutex> guard(*lock);
    const std::string path = app.xmlPath(device);
    std::ifstream in(path, std::ios::binary);
    // A device without a path and a file that does not open get the same answer.
    if (path.empty() || !in)
        return kXmlFailed;
    // The extra parentheses round the first iterator keep this line from being parsed as a
    // function declaration.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return kXmlFailed;
    return walk(text);
}

int LookupRegisterAddress(const unsigned char *ip, const char *name, std::uint32_t &address)
{
    // The file is opened and parsed again for each name, so a changed file or path takes effect at
    // the next lookup.
    return withDescription(ip, [&](const std::string &xml) { return lookupRegisterAddress(xml, name, address); });
}

} // namespace

extern "C" {

int iOrvikGige_EnumDevices(GigeDeviceList *list, int listenMs)
{
    if (!list)
        return kBadArgument;
    return guarded([&] { return enumDevices(*list, listenMs); });
}

int iOrvikGige_ForceIp(const unsigned char *mac, const unsigned char *ip, const unsigned char *mask,
                       const unsigned char *gateway, int timeoutMs)
{
    if (!mac || !ip || !mask || !gateway)
        return kBadArgument;
    return guarded([&] {
        COrvikGigeCameraControlApp &app = theApp();
        if (!app.isInitialised())
            return kNotStarted;
        static const std::uint8_t broadcast[4] = {255, 255, 255, 255};
        ExchangeTarget target;
        // Sent to the broadcast address because the MAC, not an IP address, picks the camera. The
        // other two target fields carry the new address, which the camera has only once it has
        // obeyed.
        target.device = broadcast;
        target.answerFrom = ip;
        target.admitFirst = ip;
        Gvcp::Mac m;
        Gvcp::Ip4 a, s, g;
        // The caller must supply 6 bytes for the MAC and 4 for each address; no lengths are passed
        // that could be checked.
        std::copy_n(mac, 6, m.begin());
        std::copy_n(ip, 4, a.begin());
        std::copy_n(mask, 4, s.begin());
        std::copy_n(gateway, 4, g.begin());
        return runExchange(
            app, target, [&](std::uint16_t id) { return Gvcp::encodeForceIp(id, m, a, s, g); },
            [](const Gvcp::Ack &ack) { return Gvcp::forceIpResult(ack); }, timeoutMs);
    });
}

int iOrvikGige_ReadReg(const unsigned char *ip, uint32_t address, uint32_t *value, int timeoutMs)
{
    // A bulk read of one register, so the argument checks are made there.
    return iOrvikGige_ReadBulkReg(ip, 1, &address, value, timeoutMs);
}

int iOrvikGige_WriteReg(const unsigned char *ip, uint32_t address, uint32_t value, int timeoutMs)
{
    return iOrvikGige_WriteBulkReg(ip, 1, &address, &value, timeoutMs);
}

int iOrvikGige_ReadBulkReg(const unsigned char *ip, int count, const uint32_t *addresses, uint32_t *values,
                           int timeoutMs)
{
    if (!ip || !addresses || !values || count < 1 || count > ORVIK_GIGE_CC_READ_BULK_MAX)
        return kBadArgument;
    return guarded([&] {
        // Read into a local buffer first, so values keeps its old content unless the whole
        // exchange succeeds.
        std::vector<std::uint32_t> read(static_cast<std::size_t>(count));
        const int result = exchange(
            ip, [&](std::uint16_t id) { return Gvcp::encodeReadRegs(id, addresses, std::size_t(count)); },
            [&](const Gvcp::Ack &ack) { return Gvcp::readRegsResult(ack, read.size(), read.data()); }, timeoutMs);
        if (result == kOk)
            std::copy(read.begin(), read.end(), values);
        return result;
    });
}

int iOrvikGige_WriteBulkReg(const unsigned char *ip, int count, const uint32_t *addresses, const uint32_t *values,
                            int timeoutMs)
{
    if (!ip || !addresses || !values || count < 1 || count > ORVIK_GIGE_CC_WRITE_BULK_MAX)
        return kBadArgument;
    return guarded([&] {
        // All pairs travel in one command, and the acknowledgement is judged against the full
        // count. The lambdas may capture by reference because the exchange is over when this call
        // returns.
        return exchange(
            ip, [&](std::uint16_t id) { return Gvcp::encodeWriteRegs(id, addresses, values, std::size_t(count)); },
            [&](const Gvcp::Ack &ack) { return Gvcp::writeRegsResult(ack, std::size_t(count)); }, timeoutMs);
    });
}

int iOrvikGige_ReadMem(const unsigned char *ip, uint32_t address, int count, unsigned char *data, int timeoutMs)
{
    // The address and count rule is the same one iOrvikGige_WriteMem applies.
    if (!ip || !data || !isMemoryRequest(address, count))
        return kBadArgument;
    return guarded([&] {
        std::vector<std::uint8_t> read(static_cast<std::size_t>(count));
        const int result = exchange(
            ip, [&](std::uint16_t id) { return Gvcp::encodeReadMem(id, address, std::uint32_t(count)); },
            [&](const Gvcp::Ack &ack) {
                const std::uint8_t *at = nullptr;
                if (!Gvcp::readMemResult(ack, address, std::uint32_t(count), at))
                    return false;
                // Copied while the acknowledgement is at hand; the pointer is not used after this
                // check returns.
                std::copy_n(at, read.size(), read.begin());
                return true;
            },
            timeoutMs);
        // data is written only after success, as in the bulk register read.
        if (result == kOk)
            std::copy(read.begin(), read.end(), data);
        return result;
    });
}

int iOrvikGige_WriteMem(const unsigned char *ip, uint32_t address, int count, const unsigned char *data,
                        int timeoutMs)
{
    if (!ip || !data || !isMemoryRequest(address, count))
        return kBadArgument;
    return guarded([&] {
        return exchange(
            ip, [&](std::uint16_t id) { return Gvcp::encodeWriteMem(id, address, data, std::uint32_t(count)); },
            [&](const Gvcp::Ack &ack) { return Gvcp::writeMemResult(ack, std::uint32_t(count)); }, timeoutMs);
    });
}

// Parameter files: the section is read whole and judged before the first write.

int iOrvikGige_DownloadSensorParam(const unsigned char *ip, const char *path, int timeoutMs)
{
    if (!ip || !path)
        return kBadArgument;
    return guarded([&] {
        // Tested before the file is opened, so without a running service the answer is kNotStarted
        // even when the file is bad. The other parameter downloads read their file first.
        if (!theApp().isInitialised())
            return kNotStarted;
        std::ifstream in(path, std::ios::binary);
        std::vector<std::uint8_t> block;
        if (!in || readSensorBlock(in, block) != kOk)
            return kBadArgument;
        // The temporary list lives until the loop ends, so the chunk references stay valid. A
        // 128-byte block goes out as two chunks, at 0x2000 and 0x2040.
        for (const MemoryWrite &chunk : sensorChunks(block)) {
            const std::uint32_t n = std::uint32_t(chunk.data.size());
            const int result = exchange(
                ip,
                [&](std::uint16_t id) { return Gvcp::encodeVendorWriteMem(id, chunk.address, chunk.data.data(), n); },
                [&](const Gvcp::Ack &ack) { return Gvcp::vendorWriteMemResult(ack, n); }, timeoutMs);
            // Ends at the first failure; chunks already acknowledged are not taken back.
            if (result != kOk)
                return result;
        }
        return kOk;
    });
}

int iOrvikGige_DownloadBootStrapParam(const unsigned char *ip, const char *path, int timeoutMs)
{
    if (!ip || !path)
        return kBadArgument;
    return guarded([&] {
        std::ifstream in(path, std::ios::binary);
        std::vector<MemoryWrite> writes;
        if (!in || readBootStrap(in, writes) != kOk)
            return kBadArgument;
        // The reader limits each write to 532 bytes, so the cast to int loses nothing. A failing
        // write ends the loop and leaves the earlier ones in place.
        for (const MemoryWrite &w : writes)
            if (const int result = iOrvikGige_WriteMem(ip, w.address, int(w.data.size()), w.data.data(), timeoutMs))
                return result;
        return kOk;
    });
}

int iOrvikGige_DownloadMappingParam(const unsigned char *ip, const char *path, int timeoutMs)
{
    if (!ip || !path)
        return kBadArgument;
    // Fields 0x1,0x2,0x3,0x4 write 0x00030004 to register 0x00010002.
    return guarded([&] { return writeRegisters(ip, path, timeoutMs, readMapping); });
}

int iOrvikGige_DownloadUserDefinedParam(const unsigned char *ip, const char *path, int timeoutMs)
{
    if (!ip || !path)
        return kBadArgument;
    // Differs from the mapping file only in the reader, which takes the third field whole as the
    // value: 0x1,0x2,0x12345678 writes 0x12345678 to register 0x00010002.
    return guarded([&] { return writeRegisters(ip, path, timeoutMs, readUserDefined); });
}

int iOrvikGige_DownloadFpgaFirmware(const unsigned char *ip, const char *path, int timeoutMs)
{
    if (!ip || !path)
        return kBadArgument;
    return guarded([&] { return downloadFpgaFirmware(theApp(), ip, path, timeoutMs); });
}

int iOrvikGige_GetDownloadFpgaFirmwarePercentage(const unsigned char *ip, int *stage, int *total, int *done)
{
    if (!ip || !stage || !total || !done)
        return kBadArgument;
    return guarded([&] {
        COrvikGigeCameraControlApp &app = theApp();
        // Adds the device when it is not in the table, so progress can be asked for a camera that
        // was not enumerated.
        const int device = app.FindOrAddDevice(ip);
        std::mutex *lock = app.deviceLock(device);
        if (!lock)
            return kBadArgument;
        COrvikGigeCameraControlApp::Progress p;
        {
            // The three numbers are copied together under the device's lock, so they belong to one
            // moment. The caller's memory is written after the lock is released.
            std::lock_guard<std::mutex> guard(*lock);
            p = app.progress(device);
        }
        *stage = p.stage;
        *total = p.total;
        *done = p.done;
        return kOk;
    });
}

int iOrvikGige_SetXMLFilePath(const unsigned char *ip, const char *path)
{
    if (!ip || !path)
        return kBadArgument;
    return guarded([&] {
        COrvikGigeCameraControlApp &app = theApp();
        // Looks the device up without adding it, so a path can be set only for a camera already in
        // the table. The file is not opened here; a wrong path shows at the first lookup.
        const int device = app.findDevice(ip);
        if (device < 0)
            return kBadArgument;
        app.setXmlPath(device, path);
        return kOk;
    });
}

int iOrvikGige_ReadCustomReg(const unsigned char *ip, const char *name, uint32_t *value, int timeoutMs)
{
    if (!ip || !name || !value)
        return kBadArgument;
    return guarded([&] {
        std::uint32_t address = 0;
        // The device's lock is released again when the lookup returns, so the network exchange
        // that follows does not hold it. The caller gives the plain name: "Gain" is searched as
        // "Gain_RegAddr".
        if (const int result = LookupRegisterAddress(ip, name, address))
            return result;
        return iOrvikGige_ReadReg(ip, address, value, timeoutMs);
    });
}

int iOrvikGige_WriteCustomReg(const unsigned char *ip, const char *name, uint32_t value, int timeoutMs)
{
    if (!ip || !name)
        return kBadArgument;
    return guarded([&] {
        std::uint32_t address = 0;
        // A name that is not found ends the call here, before anything is sent to the camera.
        if (const int result = LookupRegisterAddress(ip, name, address))
            return result;
        return iOrvikGige_WriteReg(ip, address, value, timeoutMs);
    });
}

int iOrvikGige_DownloadSensorMapping(const unsigned char *ip, int timeoutMs)
{
    if (!ip)
        return kBadArgument;
    return guarded([&] {
        std::vector<MapEntry> entries;
        // Only gathers the entries; the lookups below need the same device lock, which is free
        // again once this returns.
        if (const int result = withDescription(ip, [&](const std::string &xml) { return mapEntries(xml, entries); }))
            return result;
        for (const MapEntry &e : entries) {
            std::uint32_t address = 0;
            // Each name is turned into its register address, and that address becomes the value
            // written to the slot. With "Gain" at slot 0x100 and "Gain_RegAddr" at 0x200, register
            // 0x100 receives 0x200.
            if (const int result = LookupRegisterAddress(ip, e.name.c_str(), address))
                return result;
            // A failure stops here with the earlier slots already written. A description without
            // mapping entries sends nothing and answers kOk.
            if (const int result = iOrvikGige_WriteReg(ip, e.slot, address, timeoutMs))
                return result;
        }
        return kOk;
    });
}

int iOrvikGige_OpenDeivce(const unsigned char *ip, int hostPort, int timeoutMs)
{
    // This range also makes the narrowing of the port to 16 bits in streamSource exact.
    if (!ip || hostPort < 1 || hostPort > 65535)
        return kBadArgument;
    return guarded([&] {
        // The camera's answers do not decide: an open camera may refuse them.
        iOrvikGige_WriteReg(ip, kRegStreamControl, 0, timeoutMs);
        iOrvikGige_WriteReg(ip, kRegStreamChannelPort, std::uint32_t(hostPort), timeoutMs);
        // A stream that is already open counts as success. There is no default case, so a compiler
        // can warn when OpenResult gains a value; NotStarted leaves the switch for the answer
        // below it.
        switch (theApp().openStream(ip, hostPort, streamSource(ip, hostPort))) {
        case COrvikGigeCameraControlApp::OpenResult::Opened:
        case COrvikGigeCameraControlApp::OpenResult::AlreadyOpen:
            return kOk;
        case COrvikGigeCameraControlApp::OpenResult::NoSlot:
            return kNoStreamSlot;
        case COrvikGigeCameraControlApp::OpenResult::NotStarted:
            break;
        }
        return kNoStream;
    });
}

int iOrvikGige_CloseDeivce(const unsigned char *ip, int timeoutMs)
{
    if (!ip)
        return kBadArgument;
    return guarded([&] {
        // The host side is closed first and regardless of the camera, so an unreachable camera
        // cannot keep it open. The result is that of the register write alone.
        theApp().closeStream(ip);
        return iOrvikGige_WriteReg(ip, kRegStreamChannelPort, 0, timeoutMs);
    });
}

int iOrvikGige_GrabFrame(const unsigned char *ip, unsigned char *image, GigeFrameInfo *info, int timeoutMs)
{
    if (!ip || !info)
        return kBadArgument;
    return guarded([&] {
        COrvikGigeCameraControlApp &app = theApp();
        if (!app.isInitialised())
            return kNotStarted;
        // The shared pointer keeps the receiver alive during the wait, even if another thread
        // closes the stream meanwhile. When the receiver is stopped, the waiting grab returns
        // false, which is reported as kTimeout.
        const std::shared_ptr<GigeStreamReceiver> receiver = app.stream(ip);
        if (!receiver)
            return kNoStream;
        // image may be null, in which case only the frame information is filled in.
        return receiver->grab(image, info, timeoutMs) ? kOk : kTimeout;
    });
}

int iOrvikGige_GetFrameInfo(const unsigned char *ip, GigeFrameInfo *info, int timeoutMs)
{
    // Waits for a new frame and uses it up, so a later iOrvikGige_GrabFrame gets a different frame
    // from the one described here.
    return iOrvikGige_GrabFrame(ip, nullptr, info, timeoutMs);
}

} // extern "C"
