#pragma once

// The camera memory that the settings store keeps its container in (the
// camera object's EEPROM operations implement it for a camera).

#include "hresult.h"

#include <algorithm>
#include <cstdint>
#include <vector>

class ByteStore
{
public:
    virtual ~ByteStore() = default;
    // Bytes read into out at address: length, fewer at the end of the store,
    // or a negative code.
    virtual int read(std::uint32_t address, std::uint8_t *out, std::uint32_t length) = 0;
    virtual HRESULT write(std::uint32_t address, const std::uint8_t *data, std::uint32_t length) = 0;
    // Bytes the store holds.
    virtual std::uint32_t size() const = 0;
};

// A store in process memory, zero-filled; writes past its end are refused.
class MemoryByteStore : public ByteStore
{
public:
    explicit MemoryByteStore(std::uint32_t size)
        : m_bytes(size, 0)
    {
    }

    int read(std::uint32_t address, std::uint8_t *out, std::uint32_t length) override
    {
        if (address > m_bytes.size())
            return -1;
        const std::uint32_t n = std::min<std::uint32_t>(length, std::uint32_t(m_bytes.size()) - address);
        std::copy_n(m_bytes.begin() + address, n, out);
        return int(n);
    }
    HRESULT write(std::uint32_t address, const std::uint8_t *data, std::uint32_t length) override
    {
        if (address > m_bytes.size() || length > m_bytes.size() - address)
            return E_INVALIDARG;
        std::copy_n(data, length, m_bytes.begin() + address);
        ++m_writes;
        return S_OK;
    }
    std::uint32_t size() const override { return std::uint32_t(m_bytes.size()); }

    std::vector<std::uint8_t> &bytes() { return m_bytes; }
    int writes() const { return m_writes; }

private:
    std::vector<std::uint8_t> m_bytes;
    int m_writes = 0;
};
