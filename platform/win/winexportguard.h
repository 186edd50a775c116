#pragma once

// Runs the body of an exported C function so that no exception leaves the
// library.

#include "hresult.h"

#include <new>

namespace Win {

// Any exception answers failure (the export's own failure value).
template <typename Result, typename Body>
Result guarded(Result failure, Body body) noexcept
{
    try {
        return body();
    } catch (...) {
        return failure;
    }
}

// HRESULT form: every out-parameter is zeroed first, a null one answers
// E_POINTER before the body runs; out of memory gives E_OUTOFMEMORY, any other
// exception E_FAIL.
template <typename Body, typename... Out>
HRESULT guardedHr(Body body, Out *...out) noexcept
{
    const bool allPresent = ((out != nullptr) && ...);
    ((out ? void(*out = Out{}) : void()), ...);
    if (!allPresent)
        return E_POINTER;
    try {
        return body();
    } catch (const std::bad_alloc &) {
        ((*out = Out{}), ...);
        return E_OUTOFMEMORY;
    } catch (...) {
        ((*out = Out{}), ...);
        return E_FAIL;
    }
}

} // namespace Win
