#include "OrvikGigeServiceCall.h"

#include "gigeadapterbinding.h"
#include "gigedebugtext.h"
#include "gigeservice.h"
#include "gigeservice_api.h"

#include "winclock.h"
#include "winexportguard.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace GigeService {

namespace {

std::atomic<CGigeService *> g_instance{nullptr};
std::atomic<bool> g_installSwitch{true};

void tearDown()
{
    CGigeService *service = g_instance.exchange(nullptr);
    delete service;
}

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
        for (int i = 0; i < service.adapterCount; ++i)
            if (!PacketAddSourceFilter(service.adapters[std::size_t(i)], ip))
                return ORVIK_GIGE_FILTER_REFUSED;
        return ORVIK_GIGE_OK;
    });
}

int iOrvikGigeServiceSendData(const unsigned char *ip, unsigned short destinationPort, unsigned short sourcePort,
                              int length, const unsigned char *data)
{
    return withService(ORVIK_GIGE_SEND_FAILED, [&](CGigeService &service) {
        if (!ip || !data || length < 0 || length > kMaxDatagram)
            return ORVIK_GIGE_SEND_FAILED;
        if (service.sockets.send(ip, destinationPort, sourcePort, data, length) == 0)
            return ORVIK_GIGE_OK;
        Win::Clock::sleepMs(10);
        return service.sockets.send(ip, destinationPort, sourcePort, data, length);
    });
}

int iOrvikGigeServiceReceiveData(unsigned char *frame)
{
    return withService(ORVIK_GIGE_NOT_FOUND, [&](CGigeService &service) {
        if (!frame)
            return ORVIK_GIGE_NOT_FOUND;
        return firstReader(service, [&](CGigeAdapterReadControl &r) { return r.ReceiveData(frame); });
    });
}

int iOrvikGigeServiceReceiveDataByIP(const unsigned char *ip, unsigned char *frame)
{
    return withService(ORVIK_GIGE_NOT_FOUND, [&](CGigeService &service) {
        if (!ip || !frame)
            return ORVIK_GIGE_NOT_FOUND;
        return firstReader(service, [&](CGigeAdapterReadControl &r) { return r.ReceiveDataByIP(ip, frame); });
    });
}

int iOrvikGigeServiceReceiveDataByIPPort(const unsigned char *ip, unsigned short port, unsigned char *frame)
{
    return withService(ORVIK_GIGE_NOT_FOUND, [&](CGigeService &service) {
        if (!ip || !frame)
            return ORVIK_GIGE_NOT_FOUND;
        service.watchPort(port);
        return firstReader(service,
                           [&](CGigeAdapterReadControl &r) { return r.ReceiveDataByIPPort(ip, port, frame); });
    });
}

int iOrvikGigeServiceReceiveSpecialDataByIPPort(const unsigned char *ip, unsigned short port, unsigned char *frame,
                                                int start, const unsigned char *pattern, int patternLength)
{
    return withService(ORVIK_GIGE_NOT_FOUND, [&](CGigeService &service) {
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

int iOrvikGigeServiceRemovePacketByIP(const unsigned char *ip)
{
    return withService(ORVIK_GIGE_NOT_FOUND, [&](CGigeService &service) {
        if (!ip)
            return ORVIK_GIGE_NOT_FOUND;
        firstReader(service, [&](CGigeAdapterReadControl &r) { return r.RemovePacketByIP(ip); });
        return ORVIK_GIGE_OK;
    });
}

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
        if (count)
            *count = 0;
        if (!ip || !count)
            return ORVIK_GIGE_NOT_FOUND;
        firstReader(service, [&](CGigeAdapterReadControl &r) { return r.GetPacketNumByIP(ip, *count); });
        return ORVIK_GIGE_OK;
    });
}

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
    return Win::guarded(ORVIK_GIGE_OK, [&] {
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
        if (result == ORVIK_GIGE_OK && port <= 0xFFFF)
            service.watchPort(std::uint16_t(port));
        return result;
    });
}

} // extern "C"
