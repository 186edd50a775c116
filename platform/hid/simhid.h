#pragma once

// A simulated ST4 guide adapter (vendor 0x10C4, product 0x82CD): it keeps
// the output reports it receives and, after a guide pulse report
// (03, code, duration low, duration high), answers the state report
// (05, 1) for the pulse's duration on Win::Clock, then (05, 0).

#include "hid.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Hid {

class HID_EXPORT SimSt4Adapter
{
public:
    explicit SimSt4Adapter(std::u16string path = u"\\\\?\\usb#vid_10c4&pid_82cd#7&1a2b3c&0&0000#"
                                                 u"{05476310-0000-0000-0000-000000000000}");

    // Knobs.
    void setOpenFails(bool on);   // the path will not open
    void setInputFails(bool on);  // HidD_GetInputReport fails
    void setLogFile(const std::string &file); // output reports appended as hex lines

    const std::u16string &path() const { return m_path; }
    std::vector<std::vector<uint8_t>> reports() const;
    int opens() const;

    // Called by the layer.
    bool open();
    bool output(const uint8_t *report, uint32_t length);
    bool input(uint8_t *report, uint32_t length);

private:
    mutable std::mutex m_mutex;
    std::u16string m_path;
    bool m_openFails = false, m_inputFails = false;
    std::string m_log;
    int m_opens = 0;
    int64_t m_pulseEndMs = 0;
    std::vector<std::vector<uint8_t>> m_reports;
};

namespace Sim {
HID_EXPORT void plug(std::shared_ptr<SimSt4Adapter> adapter);
HID_EXPORT void unplugAll();
// Times presentInterfaces ran (a test sees whether a connect listed adapters).
HID_EXPORT int listings();
} // namespace Sim

} // namespace Hid
