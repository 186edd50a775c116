#pragma once

// The I/O-line channel of the cameras with a digital I/O block: trigger,
// line direction and inversion, timing and counter registers and a UART.
// Settings are scrambled register writes to 0xEC00 + n, readings register
// reads of 0xEA00 + n. The model that mixes it in owns it; the defaults are
// what the models pass (50 ticks per microsecond, extended lines, trigger
// source 5, inverter bits 1).

#include "hresult.h"

#include <cstdint>

namespace orvikcam {

class CUsb;

class CIo
{
public:
    virtual ~CIo() = default;
    // Odd types read into out, even types write value.
    virtual HRESULT IoControl(std::int32_t line, std::uint32_t type, std::int32_t value, std::int32_t *out) = 0;
    virtual void SetTriggerSource(std::int32_t value) = 0;
    virtual std::int32_t IoWriteUart(const std::uint8_t *data, std::uint32_t length) = 0;
    virtual std::int32_t IoReadUart(std::uint8_t *buffer, std::uint32_t length) = 0;
    virtual bool HasIoExtension() = 0;
};

class CIoUsb : public CIo
{
public:
    explicit CIoUsb(CUsb *device, double clock = 50.0, std::uint8_t extendedLines = 1);

    HRESULT IoControl(std::int32_t line, std::uint32_t type, std::int32_t value, std::int32_t *out) override;
    void SetTriggerSource(std::int32_t value) override;
    std::int32_t IoWriteUart(const std::uint8_t *data, std::uint32_t length) override;
    std::int32_t IoReadUart(std::uint8_t *buffer, std::uint32_t length) override;
    bool HasIoExtension() override;

    // Appended operations, in table order.
    virtual HRESULT SetIoReg03(std::int32_t value);
    virtual HRESULT SetSourceAndWrite(std::int32_t value);
    virtual HRESULT WriteSource();
    virtual HRESULT SetIoReg02(std::int32_t value);
    virtual HRESULT SetSourceTime(std::int32_t value);
    virtual HRESULT SetLineDirection(std::int32_t line, std::int32_t value);
    virtual HRESULT SetIoReg07(std::int32_t value);
    virtual HRESULT SetIoReg08(std::int32_t value);
    virtual HRESULT SetIoReg09(std::int32_t value);
    virtual HRESULT SetLineParam0B(std::int32_t line, std::int32_t value);
    virtual HRESULT SetLineParam19(std::int32_t line, std::int32_t value);
    virtual HRESULT SetTimeA(std::int32_t value);
    virtual HRESULT SetTimePair(std::int32_t value);
    virtual HRESULT SetTimeB(std::int32_t value);
    virtual HRESULT SetTimeC(std::int32_t value);
    virtual HRESULT SetLineInverter(std::int32_t line, std::int32_t value);
    virtual HRESULT SetIoReg23(std::int32_t value);
    virtual HRESULT PulseIoReg27();

    // Members, in order.
    CUsb *m_device;
    double m_clock;              // device ticks per time unit
    std::uint8_t m_extendedLines; // lines 2 and 3 switch between input and output
    std::uint8_t m_timeSelect = 0;
    std::uint8_t m_triggerSource = 5; // the software source, as the models start
    std::uint16_t m_selector[2] = {};
    std::uint16_t m_lineParam0B[3] = {};
    std::uint32_t m_timing[4] = {};
    std::uint16_t m_lineParam19[3] = {};
    std::uint8_t m_inverter[3] = {1, 1, 1};
    std::uint16_t m_reg03 = 0;

private:
    // The timing slot the trigger source (and its selector) picks; -1 none.
    int timingSlot() const;
    HRESULT read(std::uint16_t n, std::uint16_t *value);
    HRESULT write(std::uint16_t n, std::uint16_t value);
    HRESULT readTicks(std::uint16_t high, std::int32_t *out);
    HRESULT writeTicks(std::uint16_t high, std::int32_t value);
    std::uint32_t ticks(std::int32_t value) const;
};

} // namespace orvikcam
