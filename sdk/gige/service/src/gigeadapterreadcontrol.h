#pragma once

// One bound adapter's reader: the thread ThreadAdapterRead pulls driver
// records (one per read) while the adapter's read event is set, and
// ClassifyPacket files each packet into a FIFO queue per source address (at
// most 16 sources, in order of first arrival; a source keeps its slot until
// the reader goes), bounded by the queue bound (the oldest is dropped), or
// hands it to a registered port's callback instead. The queue operations are
// the exports' per-reader steps: 0 or 6 (12: no collection buffer).
//
// Locks: the table lock guards the number of sources and the bound; each
// source has its own lock; no two are ever held together. Ticks are
// Win::Clock milliseconds.

#include "gigeservice_config.h"
#include "gigeservice_packet.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace GigeService {

struct GigeAdapterRecord;
class GigePortCallbacks;

class CGigeAdapterReadControl
{
public:
    // callbacks: the service's port table, or null (no packet bypasses the queues).
    // slot: the reader's slot in the service's table (-1: none given).
    explicit CGigeAdapterReadControl(GigePortCallbacks *callbacks, int slot = -1);
    ~CGigeAdapterReadControl();
    CGigeAdapterReadControl(const CGigeAdapterReadControl &) = delete;
    CGigeAdapterReadControl &operator=(const CGigeAdapterReadControl &) = delete;

    // 1 started, 0 no thread. The record must stay valid until StopRead returns.
    int StartRead(GigeAdapterRecord *record);
    void StopRead();

    // One driver record of bytesRead bytes, read at tick.
    void ClassifyPacket(const std::uint8_t *record, std::size_t bytesRead, std::uint64_t tick);

    int ReceiveData(std::uint8_t *frame);
    int ReceiveDataByIP(const std::uint8_t *ip, std::uint8_t *frame);
    int ReceiveDataByIPPort(const std::uint8_t *ip, std::uint16_t port, std::uint8_t *frame);
    int ReceiveSpecialDataByIPPort(const std::uint8_t *ip, std::uint16_t port, std::uint8_t *frame, int start,
                                   const std::uint8_t *pattern, int patternLength);
    // data: malloc'ed, freed with std::free (the library's FreeData).
    int GetAllPackSizeByIPPort(const std::uint8_t *ip, std::uint16_t port, std::uint32_t &size, std::uint8_t *&data);
    int RemoveAllPacket(); // the number of sources
    int RemovePacketByIP(const std::uint8_t *ip);
    int RemovePacketByIPPort(const std::uint8_t *ip, std::uint16_t port);
    int GetPacketNumByIP(const std::uint8_t *ip, int &count);
    int SetQueueNumMax(int bound);

    int sourceCount() const;
    int queueBound() const;
    int slotNumber() const { return m_slot; }

    // Stream build: a stream reader holds its adapter record and runs no
    // thread; its source table is a copy of its packet partner's, which
    // writes each new source into it.
    void HoldRecord(GigeAdapterRecord *record) { m_record = record; }
    GigeAdapterRecord *record() const { return m_record; }
    void setStreamPartner(CGigeAdapterReadControl *partner) { m_partner = partner; }
    bool knowsSource(const std::uint8_t *ip) const { return findSource(ip) >= 0; }

private:
    struct Source {
        std::mutex mutex;
        GigePacket *head = nullptr;
        GigePacket *tail = nullptr;
        int count = 0;
    };

    void ThreadAdapterRead();
    // The source's slot, or -1.
    int findSource(const std::uint8_t *ip) const;
    // Under the source's lock.
    static void append(Source &source, std::unique_ptr<GigePacket> packet);
    static void UnlinkPacket(Source &source, GigePacket *packet);
    static void clear(Source &source);
    static void age(Source &source);
    int takeByPort(const std::uint8_t *ip, std::uint16_t port, std::uint8_t *frame, int start,
                   const std::uint8_t *pattern, int patternLength);

    void mirrorSource(int slot, std::uint32_t address, int count);

    GigePortCallbacks *m_callbacks;
    int m_slot;
    CGigeAdapterReadControl *m_partner = nullptr;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    GigeAdapterRecord *m_record = nullptr;
    std::array<std::atomic<std::uint32_t>, kMaxSources> m_addresses{};
    std::array<Source, kMaxSources> m_sources;
    mutable std::mutex m_tableMutex;
    int m_sourceCount = 0;
    int m_bound = kDefaultQueueBound;
};

} // namespace GigeService
