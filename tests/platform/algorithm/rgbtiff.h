#pragma once

// Writes 8-bit RGB pixels (rows of 3 bytes a pixel, no padding) as a TIFF
// with the compression, rows a strip and horizontal predictor given; false
// when a write fails.

#include <QFile>
#include <QString>

#include <tiffio.h>

#include <cstdint>
#include <vector>

inline bool writeRgbTiff(const QString &path, int width, int height, const unsigned char *rgb, int compression,
                         int rowsPerStrip, bool predictor)
{
    TIFF *tiff = TIFFOpen(QFile::encodeName(path).constData(), "w");
    if (!tiff)
        return false;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(height));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, uint32_t(rowsPerStrip));
    if (predictor)
        TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    bool ok = true;
    for (int y = 0; y < height && ok; ++y) {
        // libtiff may encode the row in place (the predictor), so a copy.
        const unsigned char *from = rgb + size_t(width) * 3 * size_t(y);
        std::vector<unsigned char> row(from, from + size_t(width) * 3);
        ok = TIFFWriteScanline(tiff, row.data(), uint32_t(y), 0) == 1;
    }
    TIFFClose(tiff);
    return ok;
}
