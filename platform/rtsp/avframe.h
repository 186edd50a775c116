#pragma once

#include <cstdint>
#include <memory>

namespace xop {

// One encoded picture handed to the server: H.264 Annex B NAL units with the
// first start code left off, so the buffer begins with a NAL header byte.
struct AVFrame {
    std::shared_ptr<uint8_t> buffer;
    uint32_t size = 0;
    uint8_t type = 0;       // kKeyFrame or kOtherFrame
    uint32_t timestamp = 0; // 90 kHz units
};

constexpr uint8_t kKeyFrame = 1;
constexpr uint8_t kOtherFrame = 2;

} // namespace xop
