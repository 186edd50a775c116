#pragma once

// What the Sony CMOS models behind the camera's frame grabber share (all
// but the 1920 x 1200 model): line length in grabber register 0x8000 from a
// speed table, frame length in 0x4000/0x5000, the frame-length rule of
// their exposures, the full-depth flag 0x0200, the streaming gate and the
// camera-side ISP. The model class is this base first and PlUsb<itself>
// second; its constructor hands its pipeline part to attachPipeline.

#include "sonycmos.h"
#include "sonytables.h"

#include <cstdint>
#include <initializer_list>

namespace orvikcam {

class PlBase;

// Frame length and shutter line of an exposure.
struct FrameTiming {
    std::uint32_t frameLength;
    std::uint32_t shutter;
};
// Below base - threshold lines the frame keeps the base and the shutter
// line is base - lines; else the shutter line is margin and the frame
// length lines + margin, all ones where that passes 32 bits.
FrameTiming SonyFrameTiming(std::uint32_t lines, std::uint32_t base, std::uint32_t threshold, std::uint32_t margin);
// trunc(us * clock / lineLength + 0.5); 0 past 32 bits (and for line length
// 0), then at least 1.
std::uint32_t RoundedExposureLines(std::uint32_t microseconds, double clock, std::uint32_t lineLength);
// trunc(log10(percent / 100) * 200): tenths of a dB; 0 below 100 %.
std::uint16_t TenthDbGainCode(std::uint16_t percent);
// 2048 - 204800 / percent, the gain form of the larger sensors; percent
// below 100 counts as 100 (code 0).
std::int32_t Gain2048Code(std::uint16_t percent);
// The rectangle inside width x height with right >= left and bottom >= top.
RoiRect ClampRegion(const RoiRect &region, std::int32_t width, std::int32_t height);

class CSonyGrabberModel : public CSonyCmosModel
{
public:
    CSonyGrabberModel(const SonyCmosConstants &constants, const ModelRecord *record, Implcfg *store,
                      const char16_t *devicePath);

    // 0x0200 = flag, then line length and exposure again.
    void SetBitDepth(bool high) override;

    // Camera-object steps. A failed open is the start's result, nothing
    // written; else the pipeline's first step and the sensor start.
    HRESULT StartCamera(std::uint8_t resolution);
    virtual HRESULT StartSensor() = 0;
    virtual void StopCamera() = 0;
    virtual void SwitchStill(std::uint8_t resolution, bool still) = 0;

    bool fpgaIn(std::uint16_t first, std::uint16_t last) const
    {
        return m_fpgaVersion >= first && m_fpgaVersion <= last;
    }
    // Width and height of a resolution of the model; false for one it lacks.
    bool modelResolutionSize(std::uint8_t resolution, std::uint32_t &width, std::uint32_t &height) const;

protected:
    void attachPipeline(PlBase *pipeline) { m_pipeline = pipeline; }
    std::uint8_t currentResolution() const;
    // The current resolution and its size for a readout-mode change; false
    // above the binned mode (1) or for one the model lacks.
    bool readoutResolution(std::uint8_t &resolution, std::uint32_t &width, std::uint32_t &height) const;
    void setCurrentResolution(std::uint8_t resolution);
    bool fullDepth() const;
    bool usb3() const;
    // Line length of the stored speed level and the current exposure
    // written again (what every mode or window change ends with).
    HRESULT respeed();
    // The line length of level stored and written to 0x8000.
    HRESULT writeLineLength(const SpeedTable &table, std::uint32_t level);
    // Device rows in order; the first failure ends them and is the result.
    HRESULT writeRows(std::initializer_list<DeviceRow> rows);
    // Every row of the table, one write each whatever the others answer;
    // sensorRequests: the sensor's registers (0x26), else device registers.
    void writeEach(const RegTable &table, bool sensorRequests);
    HRESULT writeTable(const RegTable &table) { return WriteRegTable(table.pairs, table.entries); }
    HRESULT writeBridgeTable(const RegTable &table) { return WriteBankRegTable(table.pairs, table.entries); }
    HRESULT writeSensorTable(const RegTable &table) { return WriteReg26Table(table.pairs, table.entries); }
    // "IspEn" from the settings and "IspEnGamma", as the ISP start does.
    void ispEnable();
    // "IspSetBayer" and "IspSetDebayer"; results not kept.
    void ispColourFilter(std::uint16_t bayer, std::uint16_t debayer);
    // After a resolution switch: the current gain again, when a processor exists.
    void resendGain();

    PlBase *m_pipeline = nullptr;
};

} // namespace orvikcam
