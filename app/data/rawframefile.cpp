#include "rawframefile.h"

#include "kxdata.h"

#include <QFile>

#include <memory>
#include <new>

namespace ORVIK {
namespace GENERAL {

namespace {

// Raw frame files: header bytes before the pixels, and the largest pixel
// block accepted (a 16k x 16k RGB frame).
constexpr qint64 kRawHeaderBytes = 275;
constexpr qint64 kRawMaxPixelBytes = qint64(16384) * 16384 * 3;

} // namespace

KxData *readRawFrameFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    const QByteArray header = file.read(kRawHeaderBytes);
    if (header.size() < kRawHeaderBytes || !header.startsWith("JUN-"))
        return nullptr;
    const char letter = header.at(4);
    if (letter < 'A' || letter > 'G')
        return nullptr;
    auto le16 = [&](int at) {
        return int16_t(uint16_t(uchar(header[at])) | uint16_t(uchar(header[at + 1])) << 8);
    };
    auto le32 = [&](int at) {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = v << 8 | uchar(header[at + i]);
        return int32_t(v);
    };
    const int bits = le16(9);
    const int width = le32(11);
    const int height = le32(15);
    GENERAL::image_type type;
    switch (bits) {
    case 8:
        type = GENERAL::IMAGE_GRAY8;
        break;
    case 15:
    case 16:
        type = GENERAL::IMAGE_GRAY16;
        break;
    case 24:
        type = GENERAL::IMAGE_RGB24;
        break;
    default:
        return nullptr;
    }
    if (width <= 0 || height <= 0)
        return nullptr;
    const qint64 skip = (letter >= 'C' && letter <= 'E') ? 4 : letter == 'F' ? 8 : 0;
    // Each side is below 2^31, so the pixel count fits; the byte count is
    // formed only once the count is known to be small.
    const qint64 pixels = qint64(width) * qint64(height);
    if (pixels > kRawMaxPixelBytes / 3)
        return nullptr;
    const qint64 bytes = pixels * KxData::BytesPerPixel(type);
    if (bytes > kRawMaxPixelBytes || kRawHeaderBytes + skip + bytes > file.size())
        return nullptr;
    if (!file.seek(kRawHeaderBytes + skip))
        return nullptr;
    std::unique_ptr<KxData> frame;
    try {
        frame.reset(new KxData(width, height, type));
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
    if (!frame->m_data || frame->m_capacity < uint64_t(bytes)
        || file.read(reinterpret_cast<char *>(frame->GetData()), bytes) != bytes)
        return nullptr;
    return frame.release();
}

} // namespace GENERAL
} // namespace ORVIK
