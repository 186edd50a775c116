#pragma once

// The processor's vector instruction sets, read once with CPUID and shared by
// both camera SDKs. A set counts only where the system also saves its
// registers: AVX2 needs OSXSAVE and XCR0's SSE and AVX state bits.

#include <cstdint>

namespace orvikcam {

struct CpuFeatures {
    std::uint8_t ssse3 = 0; // leaf 1, ECX bit 9
    std::uint8_t sse41 = 0; // leaf 1, ECX bit 19
    std::uint8_t avx2 = 0;  // leaf 7 sub-leaf 0, EBX bit 5
};

// The words the decision reads; leaf 7 counts only when maxLeaf reaches it.
struct CpuidWords {
    std::uint32_t maxLeaf = 0;
    std::uint32_t leaf1Ecx = 0;
    std::uint64_t xcr0 = 0; // read only when OSXSAVE is set
    std::uint32_t leaf7Ebx = 0;
};

CpuFeatures decodeCpuFeatures(const CpuidWords &words);
CpuidWords readCpuidWords();
// The running processor's features, probed on first use.
const CpuFeatures &cpuFeatures();

} // namespace orvikcam
