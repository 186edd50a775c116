/*
 * Checks the ippi calls for colour-filter conversion, channel copying and mirroring on small
 * images held in vectors. Slots with a matching _data slot run once per row of its table and build
 * fresh buffers each time. Expected pixels are written out by hand, follow from flat colours, or
 * come from a second call with another memory layout. The last slot uses the fault hook, whose
 * setting stays in force across calls until it is set back.
 */
#include "testkit.h"

#include "ipp.h"
#include "ippfaults.h"

#include <vector>

class TstIpp : public QObject
{
    Q_OBJECT

private slots:
    void badArguments_data();
    void badArguments();
    void cfaGridsByMeaning_data();
    void cfaGridsByMeaning();
    void negativeStepWritesUpwards();
    void copyKeepsFourthComponent();
    void mirrorAxes_data();
    void mirrorAxes();
    void forcedStatus();
};

void TstIpp::badArguments_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<int>("status");
    QTest::newRow("cfa null source") << 0 << int(ippStsNullPtrErr);
    QTest::newRow("cfa roi outside") << 1 << int(ippStsSizeErr);
    QTest::newRow("cfa short source step") << 2 << int(ippStsStepErr);
    QTest::newRow("cfa short destination step") << 3 << int(ippStsStepErr);
    QTest::newRow("cfa grid 4") << 4 << int(ippStsBadArgErr);
    QTest::newRow("cfa interpolation 1") << 5 << int(ippStsBadArgErr);
    QTest::newRow("cfa odd 16-bit step") << 6 << int(ippStsStepErr);
    QTest::newRow("mirror zero size") << 7 << int(ippStsSizeErr);
    QTest::newRow("mirror axis 3") << 8 << int(ippStsBadArgErr);
    QTest::newRow("copy short destination step") << 9 << int(ippStsStepErr);
    QTest::newRow("copy null") << 10 << int(ippStsNullPtrErr);
}

void TstIpp::badArguments()
{
    QFETCH(int, which);
    QFETCH(int, status);
    // Both destinations start as 0xEE in each element, so the loops at the end can tell that a
    // refused call wrote nothing.
    std::vector<Ipp8u> src(64, 7), dst(256, 0xEE);
    std::vector<Ipp16u> src16(64, 7), dst16(256, 0xEE);
    const IppiSize size{8, 8};
    const IppiRect all{0, 0, 8, 8};
    IppStatus got = ippStsNoErr;
    switch (which) {
    case 0: got = ippiCFAToRGB_8u_C1C3R(nullptr, all, size, 8, dst.data(), 24, ippiBayerBGGR, 0); break;
    // Column 1 plus width 8 ends at 9, one past the 8 columns of the image.
    case 1: got = ippiCFAToRGB_8u_C1C3R(src.data(), IppiRect{1, 0, 8, 8}, size, 8, dst.data(), 24, ippiBayerBGGR, 0); break;
    case 2: got = ippiCFAToRGB_8u_C1C3R(src.data(), all, size, 7, dst.data(), 24, ippiBayerBGGR, 0); break;
    // Negative steps are legal, so the size counts without the sign: 8 pixels of 3 bytes need 24,
    // and 23 is one short.
    case 3: got = ippiCFAToRGB_8u_C1C3R(src.data(), all, size, 8, dst.data(), -23, ippiBayerBGGR, 0); break;
    case 4: got = ippiCFAToRGB_8u_C1C3R(src.data(), all, size, 8, dst.data(), 24, IppiBayerGrid(4), 0); break;
    case 5: got = ippiCFAToRGB_8u_C1C3R(src.data(), all, size, 8, dst.data(), 24, ippiBayerBGGR, 1); break;
    // Step 9 is long enough for a row of four 16-bit samples (8 bytes), so the refusal comes from
    // its being odd.
    case 6: got = ippiCFAToRGB_16u_C1C3R(src16.data(), IppiRect{0, 0, 4, 4}, IppiSize{4, 4}, 9, dst16.data(), 24, ippiBayerBGGR, 0); break;
    case 7: got = ippiMirror_8u_C3IR(dst.data(), 24, IppiSize{0, 8}, ippAxsBoth); break;
    case 8: got = ippiMirror_16u_C1IR(dst16.data(), 16, size, IppiAxis(3)); break;
    // The source step of 24 fits exactly, but 8 destination pixels of four components need 32
    // bytes.
    case 9: got = ippiCopy_8u_C3AC4R(src.data(), 24, dst.data(), 31, IppiSize{8, 2}); break;
    case 10: got = ippiCopy_16u_C3AC4R(nullptr, 48, dst16.data(), 64, IppiSize{8, 2}); break;
    }
    QCOMPARE(int(got), status);
    for (Ipp8u v : dst)
        QCOMPARE(int(v), 0xEE);
    for (Ipp16u v : dst16)
        QCOMPARE(int(v), 0xEE);
}

void TstIpp::cfaGridsByMeaning_data()
{
    QTest::addColumn<int>("grid");
    QTest::addColumn<QString>("cell");
    QTest::newRow("BGGR") << int(ippiBayerBGGR) << "BGGR";
    QTest::newRow("RGGB") << int(ippiBayerRGGB) << "RGGB";
    QTest::newRow("GBRG") << int(ippiBayerGBRG) << "GBRG";
    QTest::newRow("GRBG") << int(ippiBayerGRBG) << "GRBG";
}

void TstIpp::cfaGridsByMeaning()
{
    QFETCH(int, grid);
    QFETCH(QString, cell);
    const int w = 6, h = 4;
    std::vector<Ipp16u> raw(w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The cell name lists the 2 x 2 pattern row by row. For GBRG, y = 1 and x = 0 give
            // index 2, the letter R, and so the raw value 4000.
            const QChar c = cell[(y & 1) * 2 + (x & 1)];
            raw[y * w + x] = c == QLatin1Char('R') ? 4000 : c == QLatin1Char('G') ? 2000 : 90;
        }
    std::vector<Ipp16u> out(w * 3 * h);
    QCOMPARE(int(ippiCFAToRGB_16u_C1C3R(raw.data(), IppiRect{0, 0, w, h}, IppiSize{w, h}, w * 2, out.data(), w * 6,
                                        IppiBayerGrid(grid), 0)),
             int(ippStsNoErr));
    // Every sample of one colour is equal, so averaging neighbours of the right colour gives the
    // exact value at the borders too. A grid read wrongly would mix 4000, 2000 and 90.
    for (int i = 0; i < w * h; ++i) {
        QCOMPARE(int(out[i * 3]), 4000);
        QCOMPARE(int(out[i * 3 + 1]), 2000);
        QCOMPARE(int(out[i * 3 + 2]), 90);
    }
}

void TstIpp::negativeStepWritesUpwards()
{
    const int w = 4, h = 4;
    std::vector<Ipp8u> raw(w * h);
    // The values run from 0 to 150 without wrapping, so the rows differ and a wrong row order
    // shows.
    for (int i = 0; i < w * h; ++i)
        raw[i] = Ipp8u(i * 10);
    std::vector<Ipp8u> down(w * 3 * h), up(w * 3 * h);
    QCOMPARE(int(ippiCFAToRGB_8u_C1C3R(raw.data(), IppiRect{0, 0, w, h}, IppiSize{w, h}, w, down.data(), w * 3,
                                       ippiBayerRGGB, 0)),
             0);
    // With a negative step the pointer names the first row written, which is the last in memory:
    // offset 36, then 24, 12 and 0.
    QCOMPARE(int(ippiCFAToRGB_8u_C1C3R(raw.data(), IppiRect{0, 0, w, h}, IppiSize{w, h}, w,
                                       up.data() + (h - 1) * w * 3, -w * 3, ippiBayerRGGB, 0)),
             0);
    for (int r = 0; r < h; ++r)
        QVERIFY(std::equal(down.begin() + r * w * 3, down.begin() + (r + 1) * w * 3, up.begin() + (h - 1 - r) * w * 3));
}

void TstIpp::copyKeepsFourthComponent()
{
    std::vector<Ipp8u> src = {1, 2, 3, 4, 5, 6, 0, 0}; // two pixels, step 8
    std::vector<Ipp8u> dst(8, 0x77);
    QCOMPARE(int(ippiCopy_8u_C3AC4R(src.data(), 8, dst.data(), 8, IppiSize{2, 1})), 0);
    // The fourth byte of each destination pixel keeps its 0x77, and the source moves on by three
    // bytes per pixel, not four.
    QCOMPARE(dst, (std::vector<Ipp8u>{1, 2, 3, 0x77, 4, 5, 6, 0x77}));
}

void TstIpp::mirrorAxes_data()
{
    QTest::addColumn<int>("axis");
    QTest::addColumn<QList<int>>("expected");
    QTest::newRow("vertical axis: left-right") << int(ippAxsVertical) << QList<int>{3, 2, 1, 6, 5, 4};
    QTest::newRow("horizontal axis: top-bottom") << int(ippAxsHorizontal) << QList<int>{4, 5, 6, 1, 2, 3};
    QTest::newRow("both") << int(ippAxsBoth) << QList<int>{6, 5, 4, 3, 2, 1};
}

void TstIpp::mirrorAxes()
{
    QFETCH(int, axis);
    QFETCH(QList<int>, expected);
    // The step of 8 bytes is four samples, so the 99 after each row is padding that the mirror
    // must leave in place.
    std::vector<Ipp16u> img = {1, 2, 3, 99, 4, 5, 6, 99}; // 3 x 2, step 8 bytes
    QCOMPARE(int(ippiMirror_16u_C1IR(img.data(), 8, IppiSize{3, 2}, IppiAxis(axis))), 0);
    QCOMPARE((QList<int>{img[0], img[1], img[2], img[4], img[5], img[6]}), expected);
    QCOMPARE(int(img[3]), 99);
}

void TstIpp::forcedStatus()
{
    std::vector<Ipp8u> img(12, 1);
    // The arguments below are valid, so -17 can only come from the hook; the same call after the
    // reset returns 0.
    tvIppSetForcedStatus(-17);
    QCOMPARE(int(ippiMirror_8u_C3IR(img.data(), 12, IppiSize{4, 1}, ippAxsVertical)), -17);
    tvIppSetForcedStatus(ippStsNoErr);
    QCOMPARE(int(ippiMirror_8u_C3IR(img.data(), 12, IppiSize{4, 1}, ippAxsVertical)), 0);
}

TV_TEST_MAIN(TstIpp)
#include "tst_ipp.moc"
