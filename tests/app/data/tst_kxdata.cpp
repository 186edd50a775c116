/*
 * Feeds small frames with known bytes to KxData and compares what it makes of them: display bytes,
 * histograms, RGB24 conversions, QImages and copies. A frame's type fixes its bytes per pixel and
 * so its raw buffer; the display is built from the raw or the processed bytes, three bytes a
 * pixel, and cached until something marks it dirty. The tests read and write the public fields
 * directly, which lets them check that cache and bring a frame into states where length, size and
 * buffer disagree. Tables in the _data slots supply the cases, and the helpers at the top turn
 * buffers into values that QCOMPARE can print and compare.
 */
#include "kxdata.h"
#include "fixtures.h"
#include "testkit.h"

#include <QBuffer>
#include <QImage>
#include <QMap>
#include <QRect>
#include <QRegularExpression>

#include <climits>
#include <cstring>
#include <memory>
#include <new>

using ORVIK::GENERAL::image_type;
using ORVIK::GENERAL::KxData;
using ORVIK::GENERAL::IMAGE_GRAY16;
using ORVIK::GENERAL::IMAGE_GRAY8;
using ORVIK::GENERAL::IMAGE_JPEG;
using ORVIK::GENERAL::IMAGE_RGB24;
using ORVIK::GENERAL::IMAGE_RGB48;
using ORVIK::GENERAL::IMAGE_RGBA32;

// Non-zero bins of a histogram.
using Bins = QMap<int, double>;
// Makes the map usable as a table column. The alias is needed here, since the comma in QMap<int,
// double> would split the macro's argument.
Q_DECLARE_METATYPE(Bins)

namespace {

// Two type values outside the six named above. A frame of either gets no buffer, though
// BytesPerPixel gives 1 for type 6 and 0 for type 7.
const image_type kType6 = image_type(6);
const image_type kType7 = image_type(7);

using TvTest::bytes;
using TvTest::le16;

// Writes through GetData(), which also marks a cached display as outdated. A failed QVERIFY leaves
// just this helper; the calling test is marked as failed but runs on.
void fill(KxData &frame, const QByteArray &pixels)
{
    QVERIFY(uint64_t(pixels.size()) <= frame.m_capacity);
    std::memcpy(frame.GetData(), pixels.constData(), size_t(pixels.size()));
}

// Returns a deep copy, so the result stays valid after the frame rebuilds or frees its display.
// The length comes from the frame's present width and height, three bytes a pixel.
QByteArray displayOf(KxData &frame)
{
    const unsigned char *display = frame.GetDisplayData();
    // A null array stands for no display. QCOMPARE treats null and empty arrays as equal, so a
    // test that has to tell them apart uses isNull().
    if (!display)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char *>(display), frame.m_width * frame.m_height * 3);
}

// Reduces 256 or 65536 bins to the few that are filled. A bin missing from the map is therefore
// expected to be zero.
Bins nonZero(const QVector<double> &histogram)
{
    Bins out;
    for (int i = 0; i < histogram.size(); ++i) {
        if (histogram[i] != 0.0)
            out.insert(i, histogram[i]);
    }
    return out;
}

// Installs compressed bytes the way a frame's creator does for IMAGE_JPEG.
void installJpeg(KxData &frame, const QByteArray &data)
{
    // The pointer is null in a new IMAGE_JPEG frame, and delete[] accepts that. The replacement
    // has to come from new[], because the frame's buffers are released with delete[].
    delete[] frame.m_data;
    frame.m_data = new unsigned char[size_t(data.size())];
    std::memcpy(frame.m_data, data.constData(), size_t(data.size()));
    // For compressed bytes the length is the size of the data, not width times height times a
    // pixel size.
    frame.m_len = uint64_t(data.size());
    frame.m_capacity = uint64_t(data.size());
}

// Draws a gradient, so that swapped rows, columns or channels show. The factors keep the channels
// within a byte up to 8 x 6 pixels: 7 * 30 = 210 and 5 * 40 = 200. An empty result means that no
// JPEG writer is available.
QByteArray encodeJpeg(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 30, y * 40, 128));
    }
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPG", 95))
        return QByteArray();
    return out;
}

// What displayCache() does to the frame between rewriting the raw pixel and reading the display
// again.
enum class Change {
    None,
    GetData,
    SetLevels,
    SetLightType,
    Resize,
    SetProcessedData,
    ClearProcessedData,
};

} // namespace

// Has to stand at global scope, outside the unnamed namespace, because the macro specializes a Qt
// template.
Q_DECLARE_METATYPE(Change)

class TstKxData : public QObject
{
    Q_OBJECT

private slots:
    void construction_data();
    void construction();
    void resize_data();
    void resize();
    void displayMapping_data();
    void displayMapping();
    void displayCache_data();
    void displayCache();
    void jpegDisplay_data();
    void jpegDisplay();
    void histogram_data();
    void histogram();
    void toRGB24_data();
    void toRGB24();
    void toQImage_data();
    void toQImage();
    void copy_data();
    void copy();
    void childrenDeletedWithParent();
    void processedData();
    void processedDataRefused_data();
    void processedDataRefused();
    void allocationFailure_data();
    void allocationFailure();
    void lengthBeyondCapacity_data();
    void lengthBeyondCapacity();
};

// The expected length is width * height * bytes per pixel, such as 100 * 100 * 6 = 60000 for
// rgb48. Capacity starts equal to it.
void TstKxData::construction_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("hasBuffer");
    QTest::addColumn<qulonglong>("len");
    QTest::addColumn<int>("bitDepth");
    QTest::addColumn<int>("bytesPerPixel");

    QTest::newRow("jpeg has no buffer") << int(IMAGE_JPEG) << 100 << 100 << false << 0ull << 0 << 0;
    QTest::newRow("rgb24 100x100") << int(IMAGE_RGB24) << 100 << 100 << true << 30000ull << 8 << 3;
    QTest::newRow("rgba32 100x100") << int(IMAGE_RGBA32) << 100 << 100 << true << 40000ull << 8 << 4;
    QTest::newRow("gray8 100x100") << int(IMAGE_GRAY8) << 100 << 100 << true << 10000ull << 8 << 1;
    QTest::newRow("gray16 100x100") << int(IMAGE_GRAY16) << 100 << 100 << true << 20000ull << 16 << 2;
    QTest::newRow("rgb48 100x100") << int(IMAGE_RGB48) << 100 << 100 << true << 60000ull << 16 << 6;
    // A pixel size of 1 does not by itself bring a buffer: length and bit depth are still 0.
    QTest::newRow("type 6 has no buffer") << int(kType6) << 100 << 100 << false << 0ull << 0 << 1;
    QTest::newRow("type 7 has no buffer") << int(kType7) << 100 << 100 << false << 0ull << 0 << 0;
    // A size without pixels gives length 0 but a pointer that is not null, as new[] of zero
    // elements does. A null check alone thus does not tell whether there are bytes to read.
    QTest::newRow("rgb24 negative width") << int(IMAGE_RGB24) << -4 << 100 << true << 0ull << 8 << 3;
    QTest::newRow("rgb24 empty") << int(IMAGE_RGB24) << 0 << 0 << true << 0ull << 8 << 3;
}

void TstKxData::construction()
{
    QFETCH(int, type);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, hasBuffer);
    QFETCH(qulonglong, len);
    QFETCH(int, bitDepth);
    QFETCH(int, bytesPerPixel);

    // The two clock readings enclose the constructor, so the capture time can be checked without
    // knowing it.
    const QDateTime before = QDateTime::currentDateTime();
    KxData frame(width, height, image_type(type));
    const QDateTime after = QDateTime::currentDateTime();

    QCOMPARE(frame.m_data != nullptr, hasBuffer);
    QCOMPARE(frame.m_len, uint64_t(len));
    QCOMPARE(frame.m_capacity, uint64_t(len));
    QCOMPARE(frame.GetBitDepth(), bitDepth);
    QCOMPARE(KxData::BytesPerPixel(image_type(type)), bytesPerPixel);
    QCOMPARE(frame.m_width, width);
    QCOMPARE(frame.m_height, height);
    QCOMPARE(int(frame.m_type), type);

    QCOMPARE(frame.m_reserved, 0u);
    QCOMPARE(frame.m_lightType, 0u);
    QVERIFY(!frame.m_processedData);
    QVERIFY(!frame.m_displayData);
    // The starting values differ from the defaults, so an output that GetLevels left unwritten
    // would show.
    int lo = -1, hi = -1;
    double gamma = 0;
    frame.GetLevels(&lo, &hi, &gamma);
    QCOMPARE(lo, 0);
    QCOMPARE(hi, 255);
    QCOMPARE(gamma, 1.0);
    // A new frame is dirty, which makes the first GetDisplayData() build the display.
    QVERIFY(frame.m_dirty);
    QCOMPARE(frame.m_factor, 1.0);
    QCOMPARE(frame.m_objective, 0.0f);
    QCOMPARE(frame.m_offsetH, 0);
    QCOMPARE(frame.m_offsetV, 0);
    QVERIFY(frame.m_children.isEmpty());
    QCOMPARE(frame.m_brightness, 0);
    QCOMPARE(frame.m_reserved2, 0);
    QCOMPARE(frame.m_cameraGamma, 0);
    QVERIFY(!frame.IsProcessed());
    QCOMPARE(frame.GetStageX(), int64_t(0));
    QCOMPARE(frame.GetStageY(), int64_t(0));
    QCOMPARE(frame.GetStageZ(), int64_t(0));
    QVERIFY(frame.m_text.isEmpty());
    QVERIFY(!frame.m_flag);
    QVERIFY(!frame.m_fluoVisible);
    QVERIFY(frame.m_captureTime >= before && frame.m_captureTime <= after);
}

// Resize accepts a size whose bytes fit into the existing capacity and then changes width, height
// and length. It does not allocate, so a frame can shrink or change shape but not outgrow its
// first buffer.
void TstKxData::resize_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    // Capacity of a buffer installed by the test (IMAGE_JPEG), -1 for none.
    QTest::addColumn<int>("installed");
    QTest::addColumn<int>("newWidth");
    QTest::addColumn<int>("newHeight");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<qulonglong>("len");

    QTest::newRow("rgb48 same size keeps true length")
        << int(IMAGE_RGB48) << 100 << 100 << -1 << 100 << 100 << true << 60000ull;
    QTest::newRow("rgb48 shrink") << int(IMAGE_RGB48) << 100 << 100 << -1 << 50 << 40 << true << 12000ull;
    QTest::newRow("rgb24 shrink") << int(IMAGE_RGB24) << 10 << 10 << -1 << 5 << 4 << true << 60ull;
    // 20 * 5 * 3 = 300 fills the capacity exactly: the width may grow as long as the product fits.
    QTest::newRow("rgb24 reshape within capacity")
        << int(IMAGE_RGB24) << 10 << 10 << -1 << 20 << 5 << true << 300ull;
    QTest::newRow("rgba32 shrink") << int(IMAGE_RGBA32) << 10 << 10 << -1 << 3 << 3 << true << 36ull;
    QTest::newRow("gray8 shrink") << int(IMAGE_GRAY8) << 10 << 10 << -1 << 3 << 3 << true << 9ull;
    QTest::newRow("gray16 shrink") << int(IMAGE_GRAY16) << 10 << 10 << -1 << 5 << 5 << true << 50ull;
    QTest::newRow("rgb24 to zero") << int(IMAGE_RGB24) << 10 << 10 << -1 << 0 << 0 << true << 0ull;
    // 11 * 10 * 3 = 330 exceeds 300, and the old length of 300 remains.
    QTest::newRow("rgb24 beyond capacity refused")
        << int(IMAGE_RGB24) << 10 << 10 << -1 << 11 << 10 << false << 300ull;
    QTest::newRow("rgb24 negative refused")
        << int(IMAGE_RGB24) << 10 << 10 << -1 << -1 << 5 << false << 300ull;
    // INT_MAX * INT_MAX * 3 is about 1.4e19, beyond a signed 64-bit integer. A product that
    // wrapped to a small or negative number could pass the capacity check.
    QTest::newRow("rgb24 overflowing size refused")
        << int(IMAGE_RGB24) << 10 << 10 << -1 << INT_MAX << INT_MAX << false << 300ull;
    QTest::newRow("type 7 without buffer refused")
        << int(kType7) << 10 << 10 << -1 << 1 << 1 << false << 0ull;
    // 5 * 6 * 3 = 90 fits into the 100 installed bytes, while 6 * 6 * 3 = 108 in the next row does
    // not. The pixel size of 3 applies here although BytesPerPixel gives 0 for this type.
    QTest::newRow("jpeg counts 3 bytes a pixel")
        << int(IMAGE_JPEG) << 10 << 10 << 100 << 5 << 6 << true << 90ull;
    QTest::newRow("jpeg beyond capacity refused")
        << int(IMAGE_JPEG) << 10 << 10 << 100 << 6 << 6 << false << 100ull;
}

void TstKxData::resize()
{
    QFETCH(int, type);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, installed);
    QFETCH(int, newWidth);
    QFETCH(int, newHeight);
    QFETCH(bool, accepted);
    QFETCH(qulonglong, len);

    KxData frame(width, height, image_type(type));
    if (installed >= 0)
        installJpeg(frame, QByteArray(installed, '\0'));
    // Remembered because neither capacity nor buffer address may change, whether the size is
    // accepted or refused.
    const uint64_t capacity = frame.m_capacity;
    unsigned char *buffer = frame.m_data;

    QCOMPARE(frame.Resize(newWidth, newHeight), accepted);
    // A refusal has to leave the whole frame as it was; a half-applied size would describe pixels
    // that the buffer does not hold.
    QCOMPARE(frame.m_width, accepted ? newWidth : width);
    QCOMPARE(frame.m_height, accepted ? newHeight : height);
    QCOMPARE(frame.m_len, uint64_t(len));
    QCOMPARE(frame.m_capacity, capacity);
    QCOMPARE(frame.m_data, buffer);
}

// Two mappings are pinned down here. The table mapping turns 15 with levels 10-20 into 121, the
// per-value mapping turns it into 127. Which one applies depends on frame type, light type and
// levels, so exchanging one for the other changes displayed bytes.
void TstKxData::displayMapping_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("lightType");
    QTest::addColumn<int>("lo");
    QTest::addColumn<int>("hi");
    QTest::addColumn<int>("pixels");
    QTest::addColumn<QByteArray>("raw");
    // Null: no display buffer.
    QTest::addColumn<QByteArray>("display");

    const QByteArray grey15 = bytes({15, 15, 15});
    QTest::newRow("rgb24 full range unchanged")
        << int(IMAGE_RGB24) << 0 << 0 << 255 << 3 << bytes({0, 1, 2, 128, 200, 255, 7, 254, 9})
        << bytes({0, 1, 2, 128, 200, 255, 7, 254, 9});
    // In the table mapping a value at the upper level gives 242, not 255; 255 is reached above it.
    // Values at or below the lower level give 0.
    QTest::newRow("rgb24 levels 10-20 table")
        << int(IMAGE_RGB24) << 0 << 10 << 20 << 2 << bytes({15, 5, 25, 10, 20, 255})
        << bytes({121, 0, 255, 0, 242, 255});
    // With the levels swapped, 15 lies between them and gives 0, while 25, above both, gives 255.
    QTest::newRow("rgb24 levels reversed")
        << int(IMAGE_RGB24) << 0 << 20 << 10 << 1 << bytes({5, 15, 25}) << bytes({0, 0, 255});
    QTest::newRow("rgb24 levels 0-254 table")
        << int(IMAGE_RGB24) << 0 << 0 << 254 << 1 << bytes({254, 255, 127}) << bytes({254, 255, 127});
    // For light types 1 to 8 the value is scaled on its own: (15 - 10) * 255 / 10 = 127.5, cut to
    // 127. The channels that the light type does not show are set to 0.
    QTest::newRow("light 1 red only") << int(IMAGE_RGB24) << 1 << 10 << 20 << 1 << grey15 << bytes({127, 0, 0});
    QTest::newRow("light 2 green only") << int(IMAGE_RGB24) << 2 << 10 << 20 << 1 << grey15 << bytes({0, 127, 0});
    QTest::newRow("light 3 blue only") << int(IMAGE_RGB24) << 3 << 10 << 20 << 1 << grey15 << bytes({0, 0, 127});
    QTest::newRow("light 4 green blue") << int(IMAGE_RGB24) << 4 << 10 << 20 << 1 << grey15 << bytes({0, 127, 127});
    QTest::newRow("light 5 red green") << int(IMAGE_RGB24) << 5 << 10 << 20 << 1 << grey15 << bytes({127, 127, 0});
    QTest::newRow("light 6 green only") << int(IMAGE_RGB24) << 6 << 10 << 20 << 1 << grey15 << bytes({0, 127, 0});
    QTest::newRow("light 7 red only") << int(IMAGE_RGB24) << 7 << 10 << 20 << 1 << grey15 << bytes({127, 0, 0});
    QTest::newRow("light 8 blue only") << int(IMAGE_RGB24) << 8 << 10 << 20 << 1 << grey15 << bytes({0, 0, 127});
    // 5 is below the lower level and gives 0, 25 is above the upper one and gives 255, and 20
    // gives 10 * 255 / 10 = 255.
    QTest::newRow("light 1 per value clamps")
        << int(IMAGE_RGB24) << 1 << 10 << 20 << 3 << bytes({5, 1, 1, 25, 1, 1, 20, 1, 1})
        << bytes({0, 0, 0, 255, 0, 0, 255, 0, 0});
    // Equal levels leave a range of zero, which cannot be divided by. The result is a threshold:
    // 20 and below give 0, 21 gives 255.
    QTest::newRow("light 1 equal levels")
        << int(IMAGE_RGB24) << 1 << 20 << 20 << 3 << bytes({20, 9, 9, 21, 9, 9, 19, 9, 9})
        << bytes({0, 0, 0, 255, 0, 0, 0, 0, 0});
    // The range 0-255 maps 128 to itself, but the light type still removes green and blue.
    // Full-range levels alone thus do not mean an unchanged picture.
    QTest::newRow("light 1 full range per value")
        << int(IMAGE_RGB24) << 1 << 0 << 255 << 2 << bytes({255, 9, 9, 128, 9, 9})
        << bytes({255, 0, 0, 128, 0, 0});
    // From light type 9 on, the tested types keep the three channels and use the table, hence 121
    // again.
    QTest::newRow("light 9 table") << int(IMAGE_RGB24) << 9 << 10 << 20 << 1 << grey15 << bytes({121, 121, 121});
    QTest::newRow("light 10 merge table") << int(IMAGE_RGB24) << 10 << 10 << 20 << 1 << grey15 << bytes({121, 121, 121});
    QTest::newRow("light 13 pseudo table") << int(IMAGE_RGB24) << 13 << 10 << 20 << 1 << grey15 << bytes({121, 121, 121});
    QTest::newRow("light 16 gray table") << int(IMAGE_RGB24) << 16 << 10 << 20 << 1 << grey15 << bytes({121, 121, 121});
    QTest::newRow("light 10 full range unchanged")
        << int(IMAGE_RGB24) << 10 << 0 << 255 << 1 << bytes({3, 4, 5}) << bytes({3, 4, 5});
    // Neither levels nor light type touch gray8: with light type 1 and levels 10-20, 15 still
    // fills the three channels.
    QTest::newRow("gray8 unchanged whatever levels")
        << int(IMAGE_GRAY8) << 1 << 10 << 20 << 3 << bytes({15, 0, 255})
        << bytes({15, 15, 15, 0, 0, 0, 255, 255, 255});
    // (1500 - 1000) * 255 / 1000 = 127.5, cut to 127. 999 and 2001 lie just outside the levels and
    // give 0 and 255.
    QTest::newRow("gray16 per value")
        << int(IMAGE_GRAY16) << 0 << 1000 << 2000 << 4 << le16({1500, 999, 2001, 1000})
        << bytes({127, 127, 127, 0, 0, 0, 255, 255, 255, 0, 0, 0});
    // The default levels end at 255, so a gray16 sample of 255 or more shows white until wider
    // levels are set.
    QTest::newRow("gray16 default levels")
        << int(IMAGE_GRAY16) << 0 << 0 << 255 << 3 << le16({255, 256, 65535})
        << bytes({255, 255, 255, 255, 255, 255, 255, 255, 255});
    // 32768 * 255 / 65535 is just above 127.5 and is cut to 127.
    QTest::newRow("gray16 full 16-bit range")
        << int(IMAGE_GRAY16) << 0 << 0 << 65535 << 2 << le16({65535, 32768})
        << bytes({255, 255, 255, 127, 127, 127});
    // Levels are ignored for rgb48, and the low byte is dropped: 0x00ff becomes 0x00.
    QTest::newRow("rgb48 high byte of each sample")
        << int(IMAGE_RGB48) << 0 << 10 << 20 << 1 << le16({0x1234, 0x00ff, 0xab00})
        << bytes({0x12, 0x00, 0xab});
    QTest::newRow("rgba32 has no display")
        << int(IMAGE_RGBA32) << 0 << 0 << 255 << 1 << bytes({1, 2, 3, 4}) << QByteArray();
    QTest::newRow("type 7 has no display") << int(kType7) << 0 << 0 << 255 << 1 << QByteArray() << QByteArray();
}

void TstKxData::displayMapping()
{
    QFETCH(int, type);
    QFETCH(int, lightType);
    QFETCH(int, lo);
    QFETCH(int, hi);
    QFETCH(int, pixels);
    QFETCH(QByteArray, raw);
    QFETCH(QByteArray, display);

    KxData frame(pixels, 1, image_type(type));
    // Rows without raw bytes belong to a type that has no buffer to fill.
    if (!raw.isEmpty())
        fill(frame, raw);
    // The gamma of 2.2 leaves the expected bytes linear; the full-range rows come back unchanged
    // in spite of it.
    frame.SetLevels(lo, hi, 2.2);
    frame.SetLightType(lightType);

    QCOMPARE(displayOf(frame), display);
    // BuildDisplayData reads other types by their own type, never as RGB24.
    frame.GetData();
    // For a type without a display the expected size is 0, so the comparison then holds whatever
    // pointer comes back.
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(frame.BuildDisplayData()), display.size()), display);
}

void TstKxData::displayCache_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<QByteArray>("shown");

    // The raw pixel is rewritten behind the frame's back from (10, 20, 30) to
    // (40, 50, 60); only a change that invalidates the cache shows it.
    QTest::newRow("no change keeps cache") << Change::None << bytes({10, 20, 30});
    QTest::newRow("GetData rebuilds") << Change::GetData << bytes({40, 50, 60});
    QTest::newRow("SetLevels rebuilds") << Change::SetLevels << bytes({40, 50, 60});
    QTest::newRow("SetLightType rebuilds") << Change::SetLightType << bytes({40, 50, 60});
    QTest::newRow("Resize rebuilds") << Change::Resize << bytes({40, 50, 60});
    QTest::newRow("SetProcessedData shows processed") << Change::SetProcessedData << bytes({70, 80, 90});
    QTest::newRow("ClearProcessedData rebuilds") << Change::ClearProcessedData << bytes({40, 50, 60});
}

void TstKxData::displayCache()
{
    QFETCH(Change, change);
    QFETCH(QByteArray, shown);

    KxData frame(1, 1, IMAGE_RGB24);
    // The pointer is kept because a second GetData() would mark the display dirty and hide the
    // effect under test.
    unsigned char *raw = frame.GetData();
    std::memcpy(raw, "\x0a\x14\x1e", 3);
    // The first request builds the display and clears m_dirty. The next one returns the same
    // buffer without building again.
    const unsigned char *first = frame.GetDisplayData();
    QVERIFY(first);
    QVERIFY(!frame.m_dirty);
    QCOMPARE(frame.GetDisplayData(), first);
    QCOMPARE(displayOf(frame), bytes({10, 20, 30}));

    // Writes 40, 50, 60 through the old pointer, which the frame cannot notice.
    std::memcpy(raw, "\x28\x32\x3c", 3);
    switch (change) {
    case Change::None:
        break;
    case Change::GetData:
        frame.GetData();
        break;
    case Change::SetLevels:
        // These are the levels the frame already has. The call still drops the display buffer at
        // once, and so does SetLightType(0) below.
        frame.SetLevels(0, 255, 1.0);
        QVERIFY(!frame.m_displayData);
        break;
    case Change::SetLightType:
        frame.SetLightType(0);
        QVERIFY(!frame.m_displayData);
        break;
    case Change::Resize:
        // Even an unchanged size marks the display as outdated, but its buffer is kept.
        QVERIFY(frame.Resize(1, 1));
        break;
    case Change::SetProcessedData:
        frame.SetProcessedData("\x46\x50\x5a", 3);
        break;
    case Change::ClearProcessedData:
        frame.ClearProcessedData();
        QVERIFY(!frame.m_displayData);
        break;
    }
    QCOMPARE(displayOf(frame), shown);
    // In these cases the display buffer is reused, so its address stays. After the other changes
    // it may have been freed, and a new allocation could have any address, which is why they are
    // not compared.
    if (change == Change::None || change == Change::GetData || change == Change::Resize)
        QCOMPARE(frame.GetDisplayData(), first);
}

// A JPEG frame is shown when the decoded picture has exactly the frame's width and height. A
// picture that is larger or smaller by one column or row is refused, not cropped or stretched.
void TstKxData::jpegDisplay_data()
{
    QTest::addColumn<int>("imageWidth");
    QTest::addColumn<int>("imageHeight");
    QTest::addColumn<int>("frameWidth");
    QTest::addColumn<int>("frameHeight");
    QTest::addColumn<bool>("corrupt");
    QTest::addColumn<bool>("shown");

    QTest::newRow("matching size") << 8 << 6 << 8 << 6 << false << true;
    // A row of 7 pixels has 21 bytes, which QImage pads to 24. The padding must not reach the
    // display, whose rows follow each other without gaps.
    QTest::newRow("odd width padded rows") << 7 << 5 << 7 << 5 << false << true;
    QTest::newRow("one pixel") << 1 << 1 << 1 << 1 << false << true;
    QTest::newRow("frame wider than image") << 8 << 6 << 9 << 6 << false << false;
    QTest::newRow("frame narrower than image") << 8 << 6 << 7 << 6 << false << false;
    QTest::newRow("frame taller than image") << 8 << 6 << 8 << 7 << false << false;
    QTest::newRow("corrupt data") << 8 << 6 << 8 << 6 << true << false;
}

void TstKxData::jpegDisplay()
{
    QFETCH(int, imageWidth);
    QFETCH(int, imageHeight);
    QFETCH(int, frameWidth);
    QFETCH(int, frameHeight);
    QFETCH(bool, corrupt);
    QFETCH(bool, shown);

    QByteArray jpeg = encodeJpeg(imageWidth, imageHeight);
    QVERIFY2(!jpeg.isEmpty(), "no JPEG writer");
    // JPEG is lossy, so the expected pixels are decoded from the same bytes instead of being taken
    // from the gradient's formula.
    const QImage decoded = QImage::fromData(jpeg).convertToFormat(QImage::Format_RGB888);
    QVERIFY(!decoded.isNull());
    // 64 equal bytes without a JPEG signature, so decoding has to fail.
    if (corrupt)
        jpeg = QByteArray(64, '\x5a');

    KxData frame(frameWidth, frameHeight, IMAGE_JPEG);
    installJpeg(frame, jpeg);
    const QByteArray display = displayOf(frame);
    QCOMPARE(!display.isNull(), shown);
    // After a failed decode no display buffer may remain, or a later call could hand out bytes
    // that were never filled.
    if (!shown) {
        QVERIFY(!frame.m_displayData);
        return;
    }
    // Compared row by row, because the decoded picture may have padded rows while the display has
    // none.
    for (int y = 0; y < frameHeight; ++y) {
        const QByteArray expected(reinterpret_cast<const char *>(decoded.constScanLine(y)), frameWidth * 3);
        QCOMPARE(display.mid(y * frameWidth * 3, frameWidth * 3), expected);
    }
    QCOMPARE(frame.GetDisplayData(), frame.m_displayData);
}

// Expected bins are given as value and count. The rectangle selects the counted pixels, and an
// empty one stands for the whole image.
void TstKxData::histogram_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<int>("bins");
    QTest::addColumn<Bins>("red");
    QTest::addColumn<Bins>("green");
    QTest::addColumn<Bins>("blue");
    QTest::addColumn<Bins>("gray");

    // Vectors start as three entries of 42; types without histograms keep them.
    const Bins untouched{{0, 42}, {1, 42}, {2, 42}};
    // The gray values agree with (38 * r + 75 * g + 15 * b) / 128, rounded down: (380 + 1500 +
    // 450) / 128 gives 18 and (380 + 15000) / 128 gives 120.
    QTest::newRow("rgb24 weighted gray")
        << int(IMAGE_RGB24) << 2 << 1 << bytes({10, 20, 30, 10, 200, 0}) << QRect() << 256
        << Bins{{10, 2}} << Bins{{20, 1}, {200, 1}} << Bins{{30, 1}, {0, 1}} << Bins{{18, 1}, {120, 1}};
    QTest::newRow("rgba32 ignores alpha")
        << int(IMAGE_RGBA32) << 2 << 1 << bytes({255, 255, 255, 7, 1, 2, 3, 200}) << QRect() << 256
        << Bins{{255, 1}, {1, 1}} << Bins{{255, 1}, {2, 1}} << Bins{{255, 1}, {3, 1}}
        << Bins{{255, 1}, {1, 1}};
    const Bins gray8{{5, 2}, {9, 1}};
    QTest::newRow("gray8 copies gray")
        << int(IMAGE_GRAY8) << 3 << 1 << bytes({5, 5, 9}) << QRect() << 256 << gray8 << gray8 << gray8 << gray8;
    // Gray16 bins span the image's own range, here 1000 to 2000. The two samples of 1000 fall into
    // bin 0; those equal to the maximum appear in no bin.
    const Bins only1000{{0, 2}};
    QTest::newRow("gray16 1000 and 2000")
        << int(IMAGE_GRAY16) << 2 << 2 << le16({1000, 2000, 1000, 2000}) << QRect() << 256 << only1000
        << only1000 << only1000 << only1000;
    // With a range of 0 to 256, 128 goes to bin 128 * 256 / 256 = 128. The sample of 256 is the
    // maximum and is not counted.
    const Bins spread{{0, 1}, {128, 2}};
    QTest::newRow("gray16 spread over range")
        << int(IMAGE_GRAY16) << 4 << 1 << le16({0, 128, 128, 256}) << QRect() << 256 << spread << spread
        << spread << spread;
    // One value throughout gives a range of zero, so there is nothing to scale by. The vectors
    // still get their 256 bins, all zero.
    QTest::newRow("gray16 single value counts nothing")
        << int(IMAGE_GRAY16) << 2 << 1 << le16({500, 500}) << QRect() << 256 << Bins() << Bins() << Bins()
        << Bins();
    // Each 16-bit value has its own bin here. The gray weights hold at this depth too: (38000 +
    // 150000 + 983025) / 128 gives 9148.
    QTest::newRow("rgb48 16-bit bins")
        << int(IMAGE_RGB48) << 1 << 1 << le16({1000, 2000, 65535}) << QRect() << 65536 << Bins{{1000, 1}}
        << Bins{{2000, 1}} << Bins{{65535, 1}} << Bins{{9148, 1}};

    // 3 x 3 gray8, pixel value = index.
    const QByteArray nine = bytes({0, 1, 2, 3, 4, 5, 6, 7, 8});
    const Bins all{{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}};
    QTest::newRow("empty rect is whole image")
        << int(IMAGE_GRAY8) << 3 << 3 << nine << QRect() << 256 << all << all << all << all;
    // QRect counts a negative width or height as empty, so this case behaves like the default
    // rectangle.
    QTest::newRow("inverted rect is whole image")
        << int(IMAGE_GRAY8) << 3 << 3 << nine << QRect(2, 2, -2, -2) << 256 << all << all << all << all;
    const Bins inner{{4, 1}, {5, 1}, {7, 1}, {8, 1}};
    // Columns 1 and 2 of rows 1 and 2 are the indexes 4, 5, 7 and 8, so the last column and row
    // belong to the rectangle.
    QTest::newRow("rect edges included")
        << int(IMAGE_GRAY8) << 3 << 3 << nine << QRect(1, 1, 2, 2) << 256 << inner << inner << inner << inner;
    const Bins corner{{8, 1}};
    QTest::newRow("rect clipped at bottom right")
        << int(IMAGE_GRAY8) << 3 << 3 << nine << QRect(2, 2, 5, 5) << 256 << corner << corner << corner << corner;
    const Bins origin{{0, 1}};
    // The rectangle covers -1 and 0 in both directions; just pixel 0 lies in the image.
    QTest::newRow("rect clipped at top left")
        << int(IMAGE_GRAY8) << 3 << 3 << nine << QRect(-1, -1, 2, 2) << 256 << origin << origin << origin << origin;
    // This rectangle is not empty, it merely misses the image. It must not fall back to the whole
    // image once clipping has left nothing.
    QTest::newRow("rect outside counts nothing")
        << int(IMAGE_GRAY8) << 3 << 3 << nine << QRect(10, 10, 2, 2) << 256 << Bins() << Bins() << Bins() << Bins();
    // Column 1 of both rows remains, with the values 2 and 4. An offset that forgot the 3 bytes a
    // pixel would count others.
    QTest::newRow("rgb24 rect clipped")
        << int(IMAGE_RGB24) << 2 << 2 << bytes({1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4}) << QRect(1, 0, 9, 9)
        << 256 << Bins{{2, 1}, {4, 1}} << Bins{{2, 1}, {4, 1}} << Bins{{2, 1}, {4, 1}}
        << Bins{{2, 1}, {4, 1}};
    QTest::newRow("jpeg untouched")
        << int(IMAGE_JPEG) << 3 << 3 << QByteArray() << QRect() << 3 << untouched << untouched << untouched
        << untouched;
    QTest::newRow("type 7 untouched")
        << int(kType7) << 3 << 3 << QByteArray() << QRect() << 3 << untouched << untouched << untouched
        << untouched;
}

void TstKxData::histogram()
{
    QFETCH(int, type);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QByteArray, raw);
    QFETCH(QRect, rect);
    QFETCH(int, bins);
    QFETCH(Bins, red);
    QFETCH(Bins, green);
    QFETCH(Bins, blue);
    QFETCH(Bins, gray);

    KxData frame(width, height, image_type(type));
    if (!raw.isEmpty())
        fill(frame, raw);
    // The three entries of 42 reveal both effects: a counting type has to resize the vectors and
    // clear the old content, the other types have to leave them alone.
    QVector<double> r(3, 42), g(3, 42), b(3, 42), k(3, 42);
    frame.GetHistogram(r, g, b, k, rect);

    QCOMPARE(r.size(), bins);
    QCOMPARE(g.size(), bins);
    QCOMPARE(b.size(), bins);
    QCOMPARE(k.size(), bins);
    QCOMPARE(nonZero(r), red);
    QCOMPARE(nonZero(g), green);
    QCOMPARE(nonZero(b), blue);
    QCOMPARE(nonZero(k), gray);
}

// The conversion uses the raw samples and ignores the frame's levels; toRGB24() sets 10-20 and
// expects no trace of them.
void TstKxData::toRGB24_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("pixels");
    QTest::addColumn<QByteArray>("raw");
    // Null: no result.
    QTest::addColumn<QByteArray>("rgb");

    QTest::newRow("rgb24 copied") << int(IMAGE_RGB24) << 2 << bytes({1, 2, 3, 4, 5, 6}) << bytes({1, 2, 3, 4, 5, 6});
    QTest::newRow("rgba32 drops alpha")
        << int(IMAGE_RGBA32) << 2 << bytes({1, 2, 3, 4, 5, 6, 7, 8}) << bytes({1, 2, 3, 5, 6, 7});
    QTest::newRow("gray8 to all channels") << int(IMAGE_GRAY8) << 2 << bytes({9, 250}) << bytes({9, 9, 9, 250, 250, 250});
    // The results agree with v * 255 / 65536: 65535 gives 254.99, cut to 254, and 32768 gives 127.
    // The display divides by the width of its levels instead and reaches 255.
    QTest::newRow("gray16 65535 gives 254")
        << int(IMAGE_GRAY16) << 3 << le16({65535, 32768, 0}) << bytes({254, 254, 254, 127, 127, 127, 0, 0, 0});
    QTest::newRow("rgb48 gives null") << int(IMAGE_RGB48) << 1 << le16({1, 2, 3}) << QByteArray();
    QTest::newRow("jpeg gives null") << int(IMAGE_JPEG) << 1 << QByteArray() << QByteArray();
    QTest::newRow("type 7 gives null") << int(kType7) << 1 << QByteArray() << QByteArray();
}

void TstKxData::toRGB24()
{
    QFETCH(int, type);
    QFETCH(int, pixels);
    QFETCH(QByteArray, raw);
    QFETCH(QByteArray, rgb);

    KxData frame(pixels, 1, image_type(type));
    if (!raw.isEmpty())
        fill(frame, raw);
    // The settings differ from the defaults, so the checks below can tell what the new frame takes
    // over and what it resets.
    frame.SetObjective(40.0f);
    frame.SetLightType(10);
    frame.SetOffset(12, -7);
    frame.SetBrightness(5);
    frame.SetGamma(9);
    frame.m_reserved2 = 77;
    frame.SetLevels(10, 20, 1.8);
    frame.SetStagePosition(1, 2, 3);
    frame.m_captureTime = QDateTime(QDate(2000, 1, 1), QTime(0, 0));

    // The caller owns the returned frame; the smart pointer frees it on each way out, including a
    // failed check.
    std::unique_ptr<KxData> out(frame.ToRGB24());
    // isNull() separates the rows without a result, where an ordinary comparison would take null
    // and empty for the same.
    QCOMPARE(out != nullptr, !rgb.isNull());
    if (!out)
        return;
    QCOMPARE(out->m_type, IMAGE_RGB24);
    QCOMPARE(out->m_width, pixels);
    QCOMPARE(out->m_height, 1);
    QCOMPARE(out->m_len, uint64_t(pixels) * 3);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(out->m_data), int(out->m_len)), rgb);
    int lo = -1, hi = -1;
    double gamma = 0;
    out->GetLevels(&lo, &hi, &gamma);
    // The levels start again at 0-255, since the source's 10-20 applied to its own samples. Light
    // type, objective, offsets and brightness are carried over.
    QCOMPARE(lo, 0);
    QCOMPARE(hi, 255);
    QCOMPARE(gamma, 1.0);
    QCOMPARE(out->m_objective, 40.0f);
    QCOMPARE(out->m_lightType, 10u);
    QCOMPARE(out->m_offsetH, 12);
    QCOMPARE(out->m_offsetV, -7);
    QCOMPARE(out->m_brightness, 5);
    QCOMPARE(out->m_cameraGamma, 9);
    QCOMPARE(out->m_reserved2, 77);
    // The stage position is not carried over, and the capture time is new.
    QCOMPARE(out->GetStageX(), int64_t(0));
    QVERIFY(out->m_captureTime != frame.m_captureTime);
    QVERIFY(out->m_dirty);
    QVERIFY(!out->m_displayData);
    QVERIFY(!out->m_processedData);
    // Full-range levels: the display shows the converted bytes unchanged.
    QCOMPARE(displayOf(*out), rgb);
}

void TstKxData::toQImage_data()
{
    QTest::addColumn<int>("type");
    // How the test damages the raw buffer: 0 none, 1 drop it, 2 shorten m_len.
    QTest::addColumn<int>("damage");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("bytesPerPixel");

    QTest::newRow("rgb24 as RGB888") << int(IMAGE_RGB24) << 0 << int(QImage::Format_RGB888) << 3;
    QTest::newRow("rgba32 as RGBA8888") << int(IMAGE_RGBA32) << 0 << int(QImage::Format_RGBA8888) << 4;
    QTest::newRow("gray8 as Grayscale8") << int(IMAGE_GRAY8) << 0 << int(QImage::Format_Grayscale8) << 1;
    QTest::newRow("gray16 as Grayscale16") << int(IMAGE_GRAY16) << 0 << int(QImage::Format_Grayscale16) << 2;
    QTest::newRow("rgb48 null") << int(IMAGE_RGB48) << 0 << int(QImage::Format_Invalid) << 6;
    QTest::newRow("jpeg null") << int(IMAGE_JPEG) << 0 << int(QImage::Format_Invalid) << 0;
    QTest::newRow("type 7 null") << int(kType7) << 0 << int(QImage::Format_Invalid) << 0;
    QTest::newRow("rgb24 without buffer null") << int(IMAGE_RGB24) << 1 << int(QImage::Format_Invalid) << 3;
    QTest::newRow("rgb24 short buffer null") << int(IMAGE_RGB24) << 2 << int(QImage::Format_Invalid) << 3;
}

void TstKxData::toQImage()
{
    QFETCH(int, type);
    QFETCH(int, damage);
    QFETCH(int, format);
    QFETCH(int, bytesPerPixel);

    // Three pixels make a gray8 row of 3 bytes, which is no multiple of 4. QImage assumes aligned
    // rows unless it is told the row length, so this size shows a missing one.
    const int width = 3, height = 2;
    KxData frame(width, height, image_type(type));
    if (frame.m_data) {
        unsigned char *raw = frame.GetData();
        // The largest case has 36 bytes and ends at 35 * 7 + 1 = 246, so no value repeats and a
        // shifted row is noticed.
        for (uint64_t i = 0; i < frame.m_len; ++i)
            raw[i] = uchar(i * 7 + 1);
    }
    if (damage == 1) {
        delete[] frame.m_data;
        frame.m_data = nullptr;
        frame.m_len = frame.m_capacity = 0;
    } else if (damage == 2) {
        // The buffer itself is still whole, but the recorded length no longer covers width *
        // height pixels. That alone has to give a null picture.
        frame.m_len -= 1;
    }

    const QImage shared = frame.ToQImage(false);
    const QImage copied = frame.ToQImage(true);
    if (format == QImage::Format_Invalid) {
        QVERIFY(shared.isNull());
        QVERIFY(copied.isNull());
        return;
    }
    const int bytesPerLine = width * bytesPerPixel;
    QCOMPARE(int(shared.format()), format);
    QCOMPARE(int(copied.format()), format);
    QCOMPARE(shared.size(), QSize(width, height));
    QCOMPARE(copied.size(), QSize(width, height));
    QCOMPARE(shared.bytesPerLine(), bytesPerLine);
    // The shared picture points into the frame's buffer, so it is valid no longer than the frame.
    // The copied one has memory of its own.
    QCOMPARE(shared.constBits(), static_cast<const uchar *>(frame.m_data));
    QVERIFY(copied.constBits() != static_cast<const uchar *>(frame.m_data));
    for (int y = 0; y < height; ++y) {
        // The frame's rows are packed, so the offset is y * bytesPerLine. The copied picture may
        // pad its rows and is therefore read through constScanLine().
        const QByteArray row(reinterpret_cast<const char *>(frame.m_data) + y * bytesPerLine, bytesPerLine);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(copied.constScanLine(y)), bytesPerLine), row);
    }
    // The copy survives the frame's buffer.
    const QByteArray firstRow(reinterpret_cast<const char *>(frame.m_data), bytesPerLine);
    // Clearing the raw bytes stands in for the loss of the buffer: the copied row has to keep its
    // old content.
    std::memset(frame.GetData(), 0, size_t(frame.m_len));
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(copied.constScanLine(0)), bytesPerLine), firstRow);
}

void TstKxData::copy_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("processed");
    // Size the source is Resized to before copying; 0 keeps it.
    QTest::addColumn<int>("resizedWidth");

    QTest::newRow("rgb24 without processed") << int(IMAGE_RGB24) << 4 << 3 << false << 0;
    QTest::newRow("rgb24 with processed") << int(IMAGE_RGB24) << 4 << 3 << true << 0;
    QTest::newRow("gray16 with processed") << int(IMAGE_GRAY16) << 5 << 2 << true << 0;
    QTest::newRow("rgb48 without processed") << int(IMAGE_RGB48) << 2 << 2 << false << 0;
    // After Resize to 2 x 4 the source has a length of 24 in a capacity of 48. The copy takes the
    // 24 bytes in use and no spare room.
    QTest::newRow("resized rgb24 with processed") << int(IMAGE_RGB24) << 4 << 4 << true << 2;
    QTest::newRow("type 7 without buffer") << int(kType7) << 4 << 3 << false << 0;
}

void TstKxData::copy()
{
    QFETCH(int, type);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, processed);
    QFETCH(int, resizedWidth);

    KxData source(width, height, image_type(type));
    if (source.m_data) {
        unsigned char *raw = source.GetData();
        for (uint64_t i = 0; i < source.m_len; ++i)
            raw[i] = uchar(i + 3);
    }
    // Comes before the processed bytes are set, because their length is taken from m_len and has
    // to match the new size.
    if (resizedWidth)
        QVERIFY(source.Resize(resizedWidth, height));
    if (processed) {
        const QByteArray adjusted(int(source.m_len), '\x11');
        source.SetProcessedData(adjusted.constData(), unsigned(adjusted.size()));
    }
    source.SetLevels(12, 200, 2.5);
    source.SetLightType(4);
    source.SetObjective(10.0f);
    source.SetOffset(3, 4);
    source.SetBrightness(6);
    source.SetGamma(7);
    source.m_reserved2 = 8;
    // Written to the fields directly. The checks further down expect that m_reserved and m_factor
    // are back at their defaults in the copy, unlike m_reserved2.
    source.m_reserved = 9;
    source.m_factor = 2.0;
    source.SetStagePosition(100, 200, 300);
    source.m_text = QStringLiteral("note");
    source.m_flag = true;
    source.m_fluoVisible = true;
    source.m_captureTime = QDateTime(QDate(2000, 1, 1), QTime(0, 0));
    // The source owns this child and deletes it. Sharing the pointer with the copy would delete it
    // twice, so the copy has to start without children.
    source.m_children.append(new KxData(1, 1, IMAGE_GRAY8));
    // Builds a display first, so that its absence in the copy means something. The two exempted
    // types have none to build.
    QVERIFY(source.GetDisplayData() || source.m_type == IMAGE_RGBA32 || source.m_type == kType7);

    const QDateTime before = QDateTime::currentDateTime();
    const KxData copy(source);

    QCOMPARE(copy.m_type, source.m_type);
    QCOMPARE(copy.m_width, source.m_width);
    QCOMPARE(copy.m_height, source.m_height);
    QCOMPARE(copy.m_len, source.m_len);
    QCOMPARE(copy.m_capacity, copy.m_len);
    QCOMPARE(copy.m_data != nullptr, source.m_data != nullptr);
    if (copy.m_data) {
        // Raw and processed buffers have to be separate allocations, as each frame frees its own.
        QVERIFY(copy.m_data != source.m_data);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(copy.m_data), int(copy.m_len)),
                 QByteArray(reinterpret_cast<const char *>(source.m_data), int(source.m_len)));
    }
    QCOMPARE(copy.m_processedData != nullptr, processed);
    if (processed) {
        QVERIFY(copy.m_processedData != source.m_processedData);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(copy.m_processedData), int(copy.m_len)),
                 QByteArray(int(copy.m_len), '\x11'));
    }
    // The display is not copied; the dirty flag makes the copy build its own on demand.
    QVERIFY(!copy.m_displayData);
    QVERIFY(copy.m_dirty);

    int lo = -1, hi = -1;
    double gamma = 0;
    copy.GetLevels(&lo, &hi, &gamma);
    QCOMPARE(lo, 12);
    QCOMPARE(hi, 200);
    // The gamma reads 1.0 although SetLevels gave the source 2.5; the two levels do arrive.
    QCOMPARE(gamma, 1.0);
    QCOMPARE(copy.m_lightType, 4u);
    QCOMPARE(copy.m_objective, 10.0f);
    QCOMPARE(copy.m_offsetH, 3);
    QCOMPARE(copy.m_offsetV, 4);
    QCOMPARE(copy.m_brightness, 6);
    QCOMPARE(copy.m_cameraGamma, 7);
    QCOMPARE(copy.m_reserved2, 8);
    // The values from here on are those of a new frame, not of the source. Light type, objective,
    // offsets, brightness and camera gamma above are taken from it.
    QCOMPARE(copy.m_reserved, 0u);
    QCOMPARE(copy.m_factor, 1.0);
    QCOMPARE(copy.GetStageX(), int64_t(0));
    QCOMPARE(copy.GetStageY(), int64_t(0));
    QCOMPARE(copy.GetStageZ(), int64_t(0));
    QVERIFY(copy.m_text.isEmpty());
    QVERIFY(!copy.m_flag);
    QVERIFY(!copy.m_fluoVisible);
    QVERIFY(!copy.IsProcessed());
    QVERIFY(copy.m_children.isEmpty());
    QVERIFY(copy.m_captureTime >= before);
}

void TstKxData::childrenDeletedWithParent()
{
    // Each frame holds a share of its own string; the share is released only
    // when that frame is destroyed.
    QString childProbe = QString("child-%1").arg(1);
    QString grandchildProbe = QString("grandchild-%1").arg(2);
    QString secondProbe = QString("second-%1").arg(3);
    // arg() builds each string on the heap with a single owner, which isDetached() reports as
    // true. The test depends on that starting state.
    QVERIFY(childProbe.isDetached() && grandchildProbe.isDetached() && secondProbe.isDetached());

    auto *parent = new KxData(2, 2, IMAGE_RGB24);
    auto *child = new KxData(2, 2, IMAGE_GRAY8);
    auto *grandchild = new KxData(2, 2, IMAGE_GRAY16);
    auto *second = new KxData(1, 1, kType7);
    child->m_text = childProbe;
    grandchild->m_text = grandchildProbe;
    second->m_text = secondProbe;
    // The child gets its own child before it joins the parent, which makes a tree of three levels.
    // Deleting has to follow it all the way down.
    child->m_children.append(grandchild);
    parent->m_children.append(child);
    parent->m_children.append(second);
    QVERIFY(!childProbe.isDetached() && !grandchildProbe.isDetached() && !secondProbe.isDetached());

    delete parent;
    // A probe that is detached again has lost its second owner. This shows the destruction without
    // touching a deleted frame.
    QVERIFY(childProbe.isDetached());
    QVERIFY(grandchildProbe.isDetached());
    QVERIFY(secondProbe.isDetached());
}

// Follows one frame through setting, replacing, unflagging and clearing its processed bytes. The
// raw bytes stay as they are, which is what makes clearing a way back.
void TstKxData::processedData()
{
    KxData frame(2, 1, IMAGE_RGB24);
    fill(frame, bytes({1, 2, 3, 4, 5, 6}));
    // Builds the display beforehand, so that a cache that SetProcessedData failed to invalidate
    // would show the old bytes.
    QCOMPARE(displayOf(frame), bytes({1, 2, 3, 4, 5, 6}));

    const QByteArray adjusted = bytes({9, 8, 7, 6, 5, 4});
    frame.SetProcessedData(adjusted.constData(), unsigned(adjusted.size()));
    QVERIFY(frame.IsProcessed());
    QVERIFY(frame.m_processedData);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(frame.m_processedData), 6), adjusted);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(frame.m_data), 6), bytes({1, 2, 3, 4, 5, 6}));
    QCOMPARE(displayOf(frame), adjusted);

    const unsigned char *kept = frame.m_processedData;
    // A length below the capacity is accepted, even if it covers less than the image.
    frame.SetProcessedData(adjusted.constData(), 3); // reuses the buffer
    QCOMPARE(frame.m_processedData, kept);

    // Clears the flag alone. The processed bytes stay and are still displayed, so the display
    // follows the buffer and not IsProcessed().
    frame.ClearProcessedFlag();
    QVERIFY(!frame.IsProcessed());
    QCOMPARE(frame.m_processedData, kept);
    QCOMPARE(displayOf(frame), adjusted);

    frame.SetProcessedData(adjusted.constData(), unsigned(adjusted.size()));
    QVERIFY(frame.IsProcessed());
    // Clears the flag and drops both the processed and the display buffer; the next display comes
    // from the raw bytes.
    frame.ClearProcessedData();
    QVERIFY(!frame.IsProcessed());
    QVERIFY(!frame.m_processedData);
    QVERIFY(!frame.m_displayData);
    QCOMPARE(displayOf(frame), bytes({1, 2, 3, 4, 5, 6}));

    // A gray16 frame's display also reads the processed copy.
    KxData gray(1, 1, IMAGE_GRAY16);
    // The raw sample 0 would show black, so white can come from the processed 255 alone, which is
    // the upper default level.
    fill(gray, le16({0}));
    const QByteArray bright = le16({255});
    gray.SetProcessedData(bright.constData(), 2);
    QCOMPARE(displayOf(gray), bytes({255, 255, 255}));
}

void TstKxData::processedDataRefused_data()
{
    QTest::addColumn<int>("resizeTo");
    QTest::addColumn<int>("len");
    QTest::addColumn<bool>("nullSource");

    QTest::newRow("len beyond capacity") << 0 << 301 << false;
    // Resize to 5 x 5 brings the length down to 75 but leaves the capacity at 300. The limit of
    // SetProcessedData is the capacity, which 301 exceeds by one in both rows.
    QTest::newRow("len beyond capacity after resize") << 5 << 301 << false;
    QTest::newRow("null source") << 0 << 3 << true;
}

void TstKxData::processedDataRefused()
{
    QFETCH(int, resizeTo);
    QFETCH(int, len);
    QFETCH(bool, nullSource);

    KxData frame(10, 10, IMAGE_RGB24);
    if (resizeTo)
        QVERIFY(frame.Resize(resizeTo, resizeTo));
    // Taken before the refused call, which also clears m_dirty, so the last two checks can show
    // that the refusal left the cache alone.
    const unsigned char *display = frame.GetDisplayData();
    const QByteArray source(len, '\x7f');
    // Has to precede the call. The test fails if the warning does not appear, so the refusal must
    // not be silent.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("SetProcessedData refused"));
    frame.SetProcessedData(nullSource ? nullptr : source.constData(), unsigned(len));
    QVERIFY(!frame.IsProcessed());
    QVERIFY(!frame.m_processedData);
    QCOMPARE(frame.GetDisplayData(), display);
    QVERIFY(!frame.m_dirty);
}

void TstKxData::allocationFailure_data()
{
    QTest::addColumn<bool>("copy");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("message");

    // The text has to match the logged message exactly, down to the two spaces before height.
    QTest::newRow("constructor rgb48")
        << false << int(IMAGE_RGB48) << "KxData bad_alloc with Width: 2147483647  height: 2147483647";
    QTest::newRow("constructor rgb24")
        << false << int(IMAGE_RGB24) << "KxData bad_alloc with Width: 2147483647  height: 2147483647";
    QTest::newRow("copy constructor")
        << true << int(IMAGE_RGB48)
        << "KxData copy const constructor bad_alloc with Width: 2147483647  height: 2147483647";
}

void TstKxData::allocationFailure()
{
    QFETCH(bool, copy);
    QFETCH(int, type);
    QFETCH(QString, message);

    // Sizes no allocator can serve fail before reaching it.
    bool thrown = false;
    if (copy) {
        // Type 7 allocates nothing, so these dimensions are accepted. Changing the type afterwards
        // makes the copy constructor, and not this one, ask for the impossible size.
        KxData source(INT_MAX, INT_MAX, kType7);
        source.m_type = image_type(type);
        QTest::ignoreMessage(QtCriticalMsg, message.toUtf8().constData());
        try {
            KxData failed(source);
        } catch (const std::bad_alloc &) {
            thrown = true;
        }
        // Puts back the type under which source was built, which fits its missing buffer, before
        // source is destroyed.
        source.m_type = kType7;
    } else {
        QTest::ignoreMessage(QtCriticalMsg, message.toUtf8().constData());
        try {
            // The size is far beyond what new[] can grant. A length error from new[] derives from
            // std::bad_alloc, so the handler catches either kind.
            KxData failed(INT_MAX, INT_MAX, image_type(type));
        } catch (const std::bad_alloc &) {
            thrown = true;
        }
    }
    // Without the flag, a constructor that returned normally would pass unnoticed.
    QVERIFY(thrown);
}

// The frame has room for 4 pixels. A recorded length of 16 pixels has to be cut to those 4, while
// a length of 1 is respected, so the smaller of length and capacity decides.
void TstKxData::lengthBeyondCapacity_data()
{
    QTest::addColumn<int>("type");
    // m_len as a creator set it, in pixels of the type.
    QTest::addColumn<int>("lenPixels");
    QTest::addColumn<int>("countedPixels");

    QTest::newRow("rgb24 length four times capacity") << int(IMAGE_RGB24) << 16 << 4;
    QTest::newRow("gray8 length four times capacity") << int(IMAGE_GRAY8) << 16 << 4;
    QTest::newRow("gray16 length four times capacity") << int(IMAGE_GRAY16) << 16 << 4;
    QTest::newRow("rgb48 length four times capacity") << int(IMAGE_RGB48) << 16 << 4;
    QTest::newRow("rgba32 length four times capacity") << int(IMAGE_RGBA32) << 16 << 4;
    QTest::newRow("rgb24 short length") << int(IMAGE_RGB24) << 1 << 1;
    QTest::newRow("gray16 short length") << int(IMAGE_GRAY16) << 1 << 1;
}

void TstKxData::lengthBeyondCapacity()
{
    QFETCH(int, type);
    QFETCH(int, lenPixels);
    QFETCH(int, countedPixels);

    // 4 x 1 frame whose m_len disagrees with its buffer: every operation stays
    // inside the allocation (the sanitizer build checks the reads and writes).
    KxData frame(4, 1, image_type(type));
    const int bytesPerPixel = KxData::BytesPerPixel(frame.m_type);
    // Fills the whole capacity with one byte value, so the samples are equal whatever the type.
    // For gray16 that means a range of zero and hence no counts.
    std::memset(frame.GetData(), 1, size_t(frame.m_capacity));
    frame.m_len = uint64_t(lenPixels) * uint64_t(bytesPerPixel);

    frame.GetDisplayData();
    QVector<double> r, g, b, k;
    frame.GetHistogram(r, g, b, k, QRect());
    double counted = 0;
    // Each counted pixel adds 1 to one red bin, so the sum is the number of pixels that were read.
    for (double v : r)
        counted += v;
    if (frame.m_type == IMAGE_GRAY16)
        QCOMPARE(counted, 0.0); // a single value adds nothing
    else
        QCOMPARE(counted, double(countedPixels));

    // The result is not inspected; the call is made so that its reads and writes run. It is null
    // for rgb48.
    std::unique_ptr<KxData> converted(frame.ToRGB24());
    const KxData copy(frame);
    // The copy has to correct the mismatch instead of inheriting it.
    QVERIFY(copy.m_len <= copy.m_capacity);
    // A length above the capacity does not prevent a picture, as the buffer still holds the 4
    // pixels. A length below them does, and rgb48 has no picture format here.
    QCOMPARE(frame.ToQImage(true).isNull(), lenPixels < 4 || frame.m_type == IMAGE_RGB48);

    // A crop that rewrote only the size still has room for every pixel of the
    // buffer in a newly allocated display.
    frame.SetLightType(0);
    // SetLightType has just dropped the display buffer, so the next request allocates one. Length
    // now covers 4 pixels and size just 1; a buffer sized by width * height would be too short for
    // 4 converted pixels.
    frame.m_len = frame.m_capacity;
    frame.m_width = 1;
    frame.m_height = 1;
    frame.GetDisplayData();
}

// Stands after the class because the macro names it, and the moc file follows for the same reason.
TV_TEST_MAIN(TstKxData)

#include "tst_kxdata.moc"
