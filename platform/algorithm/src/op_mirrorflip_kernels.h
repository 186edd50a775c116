#pragma once

// Kernels of operation 12. The scalar kernels are always built and are the
// reference of the others; a vector kernel may only be called where the CPU
// has its instruction set (mirrorFlipKernelSupported).

#include <cstddef>

namespace ORVIK {
namespace ALGORITHM {

// Reverses bytes bytes at data in place.
void reverseBytesScalar(unsigned char *data, size_t bytes);
void reverseBytesSsse3(unsigned char *data, size_t bytes);
void reverseBytesAvx2(unsigned char *data, size_t bytes);

// Reverses the order of pixels pixels of channels bytes at data in place,
// keeping the byte order inside each pixel; channels is 1 to 16.
void reversePixelsScalar(unsigned char *data, size_t pixels, size_t channels);

enum class MirrorFlipKernel { Scalar, Ssse3, Avx2 };

inline bool mirrorFlipKernelSupported(MirrorFlipKernel kernel)
{
    switch (kernel) {
    case MirrorFlipKernel::Avx2:
        return __builtin_cpu_supports("avx2");
    case MirrorFlipKernel::Ssse3:
        return __builtin_cpu_supports("ssse3");
    case MirrorFlipKernel::Scalar:
        break;
    }
    return true;
}

} // namespace ALGORITHM
} // namespace ORVIK
