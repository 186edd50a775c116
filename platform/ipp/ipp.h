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
    ippStsNoMemErr = -9,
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

typedef float Ipp32f;

// Variable-number-of-gradients Bayer to four components, blue first, green,
// red; the fourth component is left as it is. scale: per-channel factors,
// only 1.0 is offered. Signed destination step.
IppStatus ippiCFAToBGRA_VNG_8u_C1C4R(const Ipp8u *pSrc, IppiRect srcRoi, IppiSize srcSize, int srcStep,
                                     const Ipp32f scale[4], Ipp8u *pDst, int dstStep, IppiBayerGrid grid);
IppStatus ippiCFAToBGRA_VNG_16u_C1C4R(const Ipp16u *pSrc, IppiRect srcRoi, IppiSize srcSize, int srcStep,
                                      const Ipp32f scale[4], Ipp16u *pDst, int dstStep, IppiBayerGrid grid);

// Adaptive homogeneity-directed Bayer to three components, red first. pTmp:
// the caller's work buffer of at least tmpStep bytes a row, tmpStep at least
// three components of srcRoi.width. Signed destination step.
IppStatus ippiDemosaicAHD_8u_C1C3R(const Ipp8u *pSrc, IppiRect srcRoi, IppiSize srcSize, int srcStep, Ipp8u *pDst,
                                   int dstStep, IppiBayerGrid grid, Ipp8u *pTmp, int tmpStep);
IppStatus ippiDemosaicAHD_16u_C1C3R(const Ipp16u *pSrc, IppiRect srcRoi, IppiSize srcSize, int srcStep,
                                    Ipp16u *pDst, int dstStep, IppiBayerGrid grid, Ipp16u *pTmp, int tmpStep);

// Gaussian filter. A filter state is prepared for one region size, kernel
// size (odd), data type and channel count (1 or 3); the filter then reads the
// source region with the border rule given at init (only replication is
// offered) and needs a work buffer of the queried size.
typedef float Ipp32f;
typedef unsigned int Ipp32u;

enum IppDataType {
    ipp8u = 1,
    ipp16u = 5,
};

enum IppiBorderType {
    ippBorderConst = 0,
    ippBorderRepl = 1,
};

struct IppFilterGaussianSpec;

IppStatus ippiFilterGaussianGetBufferSize(IppiSize roiSize, Ipp32u kernelSize, IppDataType dataType, int numChannels,
                                          int *pSpecSize, int *pBufferSize);
IppStatus ippiFilterGaussianInit(IppiSize roiSize, Ipp32u kernelSize, Ipp32f sigma, IppiBorderType borderType,
                                 IppDataType dataType, int numChannels, IppFilterGaussianSpec *pSpec, Ipp8u *pBuffer);
IppStatus ippiFilterGaussianBorder_8u_C1R(const Ipp8u *pSrc, int srcStep, Ipp8u *pDst, int dstStep, IppiSize roiSize,
                                          Ipp8u borderValue, IppFilterGaussianSpec *pSpec, Ipp8u *pBuffer);
IppStatus ippiFilterGaussianBorder_8u_C3R(const Ipp8u *pSrc, int srcStep, Ipp8u *pDst, int dstStep, IppiSize roiSize,
                                          const Ipp8u borderValue[3], IppFilterGaussianSpec *pSpec, Ipp8u *pBuffer);
IppStatus ippiFilterGaussianBorder_16u_C1R(const Ipp16u *pSrc, int srcStep, Ipp16u *pDst, int dstStep,
                                           IppiSize roiSize, Ipp16u borderValue, IppFilterGaussianSpec *pSpec,
                                           Ipp8u *pBuffer);
IppStatus ippiFilterGaussianBorder_16u_C3R(const Ipp16u *pSrc, int srcStep, Ipp16u *pDst, int dstStep,
                                           IppiSize roiSize, const Ipp16u borderValue[3], IppFilterGaussianSpec *pSpec,
                                           Ipp8u *pBuffer);

// The first three of four components into three.
IppStatus ippiCopy_8u_AC4C3R(const Ipp8u *pSrc, int srcStep, Ipp8u *pDst, int dstStep, IppiSize roiSize);
IppStatus ippiCopy_16u_AC4C3R(const Ipp16u *pSrc, int srcStep, Ipp16u *pDst, int dstStep, IppiSize roiSize);
