/*
 * Runs the image reading and the RGB48 to RGB24 conversion of the algorithm object and compares
 * results byte by byte. Every operation goes through one call that takes a record and an id: the
 * test fills the record, and the call answers with a status and writes results back into it.
 * Pixels of a read image belong to the record's completion, so they must be compared before it is
 * called; a conversion writes into the caller's buffer instead. One object, made in initTestCase,
 * serves all tests, and further tables feed unreadable files and records with a single fault.
 */
#include "algorithmlibrary.h"
#include "algorithmresult.h"
#include "orvikalgorithm.h"
#include "fixtures.h"
#include "testkit.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <climits>
#include <cstring>
#include <memory>
#include <vector>

using ORVIK::GENERAL::AlgorithmLibrary;
namespace Alg = ORVIK::ALGORITHM;

// QFETCH and addColumn pass values through QVariant, which needs these types declared; the macro
// has to stand outside any namespace.
Q_DECLARE_METATYPE(std::vector<uint16_t>)
Q_DECLARE_METATYPE(std::vector<uint8_t>)

namespace {

using TvTest::bytes;
using TvTest::le16;

// 3 x 2 images (odd width, so padded QImage rows differ from tight ones).
QImage gray8Image()
{
    // QImage pads rows to a multiple of 4 bytes, so a 3-byte row occupies 4. Copying all 6 values
    // at once would put the fourth into the padding; hence one copy a row.
    QImage image(3, 2, QImage::Format_Grayscale8);
    const uchar values[6] = {0, 17, 128, 200, 254, 255};
    for (int y = 0; y < 2; ++y)
        std::memcpy(image.scanLine(y), values + 3 * y, 3);
    return image;
}

QImage gray16Image()
{
    // Samples are stored in the byte order of the machine; a row holds 6 bytes of data and is
    // padded to 8.
    QImage image(3, 2, QImage::Format_Grayscale16);
    const uint16_t values[6] = {0, 1, 0x1234, 0x8000, 0xfffe, 0xffff};
    for (int y = 0; y < 2; ++y)
        std::memcpy(image.scanLine(y), values + 3 * y, 6);
    return image;
}

QImage colourImage(QImage::Format format, bool alpha)
{
    QImage image(3, 2, format);
    const QColor colours[6] = {QColor(255, 0, 0, 255),   QColor(0, 255, 0, 128),
                               QColor(0, 0, 255, 0),     QColor(10, 20, 30, 40),
                               QColor(200, 100, 50, 25), QColor(1, 2, 3, 254)};
    // Index i runs row by row: i = 4 is column 1 of row 1. Without alpha the colours are made
    // opaque, so the same list serves formats that have no alpha channel.
    for (int i = 0; i < 6; ++i) {
        QColor c = colours[i];
        if (!alpha)
            c.setAlpha(255);
        image.setPixelColor(i % 3, i / 3, c);
    }
    return image;
}

QImage rgb16Image()
{
    QImage image(3, 2, QImage::Format_RGBX64);
    // Values chosen around the rounding of v / 257: 0x7f00 gives 126.5 and goes up to 127, 383
    // gives 1.49 and goes down to 1. 1000 and 2000 become 4 and 8, where taking the high byte
    // would give 3 and 7.
    const uint16_t values[6][3] = {{0, 0, 0},           {65535, 65535, 65535}, {257, 514, 771},
                                   {0x80ff, 0x7f00, 1}, {32896, 128, 383},     {65279, 1000, 2000}};
    for (int i = 0; i < 6; ++i) {
        image.setPixelColor(i % 3, i / 3,
                            QColor::fromRgba64(values[i][0], values[i][1], values[i][2]));
    }
    return image;
}

// One broken field of an otherwise valid record.
enum Fault {
    // The table carries these as int, and rejectsBadArguments casts them back to apply the fault.
    None, NullRecord, ZeroHeight, ZeroWidth, NegativeWidth, Overflow, NoInputs, NullInput,
    NoOutputs, NullOutput, InCountAboveList, NegativeOutCount, InChannels1, InChannels0,
    OutChannels4, NoParams, Method3, MethodNegative
};

QImage rgba16Image()
{
    QImage image(3, 2, QImage::Format_RGBA64);
    // Alpha follows the same scaling: 1028 / 257 = 4 and 32896 / 257 = 128. The fifth pixel has
    // alpha 0 but keeps its colour, since this format is not premultiplied.
    const uint16_t values[6][4] = {{0, 0, 0, 0},         {65535, 65535, 65535, 65535},
                                   {257, 514, 771, 1028}, {0x80ff, 0x7f00, 1, 32896},
                                   {32896, 128, 383, 0},  {65279, 1000, 2000, 65535}};
    for (int i = 0; i < 6; ++i) {
        image.setPixelColor(i % 3, i / 3, QColor::fromRgba64(values[i][0], values[i][1],
                                                             values[i][2], values[i][3]));
    }
    return image;
}

// The CRC that ends every PNG chunk, one bit at a time: it starts with all bits set and is
// inverted at the end.
quint32 crc32(const QByteArray &data)
{
    quint32 crc = 0xffffffffu;
    for (const char byte : data) {
        // The cast keeps bytes from 0x80 up from being sign-extended, which would flip the upper
        // 24 bits as well.
        crc ^= uchar(byte);
        // 0 - (crc & 1) is all ones when the low bit is set and 0 otherwise, so the polynomial is
        // applied only for a set bit.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray bigEndian32(quint32 v)
{
    return bytes({int(v >> 24), int((v >> 16) & 0xff), int((v >> 8) & 0xff), int(v & 0xff)});
}

QByteArray pngChunk(const char *type, const QByteArray &data)
{
    // The CRC covers the type and the data, whereas the length counts the data alone: IEND has
    // length 0 but still a CRC over its four letters.
    const QByteArray body = QByteArray(type, 4) + data;
    return bigEndian32(quint32(data.size())) + body + bigEndian32(crc32(body));
}

// An 8-bit gray-with-alpha PNG (Qt cannot write one): rows of (gray, alpha).
QByteArray grayAlphaPng(int width, int height, const QByteArray &rows)
{
    // Each row is preceded by its filter byte, so 3 x 2 pixels of 2 bytes give 2 * (1 + 6) = 14
    // bytes.
    QByteArray raw;
    for (int y = 0; y < height; ++y)
        raw += char(0) + rows.mid(y * width * 2, width * 2); // filter type 0 per row
    // After the size come bit depth 8 and colour type 4 (gray with alpha), then compression,
    // filter and interlace, all 0.
    const QByteArray header = bigEndian32(quint32(width)) + bigEndian32(quint32(height))
        + bytes({8, 4, 0, 0, 0});
    // qCompress puts a 4-byte length before the zlib stream; PNG wants the bare stream, so mid(4)
    // drops it.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header)
        + pngChunk("IDAT", qCompress(raw).mid(4)) + pngChunk("IEND", QByteArray());
}

} // namespace

class TestAlgorithmOperations : public QObject
{
    Q_OBJECT

private:
    // Created once in initTestCase; state left behind by one operation would therefore show in
    // later tests.
    std::unique_ptr<COrvikAlgorithmDllLite> m_algorithm;
    // Holds the files of all tests until the test object is destroyed, so names must differ where
    // contents do.
    QTemporaryDir m_files;

    // QImage picks the file format from the extension of the name. An empty result means the file
    // could not be written.
    QString writeImage(const QString &name, const QImage &image)
    {
        const QString path = m_files.filePath(name);
        if (!image.save(path))
            return QString();
        return path;
    }
    // Returns an empty path on failure. In rejectsUnreadableFile that means a record without a
    // path, which is answered with kBadArguments, so a failed write makes the row fail instead of
    // passing unnoticed.
    QString writeFile(const QString &name, const QByteArray &content)
    {
        const QString path = m_files.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return QString();
        return path;
    }
    // Replaces only the path list. Outputs, results and completion of an earlier call stay in the
    // record, which the tests on reuse and stale values rely on.
    int readImage(OrvikSignal &record, const QString &path)
    {
        record.filePaths = {QFile::encodeName(path).toStdString()};
        return m_algorithm->OrvikAlogrithmLiteProcess(&record, ORVIK_ALG_READ_IMAGE);
    }

private slots:
    // A failure here makes QtTest skip all test functions, so they can use m_algorithm without
    // checking it.
    void initTestCase()
    {
        QVERIFY(m_files.isValid());
        AlgorithmLibrary::setFolder(TvTest::binDir());
        m_algorithm = AlgorithmLibrary::create();
        QVERIFY(m_algorithm);
    }

    // The type column goes with depth and channels: 0 for 8-bit gray, 2 for 16-bit gray, 16 for
    // three and 24 for four 8-bit channels. Pixels are expected as tight rows, without the padding
    // QImage has.
    void readsImageFile_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QImage>("image");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("channels");
        QTest::addColumn<QByteArray>("pixels");

        QTest::newRow("png gray8") << "gray8.png" << gray8Image() << 0 << 1
                                   << bytes({0, 17, 128, 200, 254, 255});
        // Gray keeps its 16 bits, unlike 16-bit colour further down. The bytes are little-endian:
        // 0x1234 is stored as 34 12.
        QTest::newRow("png gray16") << "gray16.png" << gray16Image() << 2 << 1
                                    << le16({0, 1, 0x1234, 0x8000, 0xfffe, 0xffff});
        // Blue comes first: the red pixel (255, 0, 0) is expected as 0, 0, 255. The BMP row shares
        // these bytes, since the file format must not change the result.
        const QByteArray bgr = bytes({0, 0, 255, 0, 255, 0, 255, 0, 0,
                                      30, 20, 10, 50, 100, 200, 3, 2, 1});
        QTest::newRow("png rgb") << "rgb.png" << colourImage(QImage::Format_RGB888, false) << 16
                                 << 3 << bgr;
        QTest::newRow("bmp rgb") << "rgb.bmp" << colourImage(QImage::Format_RGB32, false) << 16
                                 << 3 << bgr;
        // Colour is not multiplied by alpha: the fully transparent blue pixel is expected as 255,
        // 0, 0, 0.
        QTest::newRow("png rgba") << "rgba.png" << colourImage(QImage::Format_RGBA8888, true) << 24
                                  << 4
                                  << bytes({0, 0, 255, 255, 0, 255, 0, 128, 255, 0, 0, 0,
                                            30, 20, 10, 40, 50, 100, 200, 25, 3, 2, 1, 254});
        // 16-bit colour is scaled to 8-bit BGR: v / 257, rounded.
        QTest::newRow("png rgb16") << "rgb16.png" << rgb16Image() << 16 << 3
                                   << bytes({0, 0, 0, 255, 255, 255, 3, 2, 1,
                                             0, 127, 128, 1, 0, 128, 8, 4, 254});
        QTest::newRow("png rgba16") << "rgba16.png" << rgba16Image() << 24 << 4
                                    << bytes({0, 0, 0, 0, 255, 255, 255, 255, 3, 2, 1, 4,
                                              0, 127, 128, 128, 1, 0, 128, 0, 8, 4, 254, 255});
        // The name has letters outside ASCII and a space, to show that the path survives
        // encodeName and the file opening behind it.
        QTest::newRow("local 8-bit name") << QString::fromUtf8("grau_ä ö.png") << gray8Image() << 0
                                          << 1 << bytes({0, 17, 128, 200, 254, 255});
    }
    void readsImageFile()
    {
        QFETCH(QString, fileName);
        QFETCH(QImage, image);
        QFETCH(int, type);
        QFETCH(int, channels);
        QFETCH(QByteArray, pixels);
        const QString path = writeImage(fileName, image);
        QVERIFY(!path.isEmpty());

        OrvikSignal record;
        QCOMPARE(readImage(record, path), int(Alg::kSuccess));
        QCOMPARE(record.intResults.size(), size_t(4));
        // Results come as height, width, channels, type, so the 3 x 2 image gives 2 first and then
        // 3.
        QCOMPARE(record.intResults[0], 2);
        QCOMPARE(record.intResults[1], 3);
        QCOMPARE(record.intResults[2], channels);
        QCOMPARE(record.intResults[3], type);
        QCOMPARE(record.outputs.size(), size_t(1));
        QVERIFY(record.outputs[0]);
        // The record gives no byte count, so the expected size decides how much is read: 2 * 3 * 3
        // = 18 bytes for RGB. The copy has to be made before completion frees the pixels.
        const QByteArray got(reinterpret_cast<const char *>(record.outputs[0]), pixels.size());
        QCOMPARE(got.toHex(' '), pixels.toHex(' '));
        QVERIFY(record.completion);
        record.completion(ORVIK_ALG_READ_IMAGE);
        // A second call must do nothing, as the pixels are already freed.
        record.completion(ORVIK_ALG_READ_IMAGE);
    }

    // Gray is repeated in blue, green and red and alpha follows: the pair (17, 0) becomes 17, 17,
    // 17, 0, so two channels in the file are reported as four.
    void readsGrayAlphaAsBgra()
    {
        const QString path = writeFile(
            "gray-alpha.png", grayAlphaPng(3, 2, bytes({0, 255, 17, 0, 128, 1, 200, 2, 254, 3, 255, 4})));
        QVERIFY(!path.isEmpty());
        OrvikSignal record;
        QCOMPARE(readImage(record, path), int(Alg::kSuccess));
        QCOMPARE(record.intResults, (std::vector<int>{2, 3, 4, 24}));
        const QByteArray expected = bytes({0, 0, 0, 255, 17, 17, 17, 0, 128, 128, 128, 1,
                                           200, 200, 200, 2, 254, 254, 254, 3, 255, 255, 255, 4});
        const QByteArray got(reinterpret_cast<const char *>(record.outputs[0]), expected.size());
        QCOMPARE(got.toHex(' '), expected.toHex(' '));
        record.completion(ORVIK_ALG_READ_IMAGE);
    }

    void rejectsUnreadableFile_data()
    {
        QTest::addColumn<QString>("path"); // empty: no path in the record
        QTest::addColumn<int>("expected");

        // Encodes a picture in memory; the truncated row writes only its first half, so the file
        // begins as a proper PNG and then breaks off.
        const QByteArray png = [] {
            QByteArray data;
            QBuffer buffer(&data);
            buffer.open(QIODevice::WriteOnly);
            colourImage(QImage::Format_RGB888, false).scaled(64, 64).save(&buffer, "PNG");
            return data;
        }();
        QTest::newRow("missing") << m_files.filePath("missing.png") << int(Alg::kUnreadableInput);
        QTest::newRow("folder") << m_files.path() << int(Alg::kUnreadableInput);
        QTest::newRow("not an image")
            << writeFile("text.png", "this is not an image\n") << int(Alg::kUnreadableInput);
        QTest::newRow("empty file") << writeFile("empty.bmp", QByteArray()) << int(Alg::kUnreadableInput);
        QTest::newRow("truncated png")
            << writeFile("truncated.png", png.left(png.size() / 2)) << int(Alg::kUnreadableInput);
        // A BMP header claiming 100000 x 100000 pixels, beyond the decoder's bound.
        QByteArray huge("BM", 2);
        // These six numbers are file size, reserved, pixel offset, info header size, width and
        // height. At 3 bytes a pixel the claimed image would need 30 GB.
        for (quint32 v : {quint32(70), 0u, 54u, 40u, 100000u, 100000u})
            huge.append(reinterpret_cast<const char *>(&v), 4);
        // One plane and 24 bits a pixel; the length is given because the literal contains zero
        // bytes.
        huge.append("\x01\x00\x18\x00", 4);
        // 24 of these bytes complete the 40-byte info header and 16 stand for pixels. The file has
        // 2 + 24 + 4 + 40 = 70 bytes, as its header says.
        huge.append(QByteArray(40, '\0'));
        QTest::newRow("huge claimed size")
            << writeFile("huge.bmp", huge) << int(Alg::kUnreadableInput);
        // Formats the program does not read never reach a decoder: one that
        // sizes its buffer from the header ran out of memory on this file.
        QTest::newRow("unserved signature")
            << writeFile("fuzzed.png",
                         QByteArray::fromBase64("iVBOZw0KGgoAAAANSUhEUgAAAAcAAAAFEAAAAAD8YXVHAAAACXBIWXMAAA9hAAAPYQGoP6dpAACJ"
                                                "IElEQVQImWMUEeHh4eVNSFlzAAAPYQAAD2EBqD+naQAAABhJREFUCJljZGBoUGVgQEMsDMYMmIBy"
                                                "UQD9////uXMCPAroSG5ESUNNSUVORE9CYNLqBAAAYQAAAAAAYII="))
            << int(Alg::kUnreadableInput);
        QTest::newRow("DICOM preamble")
            << writeFile("scan.dcm", QByteArray(128, '\0') + "DICM" + QByteArray(64, '\x7f'))
            << int(Alg::kUnreadableInput);
        // A record without any path is a mistake of the caller, not a bad file, and so has its own
        // status.
        QTest::newRow("no path") << QString() << int(Alg::kBadArguments);
    }
    void rejectsUnreadableFile()
    {
        QFETCH(QString, path);
        QFETCH(int, expected);
        OrvikSignal record;
        record.outputs = {reinterpret_cast<unsigned char *>(&record)}; // stale pointer
        // Old results are planted together with the old pointer: a failed read must leave one null
        // output and no results, so that a caller cannot take leftovers for an image. Completion
        // must still be callable.
        record.intResults = {9, 9, 9, 9};
        const int result = path.isEmpty()
            ? m_algorithm->OrvikAlogrithmLiteProcess(&record, ORVIK_ALG_READ_IMAGE)
            : readImage(record, path);
        QCOMPARE(result, expected);
        QCOMPARE(record.outputs.size(), size_t(1));
        QVERIFY(!record.outputs[0]);
        QVERIFY(record.intResults.empty());
        QVERIFY(record.completion);
        record.completion(ORVIK_ALG_READ_IMAGE);
    }

    void badPathStrings_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("empty") << QByteArray();
        // The length 11 keeps the zero byte in the string. A C function would stop there and see
        // "/tmp", a different path from the one given.
        QTest::newRow("embedded nul") << QByteArray("/tmp\0/x.png", 11);
    }
    void badPathStrings()
    {
        QFETCH(QByteArray, path);
        OrvikSignal record;
        record.filePaths = {path.toStdString()};
        QCOMPARE(m_algorithm->OrvikAlogrithmLiteProcess(&record, ORVIK_ALG_READ_IMAGE),
                 int(Alg::kBadArguments));
    }

    void imageBufferLifetime()
    {
        // Under the address sanitizer each road must free the pixels exactly once.
        const QString path = writeImage("lifetime.png", colourImage(QImage::Format_RGB888, false));
        QVERIFY(!path.isEmpty());

        {   // record destroyed without the completion call
            OrvikSignal record;
            QCOMPARE(readImage(record, path), 1);
        }
        {   // a second call on the record frees the first call's pixels
            OrvikSignal record;
            QCOMPARE(readImage(record, path), 1);
            QCOMPARE(readImage(record, path), 1);
            // The first pixel is red, so its blue byte is 0 and its red byte 255; reading them
            // shows that the second call's pixels are alive after the first ones were freed.
            QCOMPARE(record.outputs[0][0], uchar(0));
            QCOMPARE(record.outputs[0][2], uchar(255));
            record.completion(ORVIK_ALG_READ_IMAGE);
        }
        {   // a copy of the completion frees them for every copy
            OrvikSignal record;
            QCOMPARE(readImage(record, path), 1);
            // Copies of a std::function must share the knowledge that the pixels are gone, or the
            // second call would free them again.
            const std::function<void(int)> copy = record.completion;
            copy(ORVIK_ALG_READ_IMAGE);
            record.completion(ORVIK_ALG_READ_IMAGE);
        }
        {   // an operation that allocates nothing leaves a callable no-op
            OrvikSignal record;
            QCOMPARE(readImage(record, path), 1);
            uint16_t in[3] = {0x100, 0x200, 0x300};
            unsigned char out[3] = {};
            record.inputs = {reinterpret_cast<unsigned char *>(in)};
            // This is an array on the stack, so the completion left by the conversion must not try
            // to free it.
            record.outputs = {out};
            record.height = record.width = 1;
            record.inChannels = 3;
            record.intParams = {0, 0};
            QCOMPARE(m_algorithm->OrvikAlogrithmLiteProcess(&record, ORVIK_ALG_RGB48_TO_RGB24), 1);
            QVERIFY(record.completion);
            record.completion(ORVIK_ALG_RGB48_TO_RGB24);
            QCOMPARE(out[2], uchar(3));
        }
    }

    // Method 0 takes the high byte, 1 stretches the range from the smallest to the largest sample
    // over 0..255, and 2 shifts right so that the significant bits of the largest sample fit into
    // 8.
    void convertsRgb48_data()
    {
        QTest::addColumn<int>("method");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("width");
        QTest::addColumn<std::vector<uint16_t>>("samples");
        QTest::addColumn<std::vector<uint8_t>>("expected");

        const std::vector<uint16_t> twelveBit = {0,      0x0100, 0x0FFF, 0x0800, 0x00FF, 0x0234,
                                                 0x0001, 0x0ABC, 0x0FFE, 0x0010, 0x0F00, 0x0123};
        QTest::newRow("high byte") << 0 << 2 << 2 << twelveBit
                                   << std::vector<uint8_t>{0, 1, 15, 8, 0, 2, 0, 10, 15, 0, 15, 1};
        // Smallest 0, largest 4095: 0x0F00 gives 3840 * 255 / 4095 = 239.1, so 239. Method 2 below
        // gives 0x0F00 >> 4 = 240, which tells the two apart.
        QTest::newRow("stretch") << 1 << 2 << 2 << twelveBit
                                 << std::vector<uint8_t>{0,  16, 255, 128, 16,  35,
                                                         0, 171, 255,   1, 239, 18};
        QTest::newRow("significant bits, 12-bit")
            << 2 << 2 << 2 << twelveBit
            << std::vector<uint8_t>{0, 16, 255, 128, 15, 35, 0, 171, 255, 1, 240, 18};
        // The same four pixels as 4 x 1 and then 1 x 4: with tight rows only the number of pixels
        // matters, so the bytes stay equal.
        QTest::newRow("significant bits, sizes swapped")
            << 2 << 4 << 1 << twelveBit
            << std::vector<uint8_t>{0, 16, 255, 128, 15, 35, 0, 171, 255, 1, 240, 18};
        QTest::newRow("significant bits, one row")
            << 2 << 1 << 4 << twelveBit
            << std::vector<uint8_t>{0, 16, 255, 128, 15, 35, 0, 171, 255, 1, 240, 18};
        // The largest sample, 255, already fits into 8 bits, so nothing is shifted. In the next
        // row 0xffff needs 16 bits and the shift is 8.
        QTest::newRow("significant bits, 8-bit data")
            << 2 << 1 << 2 << std::vector<uint16_t>{0, 1, 2, 100, 254, 255}
            << std::vector<uint8_t>{0, 1, 2, 100, 254, 255};
        QTest::newRow("significant bits, 16-bit data")
            << 2 << 1 << 2 << std::vector<uint16_t>{0, 0x00ff, 0x0100, 0x8000, 0xfeff, 0xffff}
            << std::vector<uint8_t>{0, 0, 1, 128, 254, 255};
        QTest::newRow("significant bits, black page")
            << 2 << 1 << 1 << std::vector<uint16_t>{0, 0, 0} << std::vector<uint8_t>{0, 0, 0};
        // The smallest sample, 0x0100, is subtracted first: 0x0180 gives 128 * 255 / 65279, just
        // above 0.5, and is rounded up to 1.
        QTest::newRow("stretch, offset range")
            << 1 << 1 << 2 << std::vector<uint16_t>{0x0100, 0x0200, 0x0300, 0x8000, 0xFFFF, 0x0180}
            << std::vector<uint8_t>{0, 1, 2, 127, 255, 1};
        // Largest and smallest are equal here, so there is no range to divide by; the high byte is
        // expected instead.
        QTest::newRow("stretch, flat page")
            << 1 << 1 << 2 << std::vector<uint16_t>{0x1234, 0x1234, 0x1234, 0x1234, 0x1234, 0x1234}
            << std::vector<uint8_t>{0x12, 0x12, 0x12, 0x12, 0x12, 0x12};
    }
    void convertsRgb48()
    {
        QFETCH(int, method);
        QFETCH(int, height);
        QFETCH(int, width);
        QFETCH(std::vector<uint16_t>, samples);
        QFETCH(std::vector<uint8_t>, expected);

        // The input starts at an odd address, as a work buffer may; and the
        // conversion must also work in place.
        for (const bool inPlace : {false, true}) {
            std::vector<unsigned char> input(samples.size() * 2 + 1);
            std::memcpy(input.data() + 1, samples.data(), samples.size() * 2);
            // The fill value 0xaa occurs in no expected row, so a byte left unwritten shows up in
            // the comparison.
            std::vector<unsigned char> output(expected.size(), 0xaa);
            OrvikSignal record;
            record.inputs = {input.data() + 1};
            // In place works front to back: sample i is written to byte i but read from bytes 2i
            // and 2i + 1, so only samples already read are overwritten.
            record.outputs = {inPlace ? input.data() + 1 : output.data()};
            record.height = height;
            record.width = width;
            record.inChannels = 3;
            record.inCount = 1;
            record.outCount = 1;
            record.intParams = {method, 0};
            QCOMPARE(m_algorithm->OrvikAlogrithmLiteProcess(&record, ORVIK_ALG_RGB48_TO_RGB24),
                     int(Alg::kSuccess));
            const unsigned char *got = record.outputs[0];
            QCOMPARE(std::vector<uint8_t>(got, got + expected.size()), expected);
        }
    }

    void rejectsBadArguments_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("expected");

        const int rgb = ORVIK_ALG_RGB48_TO_RGB24;
        // The control row: the record passes when nothing is broken, so each refusal below comes
        // from its one fault.
        QTest::newRow("valid") << rgb << int(None) << int(Alg::kSuccess);
        QTest::newRow("21 null record") << rgb << int(NullRecord) << int(Alg::kBadArguments);
        QTest::newRow("18 null record")
            << int(ORVIK_ALG_READ_IMAGE) << int(NullRecord) << int(Alg::kBadArguments);
        QTest::newRow("zero height") << rgb << int(ZeroHeight) << int(Alg::kBadArguments);
        QTest::newRow("zero width") << rgb << int(ZeroWidth) << int(Alg::kBadArguments);
        QTest::newRow("negative width") << rgb << int(NegativeWidth) << int(Alg::kBadArguments);
        // INT_MAX * INT_MAX pixels of 6 bytes are about 2.8e19, more than 64 bits can hold, so a
        // plain product would wrap.
        QTest::newRow("size overflow") << rgb << int(Overflow) << int(Alg::kBadArguments);
        QTest::newRow("no inputs") << rgb << int(NoInputs) << int(Alg::kBadArguments);
        QTest::newRow("null input") << rgb << int(NullInput) << int(Alg::kBadArguments);
        QTest::newRow("no outputs") << rgb << int(NoOutputs) << int(Alg::kBadArguments);
        QTest::newRow("null output") << rgb << int(NullOutput) << int(Alg::kBadArguments);
        QTest::newRow("input count above list")
            << rgb << int(InCountAboveList) << int(Alg::kBadArguments);
        QTest::newRow("negative output count")
            << rgb << int(NegativeOutCount) << int(Alg::kBadArguments);
        QTest::newRow("1 input channel") << rgb << int(InChannels1) << int(Alg::kBadArguments);
        QTest::newRow("0 input channels") << rgb << int(InChannels0) << int(Alg::kBadArguments);
        QTest::newRow("4 output channels") << rgb << int(OutChannels4) << int(Alg::kBadArguments);
        QTest::newRow("no parameters") << rgb << int(NoParams) << int(Alg::kBadArguments);
        QTest::newRow("method 3") << rgb << int(Method3) << int(Alg::kBadArguments);
        QTest::newRow("method -1") << rgb << int(MethodNegative) << int(Alg::kBadArguments);
        QTest::newRow("unknown id") << 9999 << int(None) << int(Alg::kUnknownId);
        QTest::newRow("negative id") << -21 << int(None) << int(Alg::kUnknownId);
        // The id is judged before the record, so an unknown one wins over a null record.
        QTest::newRow("unknown id, null record") << 9999 << int(NullRecord) << int(Alg::kUnknownId);
        // The level range answers an empty record with 0: nothing to measure.
        QTest::newRow("empty record 637") << 637 << int(None) << 0;
        for (const int id : {600, 632, 633}) {
            QTest::addRow("empty record %d", id) << id << int(None) << int(Alg::kBadArguments);
        }
    }
    void rejectsBadArguments()
    {
        QFETCH(int, id);
        QFETCH(int, fault);
        QFETCH(int, expected);

        // Two pixels of input and room for two of output; any larger size has to be refused before
        // memory is touched.
        uint16_t input[6] = {0x100, 0x200, 0x300, 0x400, 0x500, 0x600};
        unsigned char output[6] = {};
        OrvikSignal record;
        record.inputs = {reinterpret_cast<unsigned char *>(input)};
        record.outputs = {output};
        record.height = 1;
        record.width = 2;
        record.inChannels = 3;
        record.intParams = {2, 0};
        OrvikSignal *passed = &record;
        switch (Fault(fault)) {
        case None: break;
        case NullRecord: passed = nullptr; break;
        case ZeroHeight: record.height = 0; break;
        case ZeroWidth: record.width = 0; break;
        case NegativeWidth: record.width = -2; break;
        case Overflow: record.height = record.width = INT_MAX; break;
        case NoInputs: record.inputs.clear(); break;
        case NullInput: record.inputs = {nullptr}; break;
        case NoOutputs: record.outputs.clear(); break;
        case NullOutput: record.outputs = {nullptr}; break;
        // The list holds one input while the count claims two.
        case InCountAboveList: record.inCount = 2; break;
        case NegativeOutCount: record.outCount = -1; break;
        case InChannels1: record.inChannels = 1; break;
        case InChannels0: record.inChannels = 0; break;
        case OutChannels4: record.outChannels = 4; break;
        case NoParams: record.intParams.clear(); break;
        case Method3: record.intParams = {3, 0}; break;
        case MethodNegative: record.intParams = {-1, 0}; break;
        }
        QCOMPARE(m_algorithm->OrvikAlogrithmLiteProcess(passed, OrvikSignalID(id)), expected);
        // A refused call must leave the output at zero. Had the conversion run, the first byte
        // would be 32: the largest sample, 0x600, has 11 bits, so the shift is 3 and 0x100 >> 3 =
        // 32.
        if (expected != int(Alg::kSuccess))
            QCOMPARE(std::vector<uint8_t>(output, output + 6), std::vector<uint8_t>(6, 0));
    }
};

TV_TEST_MAIN(TestAlgorithmOperations)
#include "tst_algorithmoperations.moc"
