/*
 * Checks that the vector loops turning gray8, gray16 and rgba32 pixels into RGB24 give the same
 * bytes as the scalar loops. The loop tests call the supported forms directly through runLoop,
 * which puts guard bytes around the output, and compare whole buffers with the scalar result. The
 * later tests go through KxData, whose ToRGB24 and GetDisplayData must match the scalar bytes too.
 * Without a vector form the loop tests skip themselves, while the KxData tests still run.
 */
#include "kxdata.h"
#include "testkit.h"
#include "torgb24.h"
#include "torgb24_kernels.h"

#include <QByteArray>
#include <QVector>

#include <cstring>
#include <memory>

using ORVIK::GENERAL::image_type;
using ORVIK::GENERAL::KxData;
using ORVIK::GENERAL::IMAGE_GRAY16;
using ORVIK::GENERAL::IMAGE_GRAY8;
using ORVIK::GENERAL::IMAGE_RGB24;
using ORVIK::GENERAL::IMAGE_RGBA32;
namespace torgb24 = ORVIK::GENERAL::torgb24;

namespace {

using torgb24::Loop;
using Form = torgb24::Forms;

// Vector forms this processor can run, slowest first; the scalar form is
// their reference.
QVector<Form> vectorForms()
{
    QVector<Form> forms;
    // Prepending reverses the order of supportedForms(), so its first vector entry ends up last
    // here. picksVectorForm depends on this when it takes last() as the form that should be
    // chosen.
    for (const Form &form : torgb24::supportedForms()) {
        // The gray8 pointer alone identifies the scalar entry, so a vector form that reused the
        // scalar gray8 loop would drop out of the tests.
        if (form.gray8 != torgb24::scalar::gray8)
            forms.prepend(form);
    }
    return forms;
}

Loop scalarLoop(int type)
{
    switch (type) {
    case IMAGE_GRAY8:
        return torgb24::scalar::gray8;
    case IMAGE_GRAY16:
        return torgb24::scalar::gray16;
    // IMAGE_RGB24 would also land here and be read as rgba32, so callers must handle it before
    // asking for a loop.
    default:
        return torgb24::scalar::rgba32;
    }
}

Loop formLoop(const Form &form, int type)
{
    switch (type) {
    case IMAGE_GRAY8:
        return form.gray8;
    case IMAGE_GRAY16:
        return form.gray16;
    default:
        return form.rgba32;
    }
}

// The unsigned 32-bit arithmetic wraps, so a given seed yields the same bytes on each run and a
// failure can be repeated. Seed 0 first becomes 1013904223, whose top byte gives 60.
QByteArray noise(int bytes, uint32_t seed)
{
    QByteArray out(bytes, Qt::Uninitialized);
    for (int i = 0; i < bytes; ++i) {
        seed = seed * 1664525u + 1013904223u;
        out[i] = char(seed >> 24);
    }
    return out;
}

// dst of loop over src at the given misalignments, with guard bytes on both
// sides that must come back untouched.
constexpr int kGuard = 64;
constexpr char kGuardByte = char(0xA5);

// Returns the whole buffer, guards included, so comparing two results also compares what was
// written outside the pixels. With 17 pixels and dstOffset 1 it has 64 + 1 + 51 + 64 = 180 bytes;
// the loop should fill bytes 65 to 115 and leave the rest at kGuardByte.
QByteArray runLoop(Loop loop, const QByteArray &src, int srcOffset, int pixels, int dstOffset)
{
    QByteArray in(srcOffset, char(0x5A));
    in += src;
    QByteArray out(kGuard + dstOffset + pixels * 3 + kGuard, kGuardByte);
    loop(reinterpret_cast<unsigned char *>(out.data()) + kGuard + dstOffset,
         reinterpret_cast<const unsigned char *>(in.constData()) + srcOffset, size_t(pixels));
    return out;
}

} // namespace

class TstToRgb24 : public QObject
{
    Q_OBJECT

private slots:
    void vectorEqualsScalar_data();
    void vectorEqualsScalar();
    void gray16EverySample();
    void toRGB24EqualsScalar_data();
    void toRGB24EqualsScalar();
    void gray8DisplayEqualsScalar();
    void picksVectorForm();
};

void TstToRgb24::vectorEqualsScalar_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("pixels");
    QTest::addColumn<int>("srcOffset");
    QTest::addColumn<int>("dstOffset");

    const struct
    {
        const char *name;
        int type;
    } types[] = {{"gray8", IMAGE_GRAY8}, {"gray16", IMAGE_GRAY16}, {"rgba32", IMAGE_RGBA32}};
    // Around one and two vector steps, a single pixel, none, and a long odd run.
    for (const auto &t : types) {
        for (const int pixels : {0, 1, 3, 15, 16, 17, 31, 32, 33, 47, 1021}) {
            QTest::addRow("%s %d aligned", t.name, pixels) << t.type << pixels << 0 << 0;
            QTest::addRow("%s %d misaligned", t.name, pixels) << t.type << pixels << 3 << 1;
        }
        QTest::addRow("%s 4099 odd source", t.name) << t.type << 4099 << 1 << 0;
        QTest::addRow("%s 4099 odd destination", t.name) << t.type << 4099 << 0 << 7;
    }
}

void TstToRgb24::vectorEqualsScalar()
{
    QFETCH(int, type);
    QFETCH(int, pixels);
    QFETCH(int, srcOffset);
    QFETCH(int, dstOffset);

    const QVector<Form> forms = vectorForms();
    if (forms.isEmpty())
        QSKIP("this processor runs no vector form (needs SSSE3)");
    const QByteArray src = noise(pixels * KxData::BytesPerPixel(image_type(type)), uint32_t(pixels));
    const QByteArray expected = runLoop(scalarLoop(type), src, srcOffset, pixels, dstOffset);
    // These two checks hold the scalar loop to its bounds. The vector forms get the same check
    // from the full comparison below, since expected is known to have intact guards by then.
    QCOMPARE(expected.left(kGuard + dstOffset), QByteArray(kGuard + dstOffset, kGuardByte));
    QCOMPARE(expected.right(kGuard), QByteArray(kGuard, kGuardByte));
    for (const Form &form : forms) {
        const QByteArray got = runLoop(formLoop(form, type), src, srcOffset, pixels, dstOffset);
        if (got != expected) {
            int at = 0;
            // No bound is needed: both buffers come from runLoop with the same sizes, so unequal
            // contents must differ at some index before the end.
            while (got[at] == expected[at])
                ++at;
            // The number counts from the first output byte. With dstOffset 1, index 70 is reported
            // as 5, and a negative number means bytes before the output were changed.
            QFAIL(qPrintable(QStringLiteral("%1 differs from scalar at output byte %2")
                                 .arg(QLatin1String(form.name))
                                 .arg(at - kGuard - dstOffset)));
        }
    }
}

// Every 16-bit value, in every position of a vector step.
void TstToRgb24::gray16EverySample()
{
    const QVector<Form> forms = vectorForms();
    if (forms.isEmpty())
        QSKIP("this processor runs no vector form (needs SSSE3)");
    QByteArray src(65536 * 2 + 2, Qt::Uninitialized);
    for (int shift = 0; shift < 2; ++shift) {
        // A one-sample shift moves each value to the other half of its step.
        for (int v = 0; v < 65536; ++v) {
            // Samples are stored low byte first. In the shifted pass index 0 is not rewritten and
            // still holds the value 0 from the first pass.
            src[(v + shift) * 2] = char(v & 0xff);
            src[(v + shift) * 2 + 1] = char(v >> 8);
        }
        const int pixels = 65536 + shift;
        const QByteArray expected = runLoop(torgb24::scalar::gray16, src, 0, pixels, 0);
        // Pins the reference to a fixed value, as the comparisons below would accept an error
        // shared by both sides. The index is the first byte of the last pixel, where sample 65535
        // must give 254, not 255.
        QCOMPARE(uint8_t(expected[kGuard + 3 * (65535 + shift)]), uint8_t(254));
        for (const Form &form : forms)
            QVERIFY2(runLoop(form.gray16, src, 0, pixels, 0) == expected, form.name);
    }
}

void TstToRgb24::toRGB24EqualsScalar_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("levelMin");
    QTest::addColumn<int>("levelMax");
    QTest::addColumn<int>("lightType");
    // Pixels the creator left in m_len; -1: all of them.
    QTest::addColumn<int>("lenPixels");

    const struct
    {
        const char *name;
        int type;
    } types[] = {{"gray8", IMAGE_GRAY8}, {"gray16", IMAGE_GRAY16}, {"rgba32", IMAGE_RGBA32},
                 {"rgb24", IMAGE_RGB24}};
    for (const auto &t : types) {
        QTest::addRow("%s 1x1", t.name) << t.type << 1 << 1 << 0 << 255 << 0 << -1;
        QTest::addRow("%s 17x3", t.name) << t.type << 17 << 3 << 0 << 255 << 0 << -1;
        QTest::addRow("%s 1x19", t.name) << t.type << 1 << 19 << 0 << 255 << 0 << -1;
        QTest::addRow("%s 641x7 narrow levels", t.name) << t.type << 641 << 7 << 10 << 20 << 0 << -1;
        QTest::addRow("%s 33x5 reversed levels", t.name) << t.type << 33 << 5 << 200 << 50 << 0 << -1;
        QTest::addRow("%s 33x5 equal levels", t.name) << t.type << 33 << 5 << 90 << 90 << 0 << -1;
        QTest::addRow("%s 33x5 16-bit levels", t.name) << t.type << 33 << 5 << 1000 << 60000 << 0 << -1;
        QTest::addRow("%s 33x5 red view", t.name) << t.type << 33 << 5 << 10 << 20 << 1 << -1;
        // Keeps 50 of 165 pixels: the first 150 output bytes are converted and the other 345 must
        // be zero.
        QTest::addRow("%s 33x5 short length", t.name) << t.type << 33 << 5 << 0 << 255 << 0 << 50;
    }
}

// ToRGB24 gives the scalar form's bytes whatever the levels and light type;
// pixels beyond a short m_len come out zero.
void TstToRgb24::toRGB24EqualsScalar()
{
    QFETCH(int, type);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, levelMin);
    QFETCH(int, levelMax);
    QFETCH(int, lightType);
    QFETCH(int, lenPixels);

    KxData frame(width, height, image_type(type));
    const int bytesPerPixel = KxData::BytesPerPixel(frame.m_type);
    const QByteArray raw = noise(int(frame.m_capacity), uint32_t(width * 31 + height));
    std::memcpy(frame.GetData(), raw.constData(), size_t(raw.size()));
    frame.SetLevels(levelMin, levelMax, 1.0);
    frame.SetLightType(lightType);
    // The raw buffer is converted, never the processed one.
    const QByteArray processed(int(frame.m_capacity), char(0x33));
    // The constant fill differs from the noise in the raw buffer, so converting the wrong buffer
    // shows up in the comparison.
    frame.SetProcessedData(processed.constData(), unsigned(processed.size()));
    const int pixels = width * height;
    const int kept = lenPixels < 0 ? pixels : lenPixels;
    frame.m_len = uint64_t(kept) * uint64_t(bytesPerPixel);

    QByteArray expected(pixels * 3, '\0');
    // scalarLoop has no RGB24 case, and these source bytes should pass through in their order.
    if (type == IMAGE_RGB24)
        std::memcpy(expected.data(), raw.constData(), size_t(kept) * 3);
    else
        scalarLoop(type)(reinterpret_cast<unsigned char *>(expected.data()),
                         reinterpret_cast<const unsigned char *>(raw.constData()), size_t(kept));

    std::unique_ptr<KxData> out(frame.ToRGB24());
    QVERIFY(out);
    QCOMPARE(out->m_type, IMAGE_RGB24);
    QCOMPARE(out->m_len, uint64_t(pixels) * 3);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(out->m_data), int(out->m_len)), expected);
    // Neither expected value is -1, so a GetLevels that leaves the variables untouched fails. The
    // result must report 0 to 255 whatever levels the source frame had.
    int lo = -1, hi = -1;
    out->GetLevels(&lo, &hi, nullptr);
    QCOMPARE(lo, 0);
    QCOMPARE(hi, 255);
}

// The gray display buffer shares the conversion (levels do not apply to 8-bit gray).
void TstToRgb24::gray8DisplayEqualsScalar()
{
    KxData frame(37, 3, IMAGE_GRAY8);
    const QByteArray raw = noise(int(frame.m_capacity), 7);
    std::memcpy(frame.GetData(), raw.constData(), size_t(raw.size()));
    frame.SetLevels(10, 20, 1.0);
    QByteArray expected(raw.size() * 3, '\0');
    torgb24::scalar::gray8(reinterpret_cast<unsigned char *>(expected.data()),
                           reinterpret_cast<const unsigned char *>(raw.constData()), size_t(raw.size()));
    // The pointer carries no length, so the comparison takes its size from expected, three bytes
    // per gray sample.
    const unsigned char *display = frame.GetDisplayData();
    QVERIFY(display);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(display), expected.size()), expected);
}

// A processor with a vector form gets it.
void TstToRgb24::picksVectorForm()
{
    const QVector<Form> forms = vectorForms();
    if (forms.isEmpty())
        QCOMPARE(QByteArray(torgb24::chosenForm()), QByteArray("scalar"));
    else
        QCOMPARE(QByteArray(torgb24::chosenForm()), QByteArray(forms.last().name));
}

TV_TEST_MAIN(TstToRgb24)

#include "tst_torgb24.moc"
