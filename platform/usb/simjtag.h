#pragma once

// The JTAG bridge of the simulated orvikcam camera with a fake FPGA behind
// it: bridge on/off (0x35), bridge status (0x34), shift (0x31: instruction
// byte, then data) and read (0x32: a leading byte, then the captured bits).
// It answers the identification, the status block, the security results,
// programming mode and the error query, and keeps every data chunk shifted
// in programming mode. Knobs script refusals and failures. The camera's
// update flash answers the same request codes outside the bridge's work.

#include "simusb.h"

#include <cstdint>
#include <vector>

namespace Usb {

class USB_EXPORT SimJtagFpga
{
public:
    struct Shift {
        uint8_t instruction = 0;
        std::vector<uint8_t> data;
    };

    // Knobs.
    void setIdentification(uint32_t id) { m_id = id; }       // default 0x0F8101CF
    // Status block bytes 1 and 7 (byte 7: 0x02 asks for block 6, 0x04 for block 7).
    void setStatusBlock(uint8_t byte1, uint8_t byte7) { m_sb1 = byte1; m_sb7 = byte7; }
    void setSecurityResult(uint8_t a8, uint8_t aa) { m_secA8 = a8; m_secAA = aa; } // default 1, 1
    void refuseProgramming(bool on) { m_refuse = on; }
    // The status before data chunk n (0-based) answers status (0x99, 0x04 or
    // 0x08); the error query then confirms the failure.
    void failChunk(uint32_t n, uint8_t status) { m_failChunk = int64_t(n); m_failStatus = status; }
    // Every status answers this byte (0: none).
    void setBridgeStatus(uint8_t status) { m_always = status; }
    // After n chunks every request of the camera fails (unplug).
    void unplugAfterChunks(uint32_t n) { m_unplugAt = int64_t(n); }
    void setCheckAnswer(uint8_t byte1) { m_check = byte1; }  // instruction 0xBC, default 0

    // State.
    bool bridgeOn() const { return m_on; }
    bool programming() const { return m_programming; }
    const std::vector<std::vector<uint8_t>> &chunks() const { return m_chunks; }
    const std::vector<Shift> &shifts() const { return m_shifts; }
    uint8_t mode() const { return m_mode; }

    // One bridge request; false stalls it. lost: the camera is gone from now on.
    bool control(uint8_t code, bool in, uint16_t index, uint8_t *data, size_t &len, bool &lost);

    // The update flash behind the same requests (simflash.cpp). 0x35's index
    // also selects flash area 0 or 1; an erase (0x33, sector in the index's
    // low byte, 1-byte reply) opens the area's flash until the next 0x35:
    // then 0x31 writes a block at address index (256-byte units; bits only
    // clear, as flash does), 0x32 reads it back and 0x34 answers its busy
    // byte. 0xFE commits the area; 0x29 (value: offset) and 0x28 (value and
    // index: offset) are the firmware byte channel.
    struct FlashWrite {
        uint8_t area = 0;
        uint16_t address = 0;
        size_t length = 0;
    };
    struct FlashErase {
        uint8_t area = 0;
        uint8_t sector = 0;
    };
    // Knobs.
    void setFlashBusyPolls(int n) { m_busyPolls = n; }    // after each write and erase; -1: always busy
    void failFlashWriteOnce(uint32_t n) { m_failWrite = int64_t(n); } // the n-th flash write (0-based) stalls
    void corruptReadBack(bool on) { m_corrupt = on; }     // read-back blocks come with their first byte flipped
    // State.
    const std::vector<FlashWrite> &flashWrites() const { return m_writes; }
    const std::vector<FlashErase> &flashErases() const { return m_erases; }
    const std::vector<uint8_t> &commits() const { return m_commits; } // the area of each
    std::vector<uint8_t> flashArea(uint8_t area) const; // 0xFF where never written
    const std::vector<uint8_t> &byteChannel() const { return m_channel; }
    // The flash's part of a request; handled false leaves it to control().
    bool flashControl(uint8_t code, bool in, uint16_t value, uint16_t index, uint8_t *data, size_t &len,
                      bool &handled);

private:
    uint32_t m_id = 0x0F8101CF;
    uint8_t m_sb1 = 0, m_sb7 = 0, m_secA8 = 1, m_secAA = 1, m_check = 0;
    bool m_refuse = false;
    int64_t m_failChunk = -1;
    uint8_t m_failStatus = 0x04;
    uint8_t m_always = 0;
    int64_t m_unplugAt = -1;

    bool m_on = false;
    bool m_programming = false;
    bool m_chunkFailed = false;
    uint8_t m_mode = 0;
    uint8_t m_last = 0; // instruction of the last shift
    std::vector<std::vector<uint8_t>> m_chunks;
    std::vector<Shift> m_shifts;

    // Update flash.
    uint8_t m_area = 0;
    bool m_flashOpen = false;
    int m_busyPolls = 0, m_busyLeft = 0;
    int64_t m_failWrite = -1;
    bool m_corrupt = false;
    std::vector<uint8_t> m_flash[2];
    std::vector<FlashWrite> m_writes;
    std::vector<FlashErase> m_erases;
    std::vector<uint8_t> m_commits;
    std::vector<uint8_t> m_channel;
    uint32_t m_channelEnd = 0; // offset after the last byte-channel write
};

} // namespace Usb
