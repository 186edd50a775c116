#include "frameimage.h"
#include "kxdata.h"
#include "testkit.h"

#include <QImage>

#include <cstring>

using ORVIK::GENERAL::FrameImage;
using ORVIK::GENERAL::image_type;
using ORVIK::GENERAL::KxData;
using ORVIK::GENERAL::IMAGE_GRAY8;
using ORVIK::GENERAL::IMAGE_RGB24;

class TstFrameImage : public QObject
{
    Q_OBJECT

private slots:
    void refused_data();
    void refused();
    void picturesShareTheFrame();
};

void TstFrameImage::refused_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    // How the test damages the frame: 0 none, 1 drop the buffer, 2 shorten m_len,
    // 3 widen beyond the buffer.
    QTest::addColumn<int>("damage");

    QTest::newRow("gray8 frame") << int(IMAGE_GRAY8) << 4 << 2 << 0;
    QTest::newRow("empty width") << int(IMAGE_RGB24) << 0 << 2 << 0;
    QTest::newRow("empty height") << int(IMAGE_RGB24) << 4 << 0 << 0;
    QTest::newRow("no buffer") << int(IMAGE_RGB24) << 4 << 2 << 1;
    QTest::newRow("short length") << int(IMAGE_RGB24) << 4 << 2 << 2;
    QTest::newRow("width beyond buffer") << int(IMAGE_RGB24) << 4 << 2 << 3;
}

// Refused frames give a null picture and are freed (the sanitizer build checks
// that nothing leaks).
void TstFrameImage::refused()
{
    QFETCH(int, type);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, damage);

    auto *frame = new KxData(width, height, image_type(type));
    if (damage == 1) {
        delete[] frame->m_data;
        frame->m_data = nullptr;
    } else if (damage == 2) {
        frame->m_len -= 1;
    } else if (damage == 3) {
        frame->m_width += 1;
    }
    QVERIFY(FrameImage::adoptRgb24(frame).isNull());
    QVERIFY(FrameImage::adoptRgb24(nullptr).isNull());
}

// The picture shows the frame's bytes without a copy and keeps them while any
// copy of it lives.
void TstFrameImage::picturesShareTheFrame()
{
    auto *frame = new KxData(5, 3, IMAGE_RGB24);
    unsigned char *data = frame->GetData();
    for (uint64_t i = 0; i < frame->m_len; ++i)
        data[i] = uchar(i * 7 + 1);
    QImage kept;
    {
        const QImage image = FrameImage::adoptRgb24(frame);
        QVERIFY(!image.isNull());
        QCOMPARE(image.format(), QImage::Format_RGB888);
        QCOMPARE(image.size(), QSize(5, 3));
        QCOMPARE(image.bytesPerLine(), 15);
        QCOMPARE(image.constBits(), static_cast<const uchar *>(data));
        kept = image;
    }
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
            const int i = (y * 5 + x) * 3;
            QCOMPARE(kept.pixel(x, y), qRgb(uchar(i * 7 + 1), uchar(i * 7 + 8), uchar(i * 7 + 15)));
        }
    }
    // A second picture made from it detaches; the frame goes with the last one.
    QImage changed = kept;
    changed.setPixel(0, 0, qRgb(1, 2, 3));
    QCOMPARE(kept.pixel(0, 0), qRgb(1, 8, 15));
    kept = QImage();
    QCOMPARE(changed.pixel(0, 0), qRgb(1, 2, 3));
    QCOMPARE(changed.pixel(4, 2), qRgb(uchar(42 * 7 + 1), uchar(42 * 7 + 8), uchar(42 * 7 + 15)));
}

TV_TEST_MAIN(TstFrameImage)

#include "tst_frameimage.moc"
