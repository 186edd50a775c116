#pragma once

// Performance-primitives stand-in: the subset of image operations the camera
// SDK calls, with the library's own names, types and status codes.
// Steps are signed byte distances between rows; a negative step walks the
// buffer upwards from the given row. Every function checks its arguments and
// answers a negative status instead of touching memory.

#include <cstdint>

typedef std::uint8_t Ipp8u;
typedef std::uint16_t Ipp16u;
typedef int IppStatus;

enum : IppStatus {
    ippStsNoErr = 0,
    ippStsBadArgErr = -5,
    ippStsSizeErr = -6,
    ippStsNullPtrErr = -8,
    ippStsStepErr = -14,
};

struct IppiSize {
    int width;
    int height;
};

struct IppiRect {
    int x;
    int y;
    int width;
    int height;
};

// Colour of the first two samples of the first two rows, row by row
// (ippiBayerBGGR: row 0 B G, row 1 G R).
enum IppiBayerGrid {
    ippiBayerBGGR = 0,
    ippiBayerRGGB = 1,
    ippiBayerGBRG = 2,
    ippiBayerGRBG = 3,
};

// ippAxsVertical mirrors left-right (about the vertical axis),
// ippAxsHorizontal top-bottom, ippAxsBoth both.
enum IppiAxis {
    ippAxsHorizontal = 0,
    ippAxsVertical = 1,
    ippAxsBoth = 2,
};

// Bilinear Bayer to three components, red first. srcRoi must lie inside
// srcSize; the destination holds srcRoi.width x srcRoi.height pixels.
// interpolation: only 0 (bilinear) is offered.
IppStatus ippiCFAToRGB_8u_C1C3R(const Ipp8u *pSrc, IppiRect srcRoi, IppiSize srcSize, int srcStep,
                                Ipp8u *pDst, int dstStep, IppiBayerGrid grid, int interpolation);
IppStatus ippiCFAToRGB_16u_C1C3R(const Ipp16u *pSrc, IppiRect srcRoi, IppiSize srcSize, int srcStep,
                                 Ipp16u *pDst, int dstStep, IppiBayerGrid grid, int interpolation);

IppStatus ippiMirror_8u_C1IR(Ipp8u *pSrcDst, int srcDstStep, IppiSize roiSize, IppiAxis flip);
IppStatus ippiMirror_8u_C3IR(Ipp8u *pSrcDst, int srcDstStep, IppiSize roiSize, IppiAxis flip);
IppStatus ippiMirror_8u_C4IR(Ipp8u *pSrcDst, int srcDstStep, IppiSize roiSize, IppiAxis flip);
IppStatus ippiMirror_16u_C1IR(Ipp16u *pSrcDst, int srcDstStep, IppiSize roiSize, IppiAxis flip);
IppStatus ippiMirror_16u_C3IR(Ipp16u *pSrcDst, int srcDstStep, IppiSize roiSize, IppiAxis flip);
IppStatus ippiMirror_16u_C4IR(Ipp16u *pSrcDst, int srcDstStep, IppiSize roiSize, IppiAxis flip);

// Three components into the first three of four; the fourth is left as it is.
IppStatus ippiCopy_8u_C3AC4R(const Ipp8u *pSrc, int srcStep, Ipp8u *pDst, int dstStep, IppiSize roiSize);
IppStatus ippiCopy_16u_C3AC4R(const Ipp16u *pSrc, int srcStep, Ipp16u *pDst, int dstStep, IppiSize roiSize);
