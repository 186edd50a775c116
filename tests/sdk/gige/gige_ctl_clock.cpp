// gige-ctl's hold on Win::Clock (shared with the library in one process).
#include "winclock.h"

extern "C" void gigeCtlSetClockScale(double scale)
{
    Win::Clock::setScale(scale);
}
