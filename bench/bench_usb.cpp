// One 256 KiB overlapped bulk-in round trip through the simulated USB layer
// (begin, wait, finish on 0x86) against memcpy of the same bytes.

#include "cyusbdevice.h"
#include "simusb.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Shows what the transfer layer costs on top of moving the data. StreamModel stands in for a
// device whose reads complete with a copy from a ready buffer, so the copy benchmark has the same
// payload. The model is plugged in before the device object is made, and unplugged after it is
// gone.
constexpr size_t kTransferBytes = 256 * 1024;

// Answers every read on 0x86 with one full transfer.
class StreamModel : public Usb::SimModel
{
public:
    StreamModel() : m_frame(kTransferBytes, 0x5A) {}
    Usb::Guid classGuid() const override { return Usb::kCyUsb3ClassGuid; }
    Usb::DeviceDescriptor descriptor() const override
    {
        Usb::DeviceDescriptor d;
        d.idVendor = 0x04B4;
        d.idProduct = 0x00F1;
        d.bcdUSB = 0x0300;
        d.bMaxPacketSize0 = 9;
        return d;
    }
    bool hasUsb3Capability() const override { return true; }
    Usb::Speed speed() const override { return Usb::Speed::Super; }
    std::string name() const override { return "bench"; }
    std::vector<Usb::EndpointInfo> endpoints() const override
    {
        Usb::EndpointInfo in;
        in.address = 0x86;
        return {in};
    }
    Usb::TransferStatus bulkOut(uint8_t, const uint8_t *, size_t) override { return {}; }
    bool bulkIn(uint8_t, uint8_t *data, size_t &len) override
    {
        // On entry len is the room in data, on return the bytes delivered. The clamp keeps the
        // copy inside both buffers; here both are 262144 bytes, so a full transfer results.
        len = std::min(len, m_frame.size());
        std::memcpy(data, m_frame.data(), len);
        return true;
    }

private:
    std::vector<uint8_t> m_frame;
};

void BM_SimulatedBulkIn(benchmark::State &state)
{
    // Set before the model is plugged in and the device is constructed, so that both find
    // simulation switched on.
    setenv("TV_SIMULATED_DEVICES", "1", 1);
    const int id = Usb::Sim::plug(std::make_shared<StreamModel>());
    {
        // The inner block destroys the device before unplug takes its model away.
        Usb::CyUsbDevice device;
        Usb::CyEndPoint *ep = device.endPoint(1);
        std::vector<uint8_t> buffer(kTransferBytes);
        for (auto _ : state) {
            // The context ties the three calls together: it comes from the begin call, is waited
            // on for up to 1000 ms and is handed back to the finish call, in that order, in each
            // pass.
            Usb::OverlapContext *context = ep->beginDataXfer(buffer.data(), long(buffer.size()));
            ep->waitForXfer(context, 1000);
            long len = 0;
            ep->finishDataXfer(buffer.data(), len, context);
            benchmark::DoNotOptimize(buffer.data());
        }
    }
    Usb::Sim::unplug(id);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTransferBytes));
}
BENCHMARK(BM_SimulatedBulkIn);

void BM_Memcpy(benchmark::State &state)
{
    // Both buffers are filled when they are made, so the timed loop does not pay for first use of
    // their memory.
    std::vector<uint8_t> from(kTransferBytes, 0x5A), to(kTransferBytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), kTransferBytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTransferBytes));
}
BENCHMARK(BM_Memcpy);

} // namespace

BENCHMARK_MAIN();
