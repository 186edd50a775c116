/*
 * Turns JPEG bytes from the camera into a packed RGB24 frame, enlarging the picture on the way if
 * the requested size calls for it.
 */
#include "airlinkstill.h"

#include "kxdata.h"

#include <QImage>


namespace ORVIK {
namespace PLUGIN {

const QSize kAirlinkLargestStill(2592, 1944);
const QSize kAirlinkScaledStill(4608, 3456);

ORVIK::GENERAL::KxData *airlinkStillFrame(const unsigned char *jpeg, int length, const QSize &stillSize)
{
    if (!jpeg || length <= 0)
        return nullptr;
    QImage image = QImage::fromData(jpeg, length, "jpg");
    if (image.isNull())
        return nullptr;
    // Both sides grow by the same factor, 4608/2592 = 3456/1944 = 16/9, so ignoring the aspect
    // ratio distorts nothing.
    if (image.size() == kAirlinkLargestStill && stillSize == kAirlinkScaledStill)
        image = image.scaled(kAirlinkScaledStill, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    // The loop below reads pixels as QRgb, which fits only these 32-bit formats; a greyscale JPEG,
    // for example, is converted first.
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32)
        image = image.convertToFormat(QImage::Format_RGB32);
    // 32-bit pixels straight into the frame's RGB24 rows: one pass.
    auto *still = new ORVIK::GENERAL::KxData(image.width(), image.height(), ORVIK::GENERAL::IMAGE_RGB24);
    // The pointer runs on from row to row without a skip, so the frame's rows must be packed: 2592
    // pixels take 7776 bytes.
    unsigned char *out = still->GetData();
    for (int y = 0; y < image.height(); ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            *out++ = uchar(qRed(row[x]));
            *out++ = uchar(qGreen(row[x]));
            *out++ = uchar(qBlue(row[x]));
        }
    }
    return still;
}

} // namespace PLUGIN
} // namespace ORVIK
