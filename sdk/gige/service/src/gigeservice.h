#pragma once

// The service instance: adapter table, one reader per opened adapter, the
// socket table and the port callback table. One per process, published by
// Init (see gigeservice_api.h); Init and UnInit must not overlap other calls.

#include "gigeadapterbinding.h"
#include "gigeadapterreadcontrol.h"
#include "gigeportcallbacks.h"
#include "gigeservice_config.h"
#include "gigesocketslot.h"

#include <array>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace GigeService {

class CGigeService
{
public:
    CGigeService() = default;
    ~CGigeService(); // teardown
    CGigeService(const CGigeService &) = delete;
    CGigeService &operator=(const CGigeService &) = delete;

    // Readers stop, the callback pool joins, then each slot's reader goes
    // before its adapter record closes; sockets and watched ports last.
    void teardown();
    // Datagrams to the port reach the readers (kept until teardown).
    void watchPort(std::uint16_t port);

    std::array<GigeAdapterRecord *, kMaxAdapters> adapters{};
    int adapterCount = 0;
    std::mutex openMutex;
    std::array<std::unique_ptr<CGigeAdapterReadControl>, kMaxAdapters> readers;
    std::vector<GigeAdapterInfo> descriptors; // the opened adapters, in slot order
    GigeSocketTable sockets;
    GigePortCallbacks callbacks;

private:
    std::mutex m_watchMutex;
    std::set<std::uint16_t> m_watched;
};

} // namespace GigeService
