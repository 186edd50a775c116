#pragma once

// Runs f on the one processor of a PlBase; the caller has checked that
// there is one.

#include "plbase.h"

namespace orvikcam {

template <typename F>
auto onProc(PlBase &b, F f)
{
    return b.proc8 ? f(*b.proc8) : f(*b.proc16);
}

template <typename F>
auto onProc(const PlBase &b, F f)
{
    return b.proc8 ? f(*static_cast<const PlProc8 *>(b.proc8)) : f(*static_cast<const PlProc16 *>(b.proc16));
}

} // namespace orvikcam
