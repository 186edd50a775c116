#include "aecore.h"

#include <stdint.h>

/* C's roundf, exported: it replaces libm's for the whole process, so it must
 * match it bit for bit. Integer operations only, so that no builtin can turn
 * it into a call to itself. Halves round away from zero; the sign of zero, NaN
 * and infinities are kept. */
AE_CORE_EXPORT float roundf(float x)
{
    union {
        float f;
        uint32_t u;
    } v = { x };
    uint32_t bits = v.u;
    const int exponent = (int)((bits >> 23) & 0xffu) - 127;
    if (exponent >= 23) {
        /* Already integral, or infinite / NaN (quieted as by arithmetic). */
        return exponent == 128 ? x + x : x;
    }
    if (exponent < 0) {
        const uint32_t sign = bits & 0x80000000u;
        bits = exponent == -1 ? (sign | 0x3f800000u) : sign;
    } else {
        const uint32_t fraction = 0x007fffffu >> exponent;
        if ((bits & fraction) == 0)
            return x;
        bits += 0x00400000u >> exponent;
        bits &= ~fraction;
    }
    v.u = bits;
    return v.f;
}
