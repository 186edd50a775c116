// "JUN-" raw frame files: a frame whose pixels all come from the file, or
// null; the frame never needs more bytes than the file holds.

#include "fuzzkit.h"

#include "kxdata.h"
#include "rawframefile.h"

#include <QtEndian>

#include <memory>

using ORVIK::GENERAL::KxData;

namespace {

// The pixels start right after this many bytes. The seeds are built with it, and the size check in
// fuzzOne adds it to the pixel count.
constexpr int kHeaderBytes = 275;

// Fields that are not set here stay zero. The extra bytes follow the pixels, so a seed can be
// longer than its frame needs.
QByteArray rawFile(char version, int bits, int width, int height, int extra)
{
    QByteArray header(kHeaderBytes, '\0');
    // Five bytes replace five, so the header keeps its length and the offsets below stay right.
    header.replace(0, 5, QByteArray("JUN-") + version);
    qToLittleEndian<qint16>(qint16(bits), header.data() + 9);
    qToLittleEndian<qint32>(width, header.data() + 11);
    qToLittleEndian<qint32>(height, header.data() + 15);
    const int bytesPerPixel = bits == 8 ? 1 : bits == 24 ? 3 : 2;
    // For the 15-bit seed this is 3 * 3 * 2 + 8 = 26 bytes, which makes a file of 301.
    QByteArray pixels(width * height * bytesPerPixel + extra, '\0');
    for (int i = 0; i < pixels.size(); ++i)
        pixels[i] = char(i * 13 + 7);
    return header + pixels;
}

} // namespace

void writeSeeds(const QDir &seeds)
{
    TvFuzz::writeSeed(seeds, QStringLiteral("gray8_A.raw"), rawFile('A', 8, 6, 4, 0));
    TvFuzz::writeSeed(seeds, QStringLiteral("gray16_C.raw"), rawFile('C', 16, 5, 3, 4));
    TvFuzz::writeSeed(seeds, QStringLiteral("gray15_F.raw"), rawFile('F', 15, 3, 3, 8));
    TvFuzz::writeSeed(seeds, QStringLiteral("rgb24_G.raw"), rawFile('G', 24, 4, 2, 0));
}

void fuzzOne(const uint8_t *data, size_t size)
{
    const QString path = TvFuzz::writeInput(QStringLiteral("input.raw"), data, size);
    std::unique_ptr<KxData> frame(ORVIK::GENERAL::readRawFrameFile(path));
    if (frame) {
        TV_FUZZ_CHECK(frame->m_width > 0 && frame->m_height > 0 && frame->m_data);
        // Each factor is widened first, because a product such as 65536 * 65536 does not fit an
        // int.
        const uint64_t bytes = uint64_t(frame->m_width) * uint64_t(frame->m_height)
                               * uint64_t(KxData::BytesPerPixel(frame->m_type));
        // The 6 x 4 gray seed just meets the bound: 24 + 275 = 299, its whole size.
        TV_FUZZ_CHECK(frame->m_len == bytes && bytes + kHeaderBytes <= size);
        // The sum only forces a read of each byte, so that a buffer shorter than m_len shows up
        // under a memory checker.
        unsigned sum = 0;
        for (uint64_t i = 0; i < bytes; ++i)
            sum += frame->m_data[i];
        (void)sum;
    }
    TV_FUZZ_CHECK(TvFuzz::folderFiles() == QStringList{QStringLiteral("input.raw")});
}

TV_FUZZ_TARGET
