/*
 * Searches for cameras and keeps two copies of the result, one in the caller's list and one
 * private. enumDevices drops the old records, lets the enumerators selected by the mask fill a
 * scratch list, then copies each record twice. findDevice matches against the private copy alone,
 * so it needs an earlier enumeration that found something. One mutex covers the private list and
 * the set of handed-out records.
 */
#include "devicelist.h"

#include "fx3device.h"
#include "sdklog.h"

#include <cstring>
#include <mutex>
#include <set>
#include <string>

namespace Zr {

namespace {

std::mutex g_mutex;
ZrDeviceList g_sdkList{};

void releaseAll(ZrDeviceList &list, bool callerList);

// Records handed out to callers' lists, so that only those are released; the
// library still owns them and frees them, with its own list, when unloaded.
struct HandedOut
{
    std::set<ZrDeviceInfo *> records;
    ~HandedOut()
    {
        for (ZrDeviceInfo *p : records)
            delete p;
        releaseAll(g_sdkList, false);
    }
} g_handedOut;

void releaseAll(ZrDeviceList &list, bool callerList)
{
    list.count = 0;
    for (ZrDeviceInfo *&p : list.devices) {
        // A caller's pointer that is not in the set is cleared but not deleted, and a record
        // listed twice is deleted once.
        if (p && (!callerList || g_handedOut.records.erase(p)))
            delete p;
        p = nullptr;
    }
}

} // namespace

std::uint32_t enumDevices(std::uint32_t mask, ZrDeviceList *list, const GigeEnumerator &gige)
{
    const std::string maskText = std::to_string(mask);
    logOperate(("Enum Devices Start:" + maskText).c_str(), __LINE__, kApiLogUnit);
    if (!list)
        return ZR_E_NULL_LIST;
    std::lock_guard<std::mutex> lock(g_mutex);
    // Released before the search, so a failed or empty search leaves both lists empty instead of
    // stale.
    releaseAll(*list, true);
    releaseAll(g_sdkList, false);
    ZrDeviceList scratch{};
    // Deletes the scratch records on every way out, including the error returns.
    struct Scratch
    {
        ZrDeviceList &list;
        ~Scratch()
        {
            for (ZrDeviceInfo *p : list.devices)
                delete p;
        }
    } owner{scratch};
    if (mask & 1u) {
        const int rc = Fx3::enumerateDevices(&scratch);
        if (rc != 0)
            return std::uint32_t(rc);
    }
    if ((mask & 2u) && gige) {
        const std::uint32_t rc = gige(&scratch);
        if (rc != 0)
            return rc;
    }
    if (scratch.count == 0)
        return ZR_OK;
    for (std::uint32_t i = 0; i < scratch.count; ++i) {
        list->devices[i] = new ZrDeviceInfo(*scratch.devices[i]);
        g_handedOut.records.insert(list->devices[i]);
        g_sdkList.devices[i] = new ZrDeviceInfo(*scratch.devices[i]);
    }
    list->count = scratch.count;
    g_sdkList.count = scratch.count;
    logOperate(("Enum Devices End:" + maskText).c_str(), __LINE__, kApiLogUnit);
    return ZR_OK;
}

bool sameDevice(const ZrDeviceInfo &a, const ZrDeviceInfo &b)
{
    if (a.transport != b.transport)
        return false;
    switch (a.transport) {
    case ZR_TRANSPORT_USB:
        // strnlen bounds the read when a key fills its array without a terminator; comparing
        // lengths first keeps AB from matching ABC.
        return a.productId == b.productId &&
               strnlen(a.serialKey, sizeof a.serialKey) == strnlen(b.serialKey, sizeof b.serialKey) &&
               std::memcmp(a.serialKey, b.serialKey, strnlen(a.serialKey, sizeof a.serialKey)) == 0;
    case ZR_TRANSPORT_GIGE: return a.currentIp == b.currentIp;
    default: return false;
    }
}

int findDevice(const ZrDeviceInfo &info, ZrDeviceInfo *copy)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_sdkList.count == 0)
        return -2;
    for (std::uint32_t i = 0; i < g_sdkList.count && i < ZR_MAX_DEVICES; ++i) {
        const ZrDeviceInfo *r = g_sdkList.devices[i];
        if (r && sameDevice(*r, info)) {
            *copy = *r;
            return int(i);
        }
    }
    return -1;
}

} // namespace Zr
