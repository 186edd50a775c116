#pragma once

// The option table behind putOption and getOption: one row per plain code.
// A put runs the row's course in this order: log, capability, range (or
// range, capability), unchanged test, refusal while started, action. A get tests the row's
// Get-needs, then the out pointer, then reads.

#include "hresult.h"

#include <cstdint>

namespace orvikcam {

class BaseImpl;

namespace options {

// How the put's log line shows the value ("%s: NAME = <value>").
enum class LogForm : std::uint8_t {
    Int,      // %d
    Unsigned, // %u
    Hex,      // 0x%08x
    Byte,     // %hhu of the low byte
    Pair,     // %hu, %hu of the high and low 16 bits
    Bare,     // the name only
    None,     // no line here
};

using Cap = bool (*)(BaseImpl &c);
using Valid = bool (*)(std::int32_t value);
// The current value for the unchanged test; false when there is none.
using Current = bool (*)(BaseImpl &c, std::int64_t &value);
using Put = HRESULT (*)(BaseImpl &c, std::int32_t value);
using Get = HRESULT (*)(BaseImpl &c, std::int32_t *out);

struct Row {
    std::uint32_t code = 0;
    const char *name = nullptr;
    LogForm log = LogForm::Int;
    std::uint64_t needs = 0; // every bit required, else E_NOTIMPL
    Cap cap = nullptr;       // further capability, else E_NOTIMPL
    bool rangeFirst = false; // the range test before the capability
    bool ranged = false;
    std::int64_t lo = 0, hi = 0; // signed range
    Valid valid = nullptr;       // further range rule
    Current current = nullptr;
    bool boolean = false;       // the unchanged test compares value != 0
    bool onlyStarted = false;   // the unchanged test runs only while started
    bool refuseStarted = false; // E_UNEXPECTED while started
    Put put = nullptr;          // null: refused (E_INVALIDARG)
    std::uint64_t getNeeds = 0;
    Cap getCap = nullptr;
    Get get = nullptr; // null: refused (E_INVALIDARG)
};

// The row of a plain code, null for none.
const Row *findRow(std::uint32_t code);

// The put's log line of a row (when the log is on).
void logPut(const Row &row, std::int32_t value);

} // namespace options
} // namespace orvikcam
