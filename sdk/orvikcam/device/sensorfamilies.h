#pragma once

// The sensor-family bases of the USB camera models: the register forms and
// the cooling, fan, temperature and start-stop behaviour a family shares.
// Tree: CUsb -> CSony -> CSonyCmos, CSonyCcd; CUsb -> CCcd; CUsb -> CCmos -> C2630.

#include "usb_device.h"

#include <cstdint>

namespace orvikcam {

// Sensor temperature descriptor: WriteReg(r1, v1), WriteReg(r2, v2), then
// ReadReg of r3 (low byte) and r4 (high byte).
struct SensorTemperatureRegs {
    std::uint16_t r1, v1, r2, v2, r3, r4;
};

// 0.1 degrees Celsius of a raw sensor reading.
std::int16_t SensorTemperatureFromRaw(std::uint16_t raw);

// Register forms every family may use.
class CSensorBase : public CUsb
{
public:
    using CUsb::CUsb;

    HRESULT ReadSensorTemperature(std::int16_t *temperature, const SensorTemperatureRegs &regs);
    // 20 ms, store the state, write r = state, 100 ms.
    HRESULT WriteStateReg(std::uint8_t state, std::uint16_t reg);
    // 0xFFFFFFFF on any failure; primes the register first while the state is 0.
    std::uint32_t ReadStateReg(std::uint16_t reg);
    HRESULT Write32(std::uint16_t reg, std::uint32_t value);
    // pairs: count u32 entries, {register, value} each; register 0xFFFF waits value ms.
    HRESULT Write32Table(const std::uint32_t *pairs, std::uint32_t count);
    HRESULT Read32(std::uint16_t reg, std::uint32_t *value);
    HRESULT WriteTecPower(std::uint32_t value);
    HRESULT bWrite2630(const std::uint16_t *pairs, std::uint32_t count);
    // The camera's bulk-stop byte; 0 on failure.
    std::uint8_t bIsBulkStop();
    // The frame-memory reset request (0x2A; IN with a status byte to a legacy device).
    HRESULT ResetFrameMemory();
};

class CSony : public CSensorBase
{
public:
    using CSensorBase::CSensorBase;
};

class CSonyCmos : public CSony
{
public:
    using CSony::CSony;
    HRESULT SetFan(std::uint32_t level) override;
    std::int32_t GetTecVoltage() override;
    // Polls the sensor over I2C (0x27, register 0x3010) every 30 ms until it
    // reads 0x39, whatever the status; E_GEN_FAILURE after 2000 ms.
    HRESULT bReadSonyI2C();
};

class CSonyCcd : public CSony
{
public:
    using CSony::CSony;
    HRESULT SetTec(bool on) override;
    HRESULT SetTecTarget(std::int32_t target) override;
    HRESULT SetFan(std::uint32_t level) override;
    std::int32_t GetTecVoltage() override;
    HRESULT GetFpgaVersion(std::uint16_t *version) override;
    // Degrees Celsius; -2732.0 on any failure.
    double ReadCcdTemperature();
    // Polls Read32(reg) every 30 ms until it answers one of accepted (count
    // words); the word in *matched (optional). E_GEN_FAILURE once more than
    // limitMs have passed.
    HRESULT WaitRead32(std::uint16_t reg, const std::uint32_t *accepted, int count, std::uint32_t limitMs,
                       std::uint32_t *matched);
};

class CCcd : public CSensorBase
{
public:
    using CSensorBase::CSensorBase;
    // FPGA register list: request 0x0D in the clear, per pair; 0xFFFF waits.
    HRESULT WriteCcdTable(const std::uint16_t *pairs, std::uint32_t count);
    // CCD signal-processor register in the form the protocol flag selects.
    HRESULT WriteCcdReg(std::uint16_t reg, std::uint32_t value);
    // Old protocol: 8-bit register, 24-bit value in the masked value and index.
    HRESULT WriteCcdRegOld(std::uint16_t reg, std::uint32_t value);
    // New protocol: 12-bit register, 28-bit value in five masked data bytes.
    HRESULT WriteCcdRegNew(std::uint16_t reg, std::uint32_t value);
    std::uint8_t m_fiveByteForm = 0; // the register protocol flag: 1 new, 0 old
};

class CCmos : public CSensorBase
{
public:
    using CSensorBase::CSensorBase;
    virtual std::uint8_t ReadRequestCode();
    virtual std::uint8_t WriteRequestCode();
    HRESULT CmosWriteReg(std::uint16_t reg, std::uint16_t value);
    HRESULT CmosWriteRegTable(const std::uint16_t *pairs, std::uint32_t count);
};

class C2630 : public CCmos
{
public:
    using CCmos::CCmos;
    HRESULT bLegacyInit(std::uint8_t step) override;
    void bLegacyFini() override;
    bool OnGrabPacket(GrabFrame &frame, std::uint32_t index, void *user) override;
    HRESULT Set2630Format(std::uint16_t a, std::uint16_t b);
    HRESULT bCheckSelf() override;
    HRESULT bCheckCRC() override;
    HRESULT SendChallenge(const std::uint8_t *buffer, std::uint32_t length) override;

private:
    void waitBulkStop();
};

} // namespace orvikcam
