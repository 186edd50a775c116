// Stack files of depth fusion (operation 10 over files), TIFF strips above
// all: the first two bytes of an input give the record's width and height,
// the rest is the file, fused with a PNG copy of a sound slice. Success
// writes the output; any failure code leaves it as it was.

#include "algorithmfuzz.h"
#include "rgbtiff.h"

#include <QFile>
#include <QImage>

#include <algorithm>
#include <vector>

namespace {

int sideOf(uint8_t byte)
{
    return 8 + byte % 64;
}

// The bytes of a w x h RGB TIFF (written in dir): compression, rows a strip, predictor.
QByteArray tiffBytes(const QDir &dir, int w, int h, int compression, int rowsPerStrip, bool predictor)
{
    const QString path = dir.filePath(QStringLiteral("seed.tmp"));
    std::vector<uint8_t> pixels(size_t(w) * h * 3);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t((i * 7 + i / (size_t(w) * 3) * 13) % 251);
    TV_FUZZ_CHECK(writeRgbTiff(path, w, h, pixels.data(), compression, rowsPerStrip, predictor));
    const QByteArray bytes = TvFuzz::readBytes(path);
    QFile::remove(path);
    return bytes;
}

} // namespace

void writeSeeds(const QDir &seeds)
{
    const struct {
        const char *name;
        int w, h, compression, rows;
        bool predictor;
    } files[] = {
        {"lzw1.bin", 21, 13, COMPRESSION_LZW, 1, true},
        {"lzw5.bin", 9, 17, COMPRESSION_LZW, 5, false},
        {"none.bin", 12, 8, COMPRESSION_NONE, 8, false},
        {"deflate.bin", 30, 11, COMPRESSION_ADOBE_DEFLATE, 4, true},
        {"packbits.bin", 8, 9, COMPRESSION_PACKBITS, 2, false},
    };
    for (const auto &f : files) {
        QByteArray input;
        input.append(char(f.w - 8)).append(char(f.h - 8));
        input.append(tiffBytes(seeds, f.w, f.h, f.compression, f.rows, f.predictor));
        TV_FUZZ_CHECK(TvFuzz::writeSeed(seeds, QString::fromLatin1(f.name), input));
    }
}

void fuzzOne(const uint8_t *data, size_t size)
{
    if (size < 2)
        return;
    COrvikAlgorithmDllLite &fusion = fuzzedAlgorithm();
    const int w = sideOf(data[0]), h = sideOf(data[1]);
    const QString path = TvFuzz::writeInput(QStringLiteral("input.tif"), data + 2, size - 2);
    QImage sound(w, h, QImage::Format_RGB888);
    sound.fill(QColor(90, 140, 200));
    const QString soundPath = TvFuzz::folder().filePath(QStringLiteral("sound.png"));
    TV_FUZZ_CHECK(sound.save(soundPath, "PNG"));
    std::vector<unsigned char> out(size_t(w) * h * 3, 7);
    OrvikSignal record;
    record.filePaths = {QFile::encodeName(path).toStdString(), QFile::encodeName(soundPath).toStdString()};
    record.outputs = {out.data()};
    record.outputBytes = {out.size()};
    record.outCount = 1;
    record.height = h;
    record.width = w;
    record.inChannels = record.outChannels = 3;
    record.intParams = {0, data[0] % 2 ? 4 : 0, 1};
    const int result = fusion.OrvikAlogrithmLiteProcess(&record, ORVIK_ALG_DEPTH_FUSION);
    if (result != 1) {
        TV_FUZZ_CHECK(result < 0);
        TV_FUZZ_CHECK(std::all_of(out.begin(), out.end(), [](unsigned char v) { return v == 7; }));
    }
}

TV_FUZZ_TARGET
