#pragma once

// Fault knob of the stand-in, for tests of the callers' fallbacks.

#include "ipp.h"

// While non-zero, every function of the stand-in returns this status without
// doing anything. Process-wide; 0 (the default) turns it off.
void tvIppSetForcedStatus(IppStatus status);
IppStatus tvIppForcedStatus();

// Makes the Gaussian filter's buffer-size query or its initialisation answer
// ippStsBadArgErr. Process-wide.
enum TvIppGaussianFault {
    tvIppGaussianNoFault = 0,
    tvIppGaussianFailQuery = 1,
    tvIppGaussianFailInit = 2,
};
void tvIppSetGaussianFault(TvIppGaussianFault fault);
