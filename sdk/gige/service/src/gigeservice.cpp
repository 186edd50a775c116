/*
 * Shuts the service down in order of dependence, and passes a port to the driver's watch list
 * once, however often it is asked for.
 */
#include "gigeservice.h"

#include "gigedriver.h"

namespace GigeService {

CGigeService::~CGigeService() { teardown(); }

void CGigeService::teardown()
{
    // Reader threads use the adapter records and feed the callback pool, so they end before either
    // goes.
    for (auto &reader : readers)
        if (reader)
            reader->StopRead();
    callbacks.stop();
    for (std::size_t i = 0; i < readers.size(); ++i) {
        readers[i].reset();
        if (adapters[i]) {
            PacketCloseAdapter(adapters[i]);
            adapters[i] = nullptr;
        }
    }
    adapterCount = 0;
    descriptors.clear();
    sockets.clear();
    std::lock_guard<std::mutex> lock(m_watchMutex);
    for (std::uint16_t port : m_watched)
        Pkt::gigeUnwatchPort(port);
    m_watched.clear();
}

void CGigeService::watchPort(std::uint16_t port)
{
    std::lock_guard<std::mutex> lock(m_watchMutex);
    // insert reports false for a port already in the set.
    if (m_watched.insert(port).second)
        Pkt::gigeWatchPort(port);
}

} // namespace GigeService
