#include "torgb24.h"

#include "torgb24_kernels.h"

namespace ORVIK {
namespace GENERAL {
namespace torgb24 {

namespace {

using Loop = void (*)(unsigned char *, const unsigned char *, std::size_t);

struct Forms
{
    const char *name;
    Loop gray8;
    Loop gray16;
    Loop rgba32;
};

Forms chooseForms()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("ssse3"))
        return {"ssse3", ssse3::gray8, ssse3::gray16, ssse3::rgba32};
#endif
    return {"scalar", scalar::gray8, scalar::gray16, scalar::rgba32};
}

const Forms &forms()
{
    static const Forms chosen = chooseForms();
    return chosen;
}

} // namespace

void gray8ToRgb24(unsigned char *dst, const unsigned char *src, std::size_t pixels)
{
    forms().gray8(dst, src, pixels);
}

void gray16ToRgb24(unsigned char *dst, const unsigned char *src, std::size_t pixels)
{
    forms().gray16(dst, src, pixels);
}

void rgba32ToRgb24(unsigned char *dst, const unsigned char *src, std::size_t pixels)
{
    forms().rgba32(dst, src, pixels);
}

const char *chosenForm()
{
    return forms().name;
}

} // namespace torgb24
} // namespace GENERAL
} // namespace ORVIK
