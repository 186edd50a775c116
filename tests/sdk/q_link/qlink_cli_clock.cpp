// qlink-cli's one reach past q_link.h: the platform clock (its speed for
// tests, ticks and sleeps on it).

#include "winapi.h"
#include "winclock.h"

extern "C" void qlinkCliSetClockScale(double scale)
{
    Win::Clock::setScale(scale);
}

extern "C" unsigned qlinkCliTicks(void)
{
    return Win::GetTickCount();
}

extern "C" void qlinkCliSleep(unsigned ms)
{
    Win::Sleep(ms);
}
