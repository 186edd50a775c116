/*
 * Most exports go through withService, which loads the one service pointer, answers that nothing
 * is initialised when it is null, and otherwise runs the body under Win::guarded with that
 * export's failure code. Init publishes a new object, enumerates adapters and, in the default
 * build, may install the driver and enumerate again. Receive calls try the readers in slot order.
 * The pointer is borrowed, not shared, so a teardown during another call would delete the object
 * in use. The stream build leaves out some exports and adds others that drive the even slots.
 */
#include "OrvikGigeServiceCall.h"

#include "gigeadapterbinding.h"
#include "gigedebugtext.h"
#include "gigeservice.h"
#include "gigeservice_api.h"
#include "gigeservice_stream.h"

#include "gigedriver.h"
#include "manualresetevent.h"

#include "winclock.h"
#include "winexportguard.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace GigeService {

namespace {

std::atomic<CGigeService *> g_instance{nullptr};
std::atomic<bool> g_installSwitch{true};

// The pointer is taken out before the delete, so a call that starts meanwhile finds null; with no
// service, delete gets null and does nothing.
void tearDown()
{
    CGigeService *service = g_instance.exchange(nullptr);
    delete service;
}

// Starts afresh each time; each error return after the object is published tears it down again.
int initialise(char *adapters, int size)
{
    tearDown();
    auto *service = new (std::nothrow) CGigeService;
    if (!service)
        return ORVIK_GIGE_INIT_FAILED;
    g_instance = service;
    int result = EnumerateGigeAdapters(*service, service->descriptors);
    if (result != 0) {
        tearDown();
        return result;
    }
    if (kStreamBuild && service->adapterCount == 0) {
        // The driver is only started, never installed.
        tearDown();
        return ORVIK_GIGE_DRIVER_FAILED;
    }
    // A result of 0 can also mean that adapters were found but none opened, so the count decides
    // whether an install is tried. Opened adapters show that the driver is in place.
    if (service->adapterCount > 0) {
        g_installSwitch = false;
    } else {
        if (g_installSwitch && !LoadNTDriver(kDriverServiceName, kDriverPath)) {
            DebugText("LoadNTDriver Fail");
            tearDown();
            return ORVIK_GIGE_DRIVER_FAILED;
        }
        DebugText("LoadNTDriver Succeed");
        result = EnumerateGigeAdapters(*service, service->descriptors);
        if (result != 0) {
            g_installSwitch = false;
            tearDown();
            return result;
        }
        if (service->adapterCount == 0) {
            tearDown();
            return ORVIK_GIGE_DRIVER_FAILED;
        }
    }
    // Each friendly name is followed by a semicolon, and the list is cut to leave room for the
    // terminator: "A;B;" in a buffer of 3 becomes "A;". The size test also keeps size - 1 from
    // wrapping at 0.
    if (adapters && size > 0) {
        std::string names;
        for (const GigeAdapterInfo &info : service->descriptors)
            names += info.friendlyName + ";";
        const std::size_t length = std::min(names.size(), std::size_t(size) - 1);
        std::memcpy(adapters, names.data(), length);
        adapters[length] = '\0';
    }
    return ORVIK_GIGE_OK;
}

// Runs step on each reader in slot order until one answers 0; else 6.
template <typename Step>
int firstReader(CGigeService &service, Step step)
{
    // Codes other than 0 are not passed on, so a failed allocation in one reader also ends as not
    // found unless a later reader answers 0.
    for (auto &reader : service.readers)
        if (reader && step(*reader) == 0)
            return ORVIK_GIGE_OK;
    return ORVIK_GIGE_NOT_FOUND;
}

// The body for an initialised service; 15 otherwise.
template <typename Body>
int withService(int failure, Body body)
{
    return Win::guarded(failure, [&] {
        CGigeService *service = g_instance.load();
        return service ? body(*service) : ORVIK_GIGE_NOT_INITIALISED;
    });
}

} // namespace

CGigeService *instance() { return g_instance.load(); }
bool driverInstallSwitch() { return g_installSwitch; }
void resetDriverInstallSwitch() { g_installSwitch = true; }

} // namespace GigeService

using namespace GigeService;

extern "C" {

int iOrvikGigeServiceInit(char *adapters, int size)
{
    return Win::guarded(ORVIK_GIGE_INIT_FAILED, [&] { return initialise(adapters, size); });
}

int iOrvikGigeServiceUnInit(void)
{
    return Win::guarded(ORVIK_GIGE_NOT_FOUND, [] {
        tearDown();
        return ORVIK_GIGE_OK;
    });
}

int iOrvikGigeServiceAddFiterIp(const unsigned char *ip)
{
    return withService(ORVIK_GIGE_NOT_FOUND, [&](CGigeService &service) {
        if (!ip)
            return ORVIK_GIGE_FILTER_REFUSED;
        for (GigeAdapterRecord *record : service.adapters)
            if (record && !PacketAddSourceFilter(record, ip))
                return ORVIK_GIGE_FILTER_REFUSED;
        return ORVIK_GIGE_OK;
    });
}

int iOrvikGigeServiceSendData(const unsigned char *ip, unsigned short destinationPort, unsigned short sourcePort,
                              int length, const unsigned char *data)
{
    return withService(ORVIK_GIGE_SEND_FAILED, [&](CGigeService &service) {
        // A length of 0 passes. The upper limit, 65507, is the IPv4 maximum of 65535 less 20 bytes
        // of IP and 8 of UDP header.
        if (!ip || !data || length < 0 || length > kMaxDatagram)
            return ORVIK_GIGE_SEND_FAILED;
        if (service.sockets.send(ip, destinationPort, sourcePort, data, length) == 0)
            return ORVIK_GIGE_OK;
        Win::Clock::sleepMs(10);
        return service.sockets.send(ip, destinationPort, sourcePort, data, length);
    });
}

// frame needs room for kFrameMax bytes: 1480 + 34 = 1514 in the default build, 8980 + 34 = 9014 in
// the stream build.
int iOrvikGigeServiceReceiveData(unsigned char *frame)
{
    return withService(ORVIK_GIGE_NOT_FOUND, [&](CGigeService &service) {
        if (!frame)
            return ORVIK_GIGE_NOT_FOUND;
        return firstReader(service, [&](CGigeAdapterReadControl &r) { return r.ReceiveData(frame); });
    });
}

#if !defined(ORVIK_GIGE_STREAM_BUILD)
int iOrvikGigeServiceReceiveDataByIP(const unsigned char *ip, unsigned char *frame)
{
    return withService(ORVIK_GIGE_NOT_FOUND, [&](CGigeService &service) {
        if (!ip || !frame)
            return ORVIK_GIGE_NOT_FOUND;
        return firstReader(service, [&](CGigeAdapterReadControl &r) { return r.ReceiveDataByIP(ip, frame); });
    });
}

#endif

int iOrvikGigeServiceReceiveDataByIPPort(const unsigned char *ip, unsigned short port, unsigned char *frame)
{
    return withService(ORVIK_GIGE_NOT_FOUND, [&](CGigeService &service) {
        if (!ip || !frame)
            return ORVIK_GIGE_NOT_FOUND;
        // Comes before the lookup and so happens on a miss too: a first call may find nothing,
        // while datagrams arriving after it can reach the readers for the next.
        service.watchPort(port);
        return firstReader(service,
                           [&](CGigeAdapterReadControl &r) { return r.ReceiveDataByIPPort(ip, port, frame); });
    });
}

#if !defined(ORVIK_GIGE_STREAM_BUILD)
int iOrvikGigeServiceReceiveSpecialDataByIPPort(const unsigned char *ip, unsigned short port, unsigned char *frame,
                                                int start, const unsigned char *pattern, int patternLength)
{
    return withService(ORVIK_GIGE_NOT_FOUND, [&](CGigeService &service) {
        // Checked ahead of watchPort so that a malformed request adds no watched port.
        if (!ip || !frame || !pattern || start < 0 || patternLength < 1)
            return ORVIK_GIGE_NOT_FOUND;
        service.watchPort(port);
        return firstReader(service, [&](CGigeAdapterReadControl &r) {
            return r.ReceiveSpecialDataByIPPort(ip, port, frame, start, pattern, patternLength);
        });
    });
}

int iOrvikGigeServiceRemoveAllPacket(void)
{
    return withService(ORVIK_GIGE_NOT_FOUND, [&](CGigeService &service) {
        for (auto &reader : service.readers)
            if (reader)
                reader->RemoveAllPacket();
        return ORVIK_GIGE_OK;
    });
}

#endif

// Also in the stream build, where the control SDK's client clears a
// camera's queued packets with it: there each adapter's stream and packet
// readers both hold the camera's source, and every reader's queue is cleared.
int iOrvikGigeServiceRemovePacketByIP(const unsigned char *ip)
{
    return withService(ORVIK_GIGE_NOT_FOUND, [&](CGigeService &service) {
        if (!ip)
            return ORVIK_GIGE_NOT_FOUND;
#if defined(ORVIK_GIGE_STREAM_BUILD)
        for (auto &reader : service.readers)
            if (reader)
                reader->RemovePacketByIP(ip);
#else
        // Stops at the first reader that knows the address; an unknown one is not an error, as the
        // result is ignored.
        firstReader(service, [&](CGigeAdapterReadControl &r) { return r.RemovePacketByIP(ip); });
#endif
        return ORVIK_GIGE_OK;
    });
}

#if !defined(ORVIK_GIGE_STREAM_BUILD)

int iOrvikGigeServiceRemovePacketByIPPort(const unsigned char *ip, unsigned short port)
{
    return withService(ORVIK_GIGE_NOT_FOUND, [&](CGigeService &service) {
        if (!ip)
            return ORVIK_GIGE_NOT_FOUND;
        firstReader(service, [&](CGigeAdapterReadControl &r) { return r.RemovePacketByIPPort(ip, port); });
        return ORVIK_GIGE_OK;
    });
}

int iOrvikGigeServiceGetPacketNumByIP(const unsigned char *ip, int *count)
{
    return withService(ORVIK_GIGE_NOT_FOUND, [&](CGigeService &service) {
        // Cleared before the ip test, so a null or unknown address leaves 0; the unknown one still
        // returns success.
        if (count)
            *count = 0;
        if (!ip || !count)
            return ORVIK_GIGE_NOT_FOUND;
        firstReader(service, [&](CGigeAdapterReadControl &r) { return r.GetPacketNumByIP(ip, *count); });
        return ORVIK_GIGE_OK;
    });
}

#endif

int iOrvikGigeServiceSetQueueNumMax(int bound)
{
    return withService(ORVIK_GIGE_NOT_FOUND, [&](CGigeService &service) {
        if (bound < 2)
            return ORVIK_GIGE_BOUND_TOO_SMALL;
        for (auto &reader : service.readers)
            if (reader)
                reader->SetQueueNumMax(bound);
        return ORVIK_GIGE_OK;
    });
}

#if !defined(ORVIK_GIGE_STREAM_BUILD)
int iOrvikGigeServiceGetAllPackSizeByIPPort(const unsigned char *ip, unsigned short port, unsigned int *size,
                                            unsigned char **data)
{
    return withService(ORVIK_GIGE_NOT_FOUND, [&](CGigeService &service) {
        if (size)
            *size = 0;
        if (data)
            *data = nullptr;
        if (!ip || !size || !data)
            return ORVIK_GIGE_NOT_FOUND;
        service.watchPort(port);
        return firstReader(service, [&](CGigeAdapterReadControl &r) {
            // The caller's outputs are filled only once a reader answers 0. The block then belongs
            // to the caller, who returns it through iOrvikGigeServiceFreeData so that it is freed
            // by the runtime that allocated it.
            std::uint32_t got = 0;
            std::uint8_t *buffer = nullptr;
            const int result = r.GetAllPackSizeByIPPort(ip, port, got, buffer);
            if (result == 0) {
                *size = got;
                *data = buffer;
            }
            return result;
        });
    });
}

int iOrvikGigeServiceFreeData(unsigned char **data)
{
    // Needs no service, so a block can still be freed after UnInit; clearing the pointer makes a
    // second call do nothing.
    return Win::guarded(ORVIK_GIGE_NOT_FOUND, [&] {
        if (data && *data) {
            std::free(*data);
            *data = nullptr;
        }
        return ORVIK_GIGE_OK;
    });
}

int iOrvikGigeServiceSetCallBack(unsigned int port, OrvikGigePacketCallback callback)
{
    return withService(ORVIK_GIGE_NOT_FOUND, [&](CGigeService &service) {
        const int result = service.callbacks.registerPort(port, callback);
        // The range test keeps the cast from turning a port such as 65537 into 1.
        if (result == ORVIK_GIGE_OK && port <= 0xFFFF)
            service.watchPort(std::uint16_t(port));
        return result;
    });
}

#endif

#if defined(ORVIK_GIGE_STREAM_BUILD)
namespace {

// The largest size asked for so far; it outlives the service, and only the reset export lowers it.
std::atomic<std::uint32_t> g_streamBuffer{0};

std::uint32_t cameraWord(const unsigned char *ip)
{
    return std::uint32_t(ip[0]) << 24 | std::uint32_t(ip[1]) << 16 | std::uint32_t(ip[2]) << 8 | ip[3];
}

bool streamControl(GigeAdapterRecord *record, std::uint32_t code, std::uint32_t value)
{
    // Low byte first on any machine: 0x00020000 is sent as 00 00 02 00.
    const std::uint8_t bytes[4] = {std::uint8_t(value), std::uint8_t(value >> 8), std::uint8_t(value >> 16),
                                   std::uint8_t(value >> 24)};
    std::uint32_t error = 0;
    return record && Pkt::gigeControl(record->device, code, bytes, sizeof bytes, nullptr, 0, error);
}

bool validLocalAddress(const char *text)
{
    unsigned a, b, c, d;
    char rest;
    return text && std::sscanf(text, "%u.%u.%u.%u%c", &a, &b, &c, &d, &rest) == 4 && a < 256 && b < 256 &&
           c < 256 && d < 256;
}

} // namespace

int iOrvikGigeServiceSendDataByAdapter(const unsigned char *ip, unsigned short destinationPort,
                                       unsigned short sourcePort, int length, const unsigned char *data,
                                       const char *localAddress)
{
    return withService(ORVIK_GIGE_SEND_FAILED, [&](CGigeService &) {
        // localAddress is tested for its form and goes no further; the send is the ordinary one,
        // retry included.
        if (!validLocalAddress(localAddress))
            return ORVIK_GIGE_SEND_FAILED;
        return iOrvikGigeServiceSendData(ip, destinationPort, sourcePort, length, data);
    });
}

int iOrvikGigeServiceSetStreamBufferSize(unsigned int frameSize)
{
    return withService(ORVIK_GIGE_NOT_INITIALISED, [&](CGigeService &service) {
        const std::uint32_t wanted = std::uint32_t(frameSize + 0x20000u);
        std::uint32_t size = g_streamBuffer.load();
        // Only raises the shared size: a failed exchange reloads it, and the loop ends once
        // another caller has stored at least as much. A frame of 1000000 asks for 1131072.
        while (wanted > size && !g_streamBuffer.compare_exchange_weak(size, wanted)) {
        }
        size = g_streamBuffer.load();
        // Steps of two visit the stream handles alone. The first refusal ends the loop, and slots
        // before it keep the new size.
        for (std::size_t slot = 0; slot < service.adapters.size(); slot += 2)
            if (service.adapters[slot] && !streamControl(service.adapters[slot], Pkt::kGigeSetBuffer, size))
                return ORVIK_GIGE_NOT_INITIALISED;
        return ORVIK_GIGE_OK;
    });
}

int iOrvikGigeServiceResetStream(const unsigned char *ip)
{
    return withService(ORVIK_GIGE_OK, [&](CGigeService &service) {
        if (!ip)
            return ORVIK_GIGE_OK;
        // Tries stream readers until one that knows the camera accepts the reset; the answer is
        // success even when none does.
        for (std::size_t slot = 0; slot < service.readers.size(); slot += 2) {
            CGigeAdapterReadControl *reader = service.readers[slot].get();
            if (reader && reader->knowsSource(ip) &&
                streamControl(reader->record(), Pkt::kGigeResetStream, cameraWord(ip)))
                break;
        }
        return ORVIK_GIGE_OK;
    });
}

// On entry *size is the room in buffer, on success the bytes read. Each stream reader that knows
// the camera is waited on for up to 100 ms, so the call can last that long per matching slot.
int iOrvikGigeServiceReadStreamFrame(const unsigned char *ip, unsigned char *buffer, unsigned int *size)
{
    return withService(ORVIK_GIGE_NOT_FOUND, [&](CGigeService &service) {
        if (!ip || !buffer || !size)
            return ORVIK_GIGE_NOT_FOUND;
        for (std::size_t slot = 0; slot < service.readers.size(); slot += 2) {
            CGigeAdapterReadControl *reader = service.readers[slot].get();
            GigeAdapterRecord *record = reader ? reader->record() : nullptr;
            if (!record || !reader->knowsSource(ip))
                continue;
            if (!record->readEvent || !record->readEvent->wait(100))
                continue;
            std::uint32_t read = 0, error = 0;
            if (!Pkt::gigeReadStream(record->device, ip, buffer, *size, read, error))
                continue;
            if (read > 64) {
                *size = read;
                return ORVIK_GIGE_OK;
            }
            // Exactly 64 bytes count only when bytes 8 to 11 equal ip; a shorter read or another
            // address moves on to the next slot.
            if (read == 64 && std::memcmp(buffer + 8, ip, 4) == 0) {
                *size = 64;
                return ORVIK_GIGE_OK;
            }
        }
        return ORVIK_GIGE_NOT_FOUND;
    });
}

void OrvikGigeServiceResetStreamBufferSize(void)
{
    // Affects the next size request; nothing is sent to handles already set.
    g_streamBuffer = 0;
}
#endif

} // extern "C"
