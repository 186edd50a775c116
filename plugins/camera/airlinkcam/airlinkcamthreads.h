#pragma once

// The worker threads of a streaming HD Wi-Fi camera: the decode thread pumps
// decoder 100 into the live frame every 15 ms, the microscope-info thread
// asks the accessory every 50 ms. Stop clears the running flag and joins.

#include <QThread>

#include <atomic>

namespace ORVIK {
namespace PLUGIN {

class AirlinkcamPlugin;
struct AirlinkDevice;

class Decode_Thread : public QThread
{
public:
    static constexpr int kPollMs = 15;
    explicit Decode_Thread(AirlinkDevice *record) : m_record(record) {}
    std::atomic<bool> running{true};

protected:
    void run() override;

private:
    AirlinkDevice *m_record;
};

class GetMicroscopeInfoThread : public QThread
{
public:
    static constexpr int kPollMs = 50;
    GetMicroscopeInfoThread(AirlinkcamPlugin *plugin, AirlinkDevice *record) : m_plugin(plugin), m_record(record) {}
    std::atomic<bool> running{true};

protected:
    void run() override;

private:
    AirlinkcamPlugin *m_plugin;
    AirlinkDevice *m_record;
};

} // namespace PLUGIN
} // namespace ORVIK
