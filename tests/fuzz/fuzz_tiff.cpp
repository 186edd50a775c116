// TIFF reader: any file opens or not; a page reads as a whole frame of its
// claimed size, or as null with a warning; the file is never changed.

#include "fuzzkit.h"

#include "kxdata.h"
#include "tifffile.h"

#include <QImage>

#include <memory>

using ORVIK::GENERAL::KxData;
using ORVIK::GENERAL::TiffFileReader;
using ORVIK::GENERAL::TiffFileWriter;

void writeSeeds(const QDir &seeds)
{
    const struct {
        const char *name;
        ORVIK::GENERAL::image_type type;
        int width;
        int height;
    } pages[] = {
        {"rgb24.tif", ORVIK::GENERAL::IMAGE_RGB24, 9, 5},
        {"gray8.tif", ORVIK::GENERAL::IMAGE_GRAY8, 7, 3},
        {"gray16.tif", ORVIK::GENERAL::IMAGE_GRAY16, 5, 4},
        {"rgba32.tif", ORVIK::GENERAL::IMAGE_RGBA32, 4, 4},
    };
    for (const auto &page : pages) {
        // Nine by five RGB24 pixels make 9 * 5 * 3 = 135 bytes, which the loop fills with a
        // pattern that wraps at 256.
        KxData frame(page.width, page.height, page.type);
        for (uint64_t i = 0; i < frame.m_len; ++i)
            frame.m_data[i] = uint8_t(i * 37 + 11);
        frame.SetGamma(3);
        frame.SetStagePosition(1, -2, 3);
        const QString path = seeds.filePath(QString::fromLatin1(page.name));
        // Each pass has its own writer, destroyed before the next file is begun.
        TiffFileWriter writer(path, 2);
        TV_FUZZ_CHECK(writer.WriteKxData(&frame));
        // A second write through the same writer adds a page, which gives the reader a seed with
        // more than one.
        if (page.type == ORVIK::GENERAL::IMAGE_GRAY16)
            TV_FUZZ_CHECK(writer.WriteKxData(&frame)); // two pages
    }
    // This seed goes through WriteImage instead, with its gamma given as image text.
    QImage image(6, 4, QImage::Format_Grayscale16);
    image.fill(Qt::gray);
    image.setText(QStringLiteral("Gamma"), QStringLiteral("4"));
    TiffFileWriter writer(seeds.filePath(QStringLiteral("image16.tif")), 0);
    TV_FUZZ_CHECK(writer.WriteImage(image));
}

void fuzzOne(const uint8_t *data, size_t size)
{
    const QString path = TvFuzz::writeInput(QStringLiteral("input.tif"), data, size);
    // Taken before the reader opens the file, for the comparison at the end.
    const QByteArray before = TvFuzz::readBytes(path);
    {
        // The scope ends before that comparison, so anything the reader writes while closing is
        // caught too.
        TiffFileReader reader(path);
        // A file that does not open may report zero pages, and the loop is then skipped.
        const int pages = reader.GetPageCount();
        TV_FUZZ_CHECK(pages >= 0);
        reader.GetImageSource();
        // At most pages 0 to 3 are read, which bounds the work when a file claims thousands.
        for (int page = 0; page < pages && page < 4; ++page) {
            // Clears earlier warnings, so that a null page has to bring its own.
            TvFuzz::takeWarnings();
            // The caller owns the returned frame; the pointer frees it on every path, including
            // the continue.
            std::unique_ptr<KxData> frame(reader.ReadKxdata(page));
            if (!frame) {
                TV_FUZZ_CHECK(TvFuzz::takeWarnings() > 0);
                continue;
            }
            TV_FUZZ_CHECK(frame->m_width > 0 && frame->m_height > 0 && frame->m_data);
            // Multiplied in 64 bits, since sizes claimed by a file can overflow an int.
            const uint64_t bytes = uint64_t(frame->m_width) * uint64_t(frame->m_height)
                                   * uint64_t(KxData::BytesPerPixel(frame->m_type));
            // The length must match exactly, while the buffer may be larger.
            TV_FUZZ_CHECK(frame->m_len == bytes && frame->m_capacity >= bytes);
            // Every byte is there (ASan checks the reads).
            unsigned sum = 0;
            for (uint64_t i = 0; i < bytes; ++i)
                sum += frame->m_data[i];
            (void)sum;
        }
        // Both steps run even with no pages. A null result is accepted, and a frame is freed at
        // once.
        std::unique_ptr<KxData>(reader.ReadNext());
        std::unique_ptr<KxData>(reader.ReadPrevious());
    }
    TV_FUZZ_CHECK(TvFuzz::readBytes(path) == before);
    // Reading must not leave any other file beside the input.
    TV_FUZZ_CHECK(TvFuzz::folderFiles() == QStringList{QStringLiteral("input.tif")});
}

TV_FUZZ_TARGET
