/*
 * Sends each conversion through a table of function pointers: supportedForms() tests the processor
 * and lists the usable tables, forms() keeps the first one, and the public functions forward to
 * it.
 */
#include "torgb24.h"

#include "torgb24_kernels.h"

namespace ORVIK {
namespace GENERAL {
namespace torgb24 {

std::vector<Forms> supportedForms()
{
    std::vector<Forms> forms;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("ssse3"))
        forms.push_back({"ssse3", ssse3::gray8, ssse3::gray16, ssse3::rgba32});
#endif
    // Added without a test, so the list is never empty and front() in forms() has an element on
    // any processor.
    forms.push_back({"scalar", scalar::gray8, scalar::gray16, scalar::rgba32});
    return forms;
}

namespace {

const Forms &forms()
{
    // A function-local static is initialised once, even when several threads make the first call
    // together.
    static const Forms chosen = supportedForms().front();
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
