/*
 * Reads the CPUID words in one step and decodes them in another that touches no hardware, then
 * keeps the result in a function-local static that concurrent first callers wait on.
 */
#include "cpufeatures.h"

#include <cpuid.h>

namespace orvikcam {

namespace {

constexpr std::uint32_t kOsxsave = 1u << 27;

std::uint64_t readXcr0()
{
    std::uint32_t lo = 0, hi = 0;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (std::uint64_t(hi) << 32) | lo;
}

} // namespace

CpuFeatures decodeCpuFeatures(const CpuidWords &w)
{
    CpuFeatures f;
    if (w.maxLeaf < 1)
        return f;
    f.ssse3 = (w.leaf1Ecx >> 9) & 1;
    f.sse41 = (w.leaf1Ecx >> 19) & 1;
    // With xcr0 = 3 the mask gives 2, not 6, so AVX2 stays 0.
    const bool osSavesYmm = (w.leaf1Ecx & kOsxsave) && (w.xcr0 & 6) == 6;
    if (osSavesYmm && w.maxLeaf >= 7)
        f.avx2 = (w.leaf7Ebx >> 5) & 1;
    return f;
}

CpuidWords readCpuidWords()
{
    CpuidWords w;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    w.maxLeaf = __get_cpuid_max(0, nullptr);
    if (w.maxLeaf >= 1 && __get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
        w.leaf1Ecx = ecx;
        // XGETBV raises an invalid-opcode fault unless the system has set OSXSAVE.
        if (ecx & kOsxsave)
            w.xcr0 = readXcr0();
    }
    if (w.maxLeaf >= 7 && __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx))
        w.leaf7Ebx = ebx;
    return w;
}

const CpuFeatures &cpuFeatures()
{
    static const CpuFeatures features = decodeCpuFeatures(readCpuidWords());
    return features;
}

} // namespace orvikcam
