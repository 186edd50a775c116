/*
 * Checks the library's tile blend with flat colours, along one seam, and on random pictures
 * compared byte for byte with a slow reference. The reference measures how far an overlap pixel
 * lies from the tile's own area and from the outer frame beside the overlap, and mixes tile and
 * background by that ratio. A mask value below 128 means overlap. The library object is created
 * once in initTestCase and shared by all tests. The blend writes over the tile, so a test that
 * needs the old pixels copies them first. Refused arguments must leave the tile as it was.
 */
#include "algorithmlibrary.h"
#include "orvikalgorithm.h"
#include "testkit.h"

#include <QByteArray>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

using ORVIK::GENERAL::AlgorithmLibrary;

namespace {

// Tight 3-channel rows.
struct Rgb
{
    int width = 0;
    int height = 0;
    QByteArray bytes;
    Rgb(int w, int h, int value) : width(w), height(h), bytes(w * h * 3, char(value)) {}
    // The bytes are stored as char, which may be signed; the cast makes 250 read as 250 and not as
    // -6.
    uchar at(int x, int y, int c = 0) const { return uchar(bytes[(y * width + x) * 3 + c]); }
    void set(int x, int y, int value)
    {
        for (int c = 0; c < 3; ++c)
            bytes[(y * width + x) * 3 + c] = char(value);
    }
    // The non-const data() detaches a shared QByteArray, so writes through this pointer do not
    // reach a copy taken before the call.
    unsigned char *data() { return reinterpret_cast<unsigned char *>(bytes.data()); }
};

enum class Overlap { None, LeftStrip, Everywhere, Corner };

// The divisions are whole-numbered: at 61 x 23 the strip is columns 0 to 19, the corner columns 0
// to 29 and rows 0 to 10.
Rgb makeMask(int w, int h, Overlap overlap)
{
    Rgb mask(w, h, 255);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            bool black = false;
            switch (overlap) {
            case Overlap::None: break;
            case Overlap::LeftStrip: black = x < w / 3; break;
            case Overlap::Everywhere: black = true; break;
            case Overlap::Corner: black = x < w / 2 && y < h / 2; break;
            }
            if (black)
                mask.set(x, y, 0);
        }
    return mask;
}

int blend(COrvikAlgorithmDllLite *alg, Rgb *tile, Rgb *background, Rgb *mask, int channels = 3,
          int count = 3)
{
    OrvikSignal r;
    r.inputs = {tile->data(), background->data(), mask->data()};
    // The tile's buffer is input and output at once, so the blend works in place.
    r.outputs = {tile->data()};
    r.height = tile->height;
    r.width = tile->width;
    r.inChannels = channels;
    r.inCount = count;
    r.outChannels = 3;
    r.outCount = 1;
    r.flag = 1;
    r.intParams = {0};
    return alg->OrvikAlogrithmLiteProcess(&r, ORVIK_ALG_BLEND_TILE);
}

// The blend over the whole padded tile, as the operation defines it, with
// the distance transform worked out to its fixed point: the L2 5 x 5 chamfer
// steps and costs in 16.16 fixed point, every pixel outside the map at the
// transform's start value (INT_MAX >> 2), floats as value / 65536.
std::vector<float> chamferDistances(const std::vector<uchar> &zero, int w, int h)
{
    const int64_t outside = INT_MAX >> 2;
    // Far above the outside value plus a step, so the first forward pass replaces it in every
    // unmarked pixel: each has a neighbour outside the map or one already visited. It does not fit
    // in 32 bits.
    const int64_t unknown = int64_t(1) << 40;
    // Rounded once to whole units of 1/65536: 65536, 91750 and 143976. Sums of these integers are
    // exact, so the order of the steps cannot change a distance.
    const int64_t hv = std::lround(1.0f * 65536), diag = std::lround(1.4f * 65536),
                  knight = std::lround(2.1969f * 65536);
    struct Step { int dx, dy; int64_t cost; };
    const Step steps[] = {{1, 0, hv},      {-1, 0, hv},     {0, 1, hv},      {0, -1, hv},
                          {1, 1, diag},    {1, -1, diag},   {-1, 1, diag},   {-1, -1, diag},
                          {1, 2, knight},  {1, -2, knight}, {-1, 2, knight}, {-1, -2, knight},
                          {2, 1, knight},  {2, -1, knight}, {-2, 1, knight}, {-2, -1, knight}};
    std::vector<int64_t> d(size_t(w) * h);
    for (size_t i = 0; i < d.size(); ++i)
        d[i] = zero[i] ? 0 : unknown;
    // Passes run alternately from the first and the last pixel, so distances spread quickly both
    // ways. Values only go down, and the loop ends after a pass in which no neighbour offers a
    // shorter way to any pixel.
    for (bool changed = true, forward = true; changed; forward = !forward) {
        changed = false;
        for (int k = 0; k < w * h; ++k) {
            const int i = forward ? k : w * h - 1 - k;
            const int x = i % w, y = i / w;
            int64_t best = d[i];
            for (const Step &s : steps) {
                const int nx = x + s.dx, ny = y + s.dy;
                const bool inside = nx >= 0 && nx < w && ny >= 0 && ny < h;
                // A map without a marked pixel still gets finite distances, counted from beyond
                // its edge: a corner pixel ends at (536870911 + 65536) / 65536, about 8193.
                best = std::min(best, (inside ? d[size_t(ny) * w + nx] : outside) + s.cost);
            }
            if (best < d[i]) {
                d[i] = best;
                changed = true;
            }
        }
    }
    std::vector<float> out(d.size());
    // Only the conversion to float can round; multiplying by a power of two is exact.
    for (size_t i = 0; i < d.size(); ++i)
        out[i] = float(d[i]) * (1.0f / 65536.0f);
    return out;
}

// Both maps have a frame of one pixel around the tile, so tile pixel (x, y) sits at (x + 1, y +
// 1). One map marks the own pixels, the other the frame pixels beside an overlap.
void referenceBlend(Rgb *tile, const Rgb &background, const Rgb &mask)
{
    const int w = tile->width, h = tile->height, pw = w + 2, ph = h + 2;
    auto overlap = [&](int x, int y) {
        // Clamping gives a frame position the mask of the nearest tile pixel, corners included.
        return mask.at(std::clamp(x, 0, w - 1), std::clamp(y, 0, h - 1)) < 128;
    };
    std::vector<uchar> own(size_t(pw) * ph, 0), border(size_t(pw) * ph, 0);
    bool anyOverlap = false, anyOwn = false;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            own[size_t(y + 1) * pw + x + 1] = !overlap(x, y);
            anyOverlap = anyOverlap || overlap(x, y);
            anyOwn = anyOwn || !overlap(x, y);
        }
    if (!anyOverlap)
        return;
    // Runs from -1 to w so that the four frame corners are marked here; the loop over y adds just
    // the sides.
    for (int x = -1; x <= w; ++x) {
        border[size_t(x + 1)] = overlap(x, 0);
        border[size_t(h + 1) * pw + x + 1] = overlap(x, h - 1);
    }
    for (int y = 0; y < h; ++y) {
        border[size_t(y + 1) * pw] = overlap(0, y);
        border[size_t(y + 1) * pw + w + 1] = overlap(w - 1, y);
    }
    // With no own pixel there is nothing to measure to, so the map stays empty and the share stays
    // at one half.
    const std::vector<float> dOwn = anyOwn ? chamferDistances(own, pw, ph) : std::vector<float>();
    // When the overlap touches no tile edge nothing is marked here, and the distances come from
    // the start value outside the map.
    const std::vector<float> dBorder = chamferDistances(border, pw, ph);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (!overlap(x, y))
                continue;
            const size_t i = size_t(y + 1) * pw + x + 1;
            float t = 0.5f;
            if (anyOwn) {
                const float sum = dBorder[i] + dOwn[i];
                // The tile's share grows with the distance from the frame: with 1 to the frame and
                // 3 to the own area it is 0.25, so tile 200 over background 20 gives 50 + 15 = 65.
                t = sum > 0.0f ? dBorder[i] / sum : 0.5f;
            }
            for (int c = 0; c < 3; ++c) {
                const float v = t * float(tile->at(x, y, c)) + (1.0f - t) * float(background.at(x, y, c));
                tile->bytes[(y * w + x) * 3 + c] = char(std::lround(std::min(255.0f, std::max(0.0f, v))));
            }
        }
}

enum class Shape { Noise, Rects, Hole, Inset, LeftBand, AllButLast };

// Overlap pixels get values from 0 to 127 and own ones from 128 to 255, so the library must go by
// the threshold and not by pure black and white.
Rgb randomMask(int w, int h, Shape shape, int param, std::mt19937 *random)
{
    Rgb mask(w, h, 255);
    // Gives 0 to n - 1; the lower limit of 1 avoids a division by zero. For a hole in a 3 x 3 mask
    // w / 2 - 1 is 0, so all offsets are 0 and only the centre is filled.
    auto below = [&](int n) { return int((*random)() % unsigned(std::max(n, 1))); };
    auto fill = [&](int x0, int y0, int x1, int y1) { // inclusive
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                mask.set(x, y, below(128)); // any first channel below 128 overlaps
    };
    switch (shape) {
    case Shape::Noise: // param: overlap share in percent
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (below(100) < param)
                    mask.set(x, y, below(128));
        break;
    case Shape::Rects: // param: rectangles
        for (int i = 0; i < param; ++i) {
            const int x0 = below(w), y0 = below(h);
            fill(x0, y0, x0 + below(w - x0), y0 + below(h - y0));
        }
        break;
    case Shape::Hole: // strictly inside: no overlap on the tile edge
        // For width 45 the left side falls in 1 to 21 and the right in 22 to 42, short of the last
        // column, 44.
        fill(1 + below(w / 2 - 1), 1 + below(h / 2 - 1), w / 2 + below(w / 2 - 1), h / 2 + below(h / 2 - 1));
        break;
    case Shape::Inset: // param: own margin all round
        fill(param, param, w - 1 - param, h - 1 - param);
        break;
    case Shape::LeftBand: // param: band width
        fill(0, 0, param - 1, h - 1);
        break;
    case Shape::AllButLast:
        fill(0, 0, w - 1, h - 1);
        mask.set(w - 1, h - 1, 255);
        break;
    }
    // White is any first channel from 128 on.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (mask.at(x, y) == 255 && below(2))
                mask.set(x, y, 128 + below(128));
    return mask;
}

} // namespace

class TestBlendTile : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<COrvikAlgorithmDllLite> m_alg;

private slots:
    void initTestCase()
    {
        AlgorithmLibrary::setFolder(TvTest::binDir());
        m_alg = AlgorithmLibrary::create();
        // Qt Test runs no test function after a failure here, so the others can use m_alg without
        // checking it.
        QVERIFY2(m_alg, "libOrvikAlgorithmDllLite.so not built beside the tests");
    }

    void blendCases_data()
    {
        QTest::addColumn<int>("overlap");
        QTest::addColumn<int>("tileValue");
        QTest::addColumn<int>("backgroundValue");
        QTest::newRow("white mask unchanged") << int(Overlap::None) << 200 << 10;
        // With both inputs at 77 the bounds lo and hi coincide, so the range check becomes an
        // exact one.
        QTest::newRow("equal inputs unchanged") << int(Overlap::LeftStrip) << 77 << 77;
        QTest::newRow("left strip between inputs") << int(Overlap::LeftStrip) << 200 << 20;
        QTest::newRow("corner between inputs") << int(Overlap::Corner) << 30 << 220;
        QTest::newRow("everywhere plain mean") << int(Overlap::Everywhere) << 200 << 100;
    }

    void blendCases()
    {
        QFETCH(int, overlap);
        QFETCH(int, tileValue);
        QFETCH(int, backgroundValue);
        const int w = 61, h = 23; // odd width: rows are tight, not padded
        Rgb tile(w, h, tileValue);
        Rgb background(w, h, backgroundValue);
        Rgb mask = makeMask(w, h, Overlap(overlap));
        QCOMPARE(blend(m_alg.get(), &tile, &background, &mask), 1);

        const int lo = std::min(tileValue, backgroundValue);
        const int hi = std::max(tileValue, backgroundValue);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool black = mask.at(x, y) < 128;
                // Everywhere leaves no own area and so a share of one half: (200 + 100 + 1) / 2 =
                // 150, with halves rounded up.
                for (int c = 0; c < 3; ++c) {
                    const int v = tile.at(x, y, c);
                    if (!black)
                        QCOMPARE(v, tileValue);
                    else if (Overlap(overlap) == Overlap::Everywhere)
                        QCOMPARE(v, (tileValue + backgroundValue + 1) / 2);
                    else
                        QVERIFY2(v >= lo && v <= hi, qPrintable(QStringLiteral("(%1,%2)=%3").arg(x).arg(y).arg(v)));
                }
            }
    }

    // Along a row through a left overlap strip the tile's share grows from
    // the tile edge towards its own area, and the seam is feathered: near
    // the edge the background dominates, next to the own area the tile.
    void seamIsMonotone()
    {
        const int w = 90, h = 21;
        Rgb tile(w, h, 250);
        Rgb background(w, h, 0);
        Rgb mask = makeMask(w, h, Overlap::LeftStrip);
        QCOMPARE(blend(m_alg.get(), &tile, &background, &mask), 1);
        const int strip = w / 3;
        for (int y : {0, h / 2, h - 1}) {
            int previous = -1;
            for (int x = 0; x < strip; ++x) {
                const int v = tile.at(x, y);
                QVERIFY2(v >= previous, qPrintable(QStringLiteral("row %1 x %2: %3 < %4").arg(y).arg(x).arg(v).arg(previous)));
                previous = v;
            }
            QCOMPARE(int(tile.at(strip, y)), 250);
        }
        // Away from the top and bottom edges (which are outer border too).
        QVERIFY(tile.at(0, h / 2) < 50);
        // In the middle row the last strip pixel is 11 from the frame and 1 from the own area: 250
        // x 11 / 12 is about 229. In the top row both distances are 1 and the value is just 125,
        // too low for this check.
        QVERIFY(tile.at(strip - 1, h / 2) > 200);
    }

    // Bit for bit the whole-tile blend, on masks of every kind: the
    // operation may transform only part of the tile.
    void matchesWholeTileBlend_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("shape");
        QTest::addColumn<int>("param");
        QTest::addColumn<int>("seed");
        for (int seed = 1; seed <= 3; ++seed) {
            const QByteArray s = "#" + QByteArray::number(seed);
            QTest::newRow("noise 5% " + s) << 37 << 23 << int(Shape::Noise) << 5 << seed;
            QTest::newRow("noise 50% " + s) << 40 << 31 << int(Shape::Noise) << 50 << seed;
            QTest::newRow("noise 97% " + s) << 29 << 26 << int(Shape::Noise) << 97 << seed;
            QTest::newRow("one rectangle " + s) << 48 << 35 << int(Shape::Rects) << 1 << seed;
            QTest::newRow("three rectangles " + s) << 51 << 33 << int(Shape::Rects) << 3 << seed;
            QTest::newRow("inner hole " + s) << 45 << 30 << int(Shape::Hole) << 0 << seed;
        }
        // At 100 percent the single pixel overlaps and no own area is left, which takes the
        // one-half branch.
        QTest::newRow("one pixel") << 1 << 1 << int(Shape::Noise) << 100 << 1;
        QTest::newRow("one row") << 41 << 1 << int(Shape::Rects) << 2 << 4;
        QTest::newRow("one column") << 1 << 37 << int(Shape::Rects) << 2 << 5;
        QTest::newRow("2 x 2 noise") << 2 << 2 << int(Shape::Noise) << 50 << 6;
        QTest::newRow("3 x 3 centre") << 3 << 3 << int(Shape::Hole) << 0 << 7;
        // No border zero, and far from the own area: the border distance (the
        // transform's start value plus the way to its frame) shows in the bytes.
        QTest::newRow("all but the edge") << 400 << 400 << int(Shape::Inset) << 1 << 13;
        QTest::newRow("left band") << 60 << 20 << int(Shape::LeftBand) << 13 << 8;
        QTest::newRow("all but a corner") << 33 << 21 << int(Shape::AllButLast) << 0 << 9;
        // Width + height of the grown box at 8191 and at 8196: part of the
        // tile and, past 8192, the whole padded tile.
        QTest::newRow("long band, box in part") << 8185 << 3 << int(Shape::LeftBand) << 8184 << 10;
        QTest::newRow("long band, whole tile") << 8190 << 3 << int(Shape::LeftBand) << 8189 << 11;
        // Own area 9000 pixels away: past the transform's start value.
        QTest::newRow("own area out of reach") << 9001 << 1 << int(Shape::LeftBand) << 9000 << 12;
    }

    void matchesWholeTileBlend()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, shape);
        QFETCH(int, param);
        QFETCH(int, seed);
        // One generator fills both pictures and then draws the mask, so the order of these draws
        // decides what a seed stands for.
        std::mt19937 random(unsigned(seed) * 7919u);
        Rgb tile(width, height, 0);
        Rgb background(width, height, 0);
        for (int i = 0; i < tile.bytes.size(); ++i) {
            tile.bytes[i] = char(random() % 256);
            background.bytes[i] = char(random() % 256);
        }
        Rgb mask = randomMask(width, height, Shape(shape), param, &random);
        Rgb expected = tile;
        referenceBlend(&expected, background, mask);
        QCOMPARE(blend(m_alg.get(), &tile, &background, &mask), 1);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c)
                    if (tile.at(x, y, c) != expected.at(x, y, c))
                        QFAIL(qPrintable(QStringLiteral("(%1,%2) channel %3: %4, expected %5")
                                             .arg(x).arg(y).arg(c).arg(tile.at(x, y, c))
                                             .arg(expected.at(x, y, c))));
    }

    void badArguments_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("null background") << 0;
        QTest::newRow("count 2") << 1;
        QTest::newRow("channels 1") << 2;
        QTest::newRow("channels 4") << 3;
        QTest::newRow("width 0") << 4;
        QTest::newRow("height -1") << 5;
        QTest::newRow("two inputs only") << 6;
    }

    void badArguments()
    {
        QFETCH(int, kind);
        Rgb tile(8, 8, 90);
        Rgb background(8, 8, 10);
        // With overlap everywhere a blend that ran would turn 90 into 50, so an unchanged tile
        // shows that nothing was blended.
        Rgb mask = makeMask(8, 8, Overlap::Everywhere);
        // Taken before tile.data() is called: that call detaches tile, while a copy made
        // afterwards would share the buffer the library writes to.
        const QByteArray before = tile.bytes;
        OrvikSignal r;
        r.inputs = {tile.data(), background.data(), mask.data()};
        r.outputs = {tile.data()};
        r.height = 8;
        r.width = 8;
        r.inChannels = 3;
        r.inCount = 3;
        r.intParams = {0};
        r.flag = 1;
        switch (kind) {
        case 0: r.inputs[1] = nullptr; break;
        case 1: r.inCount = 2; break;
        case 2: r.inChannels = 1; break;
        case 3: r.inChannels = 4; break;
        case 4: r.width = 0; break;
        case 5: r.height = -1; break;
        // Here the vector itself is shorter, whereas kind 1 leaves all three pointers in place.
        default: r.inputs.pop_back(); r.inCount = 0; break;
        }
        QCOMPARE(m_alg->OrvikAlogrithmLiteProcess(&r, ORVIK_ALG_BLEND_TILE), 0);
        QCOMPARE(tile.bytes, before);
    }
};

TV_TEST_MAIN(TestBlendTile)
#include "tst_blendtile.moc"
