// Image-file reader of the algorithm library (operation 18): a decoded file
// gives {height, width, channels, type} and that many pixel bytes, which the
// completion frees; any other file gives a failure code with no output and
// no results.

#include "algorithmfuzz.h"

#include <QImage>

namespace {

// Turns the fourth result into a pixel size. A type not listed gives 0, which fails the perPixel
// check in fuzzOne, so a new type from the reader has to be added here.
int bytesPerPixel(int type)
{
    switch (type) {
    case 0: return 1;
    case 2: return 2;
    case 16: return 3;
    case 24: return 4;
    default: return 0;
    }
}

} // namespace

void writeSeeds(const QDir &seeds)
{
    const struct {
        const char *name;
        const char *format;
        QImage::Format pixels;
    } files[] = {
        {"rgb.png", "PNG", QImage::Format_RGB888},
        {"gray16.png", "PNG", QImage::Format_Grayscale16},
        {"rgba.png", "PNG", QImage::Format_RGBA8888},
        {"gray.bmp", "BMP", QImage::Format_Grayscale8},
    };
    for (const auto &file : files) {
        // Seven pixels make a gray row of 7 bytes and an RGB row of 21. Neither is a multiple of
        // four, so the rows in memory, and those of the BMP file, carry padding.
        QImage image(7, 5, file.pixels);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixelColor(x, y, QColor((x * 37) % 256, (y * 51) % 256, 128, 200));
        TV_FUZZ_CHECK(image.save(seeds.filePath(QString::fromLatin1(file.name)), file.format));
    }
}

void fuzzOne(const uint8_t *data, size_t size)
{
    COrvikAlgorithmDllLite &reader = fuzzedAlgorithm();
    const QString path = TvFuzz::writeInput(QStringLiteral("input.img"), data, size);
    OrvikSignal record;
    record.filePaths.push_back(QFile::encodeName(path).toStdString());
    const int result = reader.OrvikAlogrithmLiteProcess(&record, ORVIK_ALG_READ_IMAGE);
    // Only 1 is success. A result of 0 fails as well, since a refusal has to be negative.
    if (result != 1) {
        TV_FUZZ_CHECK(result < 0);
        // An empty list and a null first entry both count as no output.
        TV_FUZZ_CHECK(record.outputs.empty() || record.outputs[0] == nullptr);
        TV_FUZZ_CHECK(record.intResults.empty());
        return;
    }
    // This comes before any indexing: the four results and the first output are used below without
    // another test.
    TV_FUZZ_CHECK(record.intResults.size() == 4 && !record.outputs.empty() && record.outputs[0]);
    const int height = record.intResults[0];
    const int width = record.intResults[1];
    const int perPixel = bytesPerPixel(record.intResults[3]);
    // The signs are tested before the casts to size_t, where a negative size would turn into a
    // huge count.
    TV_FUZZ_CHECK(height > 0 && width > 0 && perPixel > 0);
    // A 7 x 5 image of type 16 gives 5 * 7 * 3 = 105 bytes.
    const size_t bytes = size_t(height) * size_t(width) * size_t(perPixel);
    unsigned sum = 0;
    for (size_t i = 0; i < bytes; ++i)
        sum += record.outputs[0][i];
    (void)sum;
    TV_FUZZ_CHECK(bool(record.completion));
    // Called last, because the pixels summed above are gone once it has run.
    record.completion(ORVIK_ALG_READ_IMAGE);
}

TV_FUZZ_TARGET
