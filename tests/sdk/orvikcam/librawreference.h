#pragma once

// LibRaw as the independent reference demosaic of the quality tests.

#include <libraw/libraw.h>

#include <cstdint>
#include <memory>
#include <vector>

// LibRaw's demosaic of an RGGB mosaic (quality 0 linear, 1 VNG, 2 PPG, 3 AHD)
// with no scaling, white balance or gamma: tight 16-bit RGB rows of w x h,
// or empty when LibRaw fails.
inline std::vector<std::uint16_t> librawDemosaic(std::vector<std::uint16_t> mosaic, int w, int h, int quality)
{
    auto raw = std::make_unique<LibRaw>();
    if (raw->open_bayer(reinterpret_cast<unsigned char *>(mosaic.data()), unsigned(mosaic.size() * 2), ushort(w),
                        ushort(h), 0, 0, 0, 0, 0, LIBRAW_OPENBAYER_RGGB, 0, 0, 0)
        != LIBRAW_SUCCESS)
        return {};
    auto &p = raw->imgdata.params;
    p.user_qual = quality;
    p.output_bps = 16;
    p.gamm[0] = p.gamm[1] = 1.0;
    p.no_auto_bright = 1;
    p.use_camera_wb = 0;
    p.use_auto_wb = 0;
    p.output_color = 0;
    p.user_black = 0;
    p.user_sat = 65535;
    for (float &m : p.user_mul)
        m = 1.0f;
    if (raw->unpack() != LIBRAW_SUCCESS || raw->dcraw_process() != LIBRAW_SUCCESS)
        return {};
    int error = 0;
    libraw_processed_image_t *image = raw->dcraw_make_mem_image(&error);
    if (!image)
        return {};
    std::vector<std::uint16_t> rgb;
    if (image->width == w && image->height == h && image->colors == 3 && image->bits == 16) {
        const auto *px = reinterpret_cast<const std::uint16_t *>(image->data);
        rgb.assign(px, px + std::size_t(w) * h * 3);
    }
    LibRaw::dcraw_clear_mem(image);
    return rgb;
}
