// qlua-run's one reach past the C header: the platform clock's speed, so
// that tests can run the driver's time-outs faster than real time.

#include "winclock.h"

extern "C" void qluaRunSetClockScale(double scale)
{
    Win::Clock::setScale(scale);
}
