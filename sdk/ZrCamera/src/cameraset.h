/*
 * Defines the common form of a camera: ten pure virtual operations over state kept in public
 * fields. The intermediate class refuses five of them, so a concrete camera built on it still has
 * to supply opening, closing and the three state queries. The device service exports call IsOpened
 * first, then use kind to pick the concrete class.
 */
#pragma once

// The camera sets behind the handles: the abstract ZR_CC_CameraSet and its
// USB (FX3) and GigE kinds. The virtual operations keep their slot order.

#include "ZrCamera.h"

#include <cstdint>
#include <memory>

constexpr std::uint32_t kUnboundTableIndex = 255;

class ZR_CC_CameraSet
{
public:
    explicit ZR_CC_CameraSet(const ZrDeviceInfo &info);
    virtual ~ZR_CC_CameraSet();                                       // slot 0
    // The destructor frees frameInfo, so a copied set would free the same record twice.
    ZR_CC_CameraSet(const ZR_CC_CameraSet &) = delete;
    ZR_CC_CameraSet &operator=(const ZR_CC_CameraSet &) = delete;

    virtual std::uint32_t Open() = 0;                                 // 1
    virtual std::uint32_t Close() = 0;                                // 2
    virtual bool IsOpened() = 0;                                      // 3
    virtual bool IsConnected() = 0;                                   // 4
    virtual bool IsGrabbing() = 0;                                    // 5
    virtual std::uint32_t StartGrab() = 0;                            // 6
    virtual std::uint32_t StopGrab() = 0;                             // 7
    virtual std::uint32_t LoadEepParams() = 0;                        // 8
    virtual std::uint32_t ReadEepParam(std::uint8_t *record) = 0;     // 9
    virtual std::uint32_t SetIntFeature(const char *name, std::int32_t value) = 0; // 10

    // Must agree with the object's real class: the service exports cast by this value and answer
    // ZR_E_BAD_KIND when the cast fails.
    std::uint32_t kind = 0;
    std::uint8_t opened = 0;
    std::uint32_t tableIndex = kUnboundTableIndex;
    std::uint32_t width = 640;
    std::uint32_t height = 480;
    std::uint32_t pixelType = ZR_PIXEL_MONO8;
    std::uint8_t imageCallbackOn = 0;
    std::uint8_t gigeCallbackOn = 0;
    std::uint8_t stateCallbackOn = 0;
    void *imageUser = nullptr;
    void *stateUser = nullptr;
    // Owned by the set, from calloc to free.
    ZrFrameInfo *frameInfo = nullptr; // ZR_FRAME_INFO_BYTES, zeroed
    ZrImageCallback imageCallback = nullptr;
    ZrStateCallback stateCallback = nullptr;
    ZrDeviceInfo deviceInfo;
};

// The stream and the stored parameters of a GigE camera: 65534 until its
// camera set brings them.
class ZrCameraSetWithoutStream : public ZR_CC_CameraSet
{
public:
    using ZR_CC_CameraSet::ZR_CC_CameraSet;
    std::uint32_t StartGrab() override;
    std::uint32_t StopGrab() override;
    std::uint32_t LoadEepParams() override;
    std::uint32_t ReadEepParam(std::uint8_t *record) override;
    std::uint32_t SetIntFeature(const char *name, std::int32_t value) override;
};

