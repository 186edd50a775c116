/*
 * Checks three services of the algorithm library: measuring the offset between two tiles, scoring
 * the sharpness of a frame, and stitching image files into a mosaic. Tiles are cut from a computed
 * scene at chosen coordinates, so the true offset is known and results can be held to fractions of
 * a pixel. Small helpers wrap each call and copy out its results, while definedSharpness()
 * recomputes the score slowly and independently as a reference. Random generators have fixed
 * seeds, so a failing case comes back on the next run. The slots share m_alg, which initTestCase()
 * creates before they run.
 */
#include "algorithmlibrary.h"
#include "op_sharpness_kernels.h"
#include "orvikalgorithm.h"
#include "testkit.h"
#include "tiletexture.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

using ORVIK::GENERAL::AlgorithmLibrary;
using TileTexture::Distortion;
using TileTexture::Kind;
using TileTexture::Tile;

Q_DECLARE_METATYPE(TileTexture::Kind)

namespace {

// Measures where cur lies relative to ref: a tile cut dx further right and dy further down should
// give x = dx and y = dy. The size is taken from ref alone, so both tiles must have the same one.
// The outputs are written only when the call returned a record; otherwise they keep the values the
// caller put in.
int offsetCall(COrvikAlgorithmDllLite *alg, Tile &ref, Tile &cur, double *x, double *y,
               double *ncc = nullptr)
{
    OrvikSignal r;
    r.inputs = {ref.data(), cur.data()};
    r.inCount = 2;
    r.inChannels = 3;
    r.height = ref.height;
    r.width = ref.width;
    r.flag = 1;
    r.intParams = {1, 0, 0, 1};
    const int result = alg->OrvikAlogrithmLiteProcess(&r, ORVIK_ALG_STITCH_OFFSET);
    if (!r.outputRecords.empty()) {
        *x = r.outputRecords[0].values[0];
        *y = r.outputRecords[0].values[1];
        if (ncc)
            *ncc = r.outputRecords[0].values[2];
    }
    return result;
}

// Returns the score scaled to 0..100, or -1, which no real score can be, when the call fails or
// returns no value.
double sharpnessOf(COrvikAlgorithmDllLite *alg, Tile &frame)
{
    OrvikSignal r;
    r.inputs = {frame.data()};
    r.inCount = 1;
    r.inChannels = 3;
    r.height = frame.height;
    r.width = frame.width;
    r.flag = 1;
    r.intParams = {1, 1};
    if (alg->OrvikAlogrithmLiteProcess(&r, ORVIK_ALG_SHARPNESS) != 1 || r.doubleResults.empty())
        return -1;
    return r.doubleResults[0] * 100.0;
}

// Box blur of radius r, both axes, clamped edges.
Tile blurred(const Tile &in, int radius)
{
    Tile out = in;
    // Pass 0 averages along x and pass 1 along y, which together equal a square box at much less
    // cost.
    for (int pass = 0; pass < 2; ++pass) {
        // Each pass reads a copy of the previous state; reading out itself would mix already
        // averaged samples into the sums.
        const Tile src = out;
        for (int y = 0; y < in.height; ++y)
            for (int x = 0; x < in.width; ++x)
                for (int c = 0; c < 3; ++c) {
                    int sum = 0;
                    for (int k = -radius; k <= radius; ++k) {
                        const int xx = pass == 0 ? std::clamp(x + k, 0, in.width - 1) : x;
                        const int yy = pass == 1 ? std::clamp(y + k, 0, in.height - 1) : y;
                        sum += src.rgb[(size_t(yy) * in.width + xx) * 3 + c];
                    }
                    // The divisor is the number of samples, which stays the same at the borders
                    // because clamping repeats the edge sample: 3 for radius 1, 9 for radius 4.
                    out.rgb[(size_t(y) * in.width + x) * 3 + c] = uchar(sum / (2 * radius + 1));
                }
    }
    return out;
}

// Reflected index, the edge sample repeated, for any index: the sequence
// repeats every 2 n samples, mirrored in its second half.
int reflected(int i, int n)
{
    // Adding 2 * n brings the negative remainder that C++ gives for negative i back into range.
    // For n = 5, index -1 becomes 9 and maps to 0, and index 5 maps to 4. For n = 2, index -6
    // becomes 2 and maps to 1, so even runs far longer than the image stay inside it.
    const int m = ((i % (2 * n)) + 2 * n) % (2 * n);
    return m < n ? m : 2 * n - 1 - m;
}

// f filtered by taps (odd count, centred) along x or y, reflected edges.
std::vector<double> filtered(const std::vector<double> &f, int w, int h, const std::vector<double> &taps,
                             bool horizontal)
{
    // Results go to a new buffer, since neighbouring outputs still need the unfiltered input.
    std::vector<double> out(f.size());
    const int half = int(taps.size()) / 2;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double sum = 0;
            for (int k = -half; k <= half; ++k) {
                const int xx = horizontal ? reflected(x + k, w) : x, yy = horizontal ? y : reflected(y + k, h);
                sum += taps[size_t(k + half)] * f[size_t(yy) * w + xx];
            }
            out[size_t(y) * w + x] = sum;
        }
    return out;
}

// The sharpness score (x 100) as the library's contract defines it, computed
// the plain way: luminance, Gaussian of sigma 0.8 (7 taps), the 21-tap box
// re-blur per axis, the share of neighbour differences it removes, the worse
// axis, mapped from 0.10 .. 0.85 onto 0 .. 100.
double definedSharpness(const Tile &t)
{
    const int w = t.width, h = t.height;
    std::vector<double> lum(size_t(w) * h);
    for (size_t i = 0; i < lum.size(); ++i)
        lum[i] = double(std::lround((t.rgb[3 * i] + t.rgb[3 * i + 1] + t.rgb[3 * i + 2]) / 3.0));
    std::vector<double> gauss(7);
    double total = 0;
    // The assignment inside the sum stores the weight and adds it up at once. Dividing by the
    // total afterwards makes the weights add up to 1, so a uniform area keeps its level; the
    // centre weight ends up near 0.50.
    for (int i = 0; i < 7; ++i)
        total += gauss[size_t(i)] = std::exp(-(i - 3) * (i - 3) / (2 * 0.8 * 0.8));
    for (double &g : gauss)
        g /= total;
    const std::vector<double> f = filtered(filtered(lum, w, h, gauss, true), w, h, gauss, false);
    const std::vector<double> box(21, 1.0 / 21);
    // Larger than any possible share, so the first axis always replaces it and the second can only
    // lower it.
    double raw = 1e9;
    for (const bool horizontal : {true, false}) {
        const std::vector<double> b = filtered(f, w, h, box, horizontal);
        double diff = 0, kept = 0;
        size_t n = 0;
        // The loop bounds stop one column or one row early, depending on the axis, so that the
        // neighbour q stays inside the image.
        for (int y = 0; y + (horizontal ? 0 : 1) < h; ++y)
            for (int x = 0; x + (horizontal ? 1 : 0) < w; ++x) {
                const size_t p = size_t(y) * w + x, q = horizontal ? p + 1 : p + size_t(w);
                const double d = std::abs(f[q] - f[p]);
                diff += d;
                // The part of a difference that the box removes. Sharp detail loses nearly all of
                // it, while an already soft slope survives the box and adds little. Differences
                // that grow under the box count as 0 and not as negative.
                kept += std::max(d - std::abs(b[q] - b[p]), 0.0);
                ++n;
            }
        // An axis with practically no differences scores 0, which also avoids dividing zero by
        // zero for flat frames. Taking the smaller axis means that blur in one direction alone
        // lowers the score.
        raw = std::min(raw, diff <= 1e-6 * double(n) ? 0.0 : kept / diff);
    }
    // For example, a share of 0.40 gives (0.40 - 0.10) / 0.75 = 0.4, so a score of 40; shares
    // below 0.10 give 0 and those above 0.85 give 100.
    return 100 * std::clamp((raw - 0.10) / 0.75, 0.0, 1.0);
}

bool savePng(const Tile &t, const QString &path)
{
    // The image refers to the tile's own pixels without copying them, so t has to stay alive until
    // save() returns. The row length is passed because QImage would otherwise expect rows padded
    // to a multiple of four bytes.
    QImage image(t.rgb.data(), t.width, t.height, t.width * 3, QImage::Format_RGB888);
    return image.save(path, "PNG");
}

// What one stitching call returned. Unless result is 1, the sizes stay 0 and both vectors stay
// empty, so callers check result before they index anything.
struct Stitched
{
    int result = 0;
    int width = 0;
    int height = 0;
    std::vector<unsigned char> bgr;
    std::vector<OrvikRecord> tiles;
};

Stitched stitchFiles(COrvikAlgorithmDllLite *alg, const QStringList &paths)
{
    Stitched s;
    OrvikSignal r;
    for (const QString &p : paths)
        r.filePaths.push_back(QFile::encodeName(p).toStdString());
    r.inCount = int(paths.size());
    // The output starts as null; on success the call itself puts a pixel buffer here, since the
    // caller cannot know the mosaic's size beforehand.
    r.outputs = {nullptr};
    r.outChannels = 3;
    r.outCount = 1;
    r.intParams = {1, 1};
    s.result = alg->OrvikAlogrithmLiteProcess(&r, ORVIK_ALG_STITCH_FILES);
    if (s.result == 1 && r.intResults.size() >= 3 && r.outputs[0]) {
        // The results come as height, width, channels, in that order; swapping the first two would
        // skew every pixel lookup made with them.
        s.height = r.intResults[0];
        s.width = r.intResults[1];
        const size_t bytes = size_t(s.width) * s.height * size_t(r.intResults[2]);
        // The pixels are copied before completion() is called on the record, so bgr does not
        // depend on the library's buffer afterwards.
        s.bgr.assign(r.outputs[0], r.outputs[0] + bytes);
        s.tiles = r.outputRecords;
        r.completion(633);
    }
    return s;
}

// One row per kind of scene the registration must handle.
void addSceneRows()
{
    QTest::addColumn<Kind>("kind");
    QTest::newRow("noise") << Kind::Noise;
    QTest::newRow("cells") << Kind::Cells;
    QTest::newRow("fibres") << Kind::Fibres;
    QTest::newRow("metal") << Kind::Metal;
    QTest::newRow("smooth") << Kind::Smooth;
}

} // namespace

class TstStitching : public QObject
{
    Q_OBJECT

    std::unique_ptr<COrvikAlgorithmDllLite> m_alg;

private slots:
    // The library folder is set before the object is created. If this slot fails, Qt Test runs
    // none of the others, so they use m_alg unchecked.
    void initTestCase()
    {
        AlgorithmLibrary::setFolder(TvTest::binDir());
        m_alg = AlgorithmLibrary::create();
        QVERIFY(m_alg);
    }

    // Sub-pixel shifts up to 0.6 of the size, both signs, through vignetting,
    // gain differences and noise.
    void offsetAccuracy()
    {
        const int w = 640, h = 480;
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> frac(-0.6, 0.6), gain(0.93, 1.07), vig(0.1, 0.2);
        double sq = 0;
        int n = 0;
        for (int i = 0; i < 24; ++i) {
            // At most one axis gets the full range per pair. The worst case is 384 of 640 pixels
            // along with 144 of 480, which still leaves 0.4 x 0.7 = 28 % of the tile in common.
            const double dx = frac(rng) * w * (i % 3 == 0 ? 1 : 0.5);
            const double dy = frac(rng) * h * (i % 3 == 1 ? 1 : 0.5);
            const double ox = 1000 + 37.3 * i, oy = 800 + 11.7 * i;
            // A braced list is evaluated from left to right, so the order of the random draws is
            // fixed. Adding or moving a draw changes all later tiles of the series. The last value
            // differs between the two tiles, so they do not share the same distortion.
            Tile ref = TileTexture::cutTile(Kind::Noise, ox, oy, w, h, {vig(rng), gain(rng), 2, uint32_t(2 * i + 1)});
            Tile cur = TileTexture::cutTile(Kind::Noise, ox + dx, oy + dy, w, h,
                                            {vig(rng), gain(rng), 2, uint32_t(2 * i + 2)});
            double x = 0, y = 0, ncc = 0;
            QCOMPARE(offsetCall(m_alg.get(), ref, cur, &x, &y, &ncc), 1);
            // A bound for the single pair, which catches one gross mismatch that an average over
            // 24 pairs could hide.
            QVERIFY2(std::abs(x - dx) < 0.5 && std::abs(y - dy) < 0.5,
                     qPrintable(QString("shift (%1, %2) found (%3, %4)").arg(dx).arg(dy).arg(x).arg(y)));
            QVERIFY(ncc >= 0.5 && ncc <= 1.0);
            // Sums squared distances over both axes, so the root mean square further down is the
            // error of the position as a whole and not of one coordinate.
            sq += (x - dx) * (x - dx) + (y - dy) * (y - dy);
            ++n;
        }
        const double rms = std::sqrt(sq / n);
        qInfo("offset RMS %.4f px", rms);
        QVERIFY2(rms <= 0.1, qPrintable(QString::number(rms)));
    }

    // Tiles a person calls overlapping (20 % overlap or more, noise sigma up
    // to 3, gain +-10 %, vignetting up to 20 %) of every kind of scene: none
    // refused, each within half a pixel, RMS at most 0.1 px.
    void offsetOverlapping_data()
    {
        addSceneRows();
    }
    void offsetOverlapping()
    {
        QFETCH(Kind, kind);
        const int w = 640, h = 480;
        // Every kind has its own seed, so a row gives the same tiles whether it is run alone or
        // with the others.
        std::mt19937 rng(uint32_t(100 + int(kind)));
        std::uniform_real_distribution<double> shift(-0.8, 0.8), gain(0.9, 1.1), vig(0, 0.2), sigma(0, 3);
        double sq = 0;
        const int pairs = 8;
        for (int i = 0; i < pairs; ++i) {
            double dx, dy;
            // Draws again until at least a fifth of the area is shared. A shift of (320, 240)
            // shares 0.5 x 0.5 = 25 % and is kept; (384, 288) shares 0.4 x 0.4 = 16 % and is drawn
            // again.
            do {
                dx = shift(rng) * w;
                dy = shift(rng) * h;
            } while ((1 - std::abs(dx) / w) * (1 - std::abs(dy) / h) < 0.2);
            const double ox = 1000 + 57.3 * i, oy = 700 + 31.1 * i;
            Tile ref = TileTexture::cutTile(kind, ox, oy, w, h, {vig(rng), gain(rng), sigma(rng), uint32_t(2 * i + 1)});
            Tile cur = TileTexture::cutTile(kind, ox + dx, oy + dy, w, h,
                                            {vig(rng), gain(rng), sigma(rng), uint32_t(2 * i + 2)});
            double x = 0, y = 0;
            // Checked before the position, so that a refusal is reported as such and not as a
            // wrong offset of (0, 0).
            QVERIFY2(offsetCall(m_alg.get(), ref, cur, &x, &y) == 1,
                     qPrintable(QString("shift (%1, %2) refused").arg(dx).arg(dy)));
            QVERIFY2(std::abs(x - dx) < 0.5 && std::abs(y - dy) < 0.5,
                     qPrintable(QString("shift (%1, %2) found (%3, %4)").arg(dx).arg(dy).arg(x).arg(y)));
            sq += (x - dx) * (x - dx) + (y - dy) * (y - dy);
        }
        const double rms = std::sqrt(sq / pairs);
        qInfo("RMS %.4f px", rms);
        QVERIFY2(rms <= 0.1, qPrintable(QString::number(rms)));
    }

    // Tiles of unrelated scenes, shuffled against each other (another kind,
    // or the same kind far away): every pair refused.
    void offsetUnrelated_data()
    {
        addSceneRows();
    }
    void offsetUnrelated()
    {
        QFETCH(Kind, kind);
        const int w = 640, h = 480;
        // The list includes the row's own kind. That tile is cut tens of thousands of pixels away,
        // so it has the same character but other content, the hardest case to refuse.
        const Kind others[] = {Kind::Noise, Kind::Cells, Kind::Fibres, Kind::Metal, Kind::Smooth};
        std::mt19937 rng(uint32_t(500 + int(kind)));
        std::uniform_real_distribution<double> gain(0.9, 1.1), vig(0, 0.2);
        Tile ref = TileTexture::cutTile(kind, 1000, 500, w, h, {vig(rng), gain(rng), 2, 7});
        for (int i = 0; i < 5; ++i) {
            const Kind other = others[i];
            Tile cur = TileTexture::cutTile(other, 50000 + 777 * i, 90000 + 1234 * i, w, h,
                                            {vig(rng), gain(rng), 2, uint32_t(9 + i)});
            double x = 0, y = 0, ncc = 0;
            const int result = offsetCall(m_alg.get(), ref, cur, &x, &y, &ncc);
            // The message prints the offset and correlation as well, to show what a wrongly
            // accepted pair was matched on.
            QVERIFY2(result == 0, qPrintable(QString("against tile %1: %2 at (%3, %4), NCC %5")
                                                 .arg(i).arg(result).arg(x).arg(y).arg(ncc)));
        }
    }

    void offsetLiveSize()
    {
        // A full HD pair with a quarter and a half pixel in its shift. The tiles share about 0.68
        // x 0.72 = 49 % of their area, so the difficulty is the size and not the overlap.
        Tile ref = TileTexture::cutTile(Kind::Noise, 0, 0, 1920, 1080, {0.15, 1.0, 2, 3});
        Tile cur = TileTexture::cutTile(Kind::Noise, 612.25, -301.5, 1920, 1080, {0.15, 1.05, 2, 4});
        double x = 0, y = 0;
        QCOMPARE(offsetCall(m_alg.get(), ref, cur, &x, &y), 1);
        QVERIFY(std::abs(x - 612.25) < 0.2 && std::abs(y + 301.5) < 0.2);
    }

    // Frames 600 must not answer with an offset: it answers 0 (or, for
    // periodic content, the true offset).
    void offsetRefused_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<double>("dx");
        QTest::addColumn<double>("dy");
        QTest::newRow("flat") << Kind::Flat << 50.0 << 20.0;
        QTest::newRow("periodic") << Kind::Periodic << 101.0 << -37.0;
        // 600 is more than the tile width of 320, so nothing is shared. In the next row only 20 x
        // 20 pixels are, about 0.5 % of the tile.
        QTest::newRow("no overlap") << Kind::Noise << 600.0 << 0.0;
        QTest::newRow("overlap below 10 %") << Kind::Noise << 300.0 << 220.0;
    }
    void offsetRefused()
    {
        QFETCH(Kind, kind);
        QFETCH(double, dx);
        QFETCH(double, dy);
        Tile ref = TileTexture::cutTile(kind, 0, 0, 320, 240, {0, 1, 2, 5});
        Tile cur = TileTexture::cutTile(kind, dx, dy, 320, 240, {0, 1, 2, 6});
        double x = -1, y = -1;
        const int result = offsetCall(m_alg.get(), ref, cur, &x, &y);
        // A repeating pattern fits equally well one period further on. Refusing is therefore
        // accepted, but an answer must be the true shift and not one that is off by whole periods.
        if (kind == Kind::Periodic && result == 1)
            QVERIFY(std::abs(x - dx) < 0.5 && std::abs(y - dy) < 0.5);
        else
            QCOMPARE(result, 0);
    }

    void offsetBadArguments()
    {
        // One valid tile is enough here: first the second input is absent, then it is null, then
        // the record itself is. These answer -1, unlike the 0 for tiles that were compared and
        // refused.
        Tile a = TileTexture::cutTile(Kind::Noise, 0, 0, 64, 48);
        OrvikSignal r;
        r.inputs = {a.data()};
        r.inChannels = 3;
        r.height = 48;
        r.width = 64;
        QCOMPARE(m_alg->OrvikAlogrithmLiteProcess(&r, ORVIK_ALG_STITCH_OFFSET), -1);
        r.inputs = {a.data(), nullptr};
        QCOMPARE(m_alg->OrvikAlogrithmLiteProcess(&r, ORVIK_ALG_STITCH_OFFSET), -1);
        QCOMPARE(m_alg->OrvikAlogrithmLiteProcess(nullptr, ORVIK_ALG_STITCH_OFFSET), -1);
    }

    // Sharp frames score above the high mark, soft ones between, blurred
    // ones below the default threshold; featureless frames score 0.
    void sharpnessSeparates()
    {
        Tile sharp = TileTexture::cutTile(Kind::Noise, 0, 0, 480, 360, {0.1, 1, 2, 9});
        const double s0 = sharpnessOf(m_alg.get(), sharp);
        // Radius 1 averages 3 x 3 pixels and radius 4 averages 9 x 9. Both start from the same
        // sharp tile, so the scores differ through the blur alone.
        Tile soft = blurred(sharp, 1);
        const double s1 = sharpnessOf(m_alg.get(), soft);
        Tile blur = blurred(sharp, 4);
        const double s2 = sharpnessOf(m_alg.get(), blur);
        Tile flat = TileTexture::cutTile(Kind::Flat, 0, 0, 64, 64);
        const double s3 = sharpnessOf(m_alg.get(), flat);
        qInfo("sharpness sharp %.1f soft %.1f blurred %.1f flat %.1f", s0, s1, s2, s3);
        QVERIFY(s0 > 70);
        QVERIFY(s1 > 8 && s1 < s0);
        QVERIFY(s2 < 60 && s2 < s1);
        // QCOMPARE on floating point has no tolerance around zero, so the score must be exactly 0.
        QCOMPARE(s3, 0.0);
    }

    // The score as defined, within 1, over textures, odd and tiny sizes
    // (below the re-blur's width, where the reflections repeat) and blurs.
    void sharpnessAsDefined_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("blur");
        const struct { const char *name; Kind kind; } kinds[] = {
            {"noise", Kind::Noise}, {"cells", Kind::Cells}, {"fibres", Kind::Fibres},
            {"metal", Kind::Metal}, {"smooth", Kind::Smooth}};
        // The 21-tap box reaches 10 samples past the edge. Widths 2, 3 and 9 are shorter than that
        // and need several reflections, while 22 x 23 is just larger than the box.
        const int sizes[][2] = {{2, 2}, {3, 17}, {9, 31}, {22, 23}, {641, 479}};
        for (const auto &k : kinds)
            for (const auto &size : sizes)
                for (const int blur : {0, 2})
                    QTest::newRow(qPrintable(QString("%1 %2x%3 blur %4").arg(k.name).arg(size[0]).arg(size[1]).arg(blur)))
                        << k.kind << size[0] << size[1] << blur;
    }
    void sharpnessAsDefined()
    {
        QFETCH(Kind, kind);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, blur);
        Tile t = TileTexture::cutTile(kind, 10.5, 20.25, width, height, {0.1, 1, 2, 11});
        if (blur > 0)
            t = blurred(t, blur);
        // The score from the library and the one from the plain formula are taken from the same
        // tile, after any blur.
        const double score = sharpnessOf(m_alg.get(), t), defined = definedSharpness(t);
        QVERIFY2(std::abs(score - defined) <= 1.0, qPrintable(QString("%1 against %2").arg(score).arg(defined)));
    }

    // The AVX2 kernel's sums equal the scalar kernel's, bit for bit, for
    // every sample layout, on tiny and odd sizes.
    void sharpnessKernelsMatchScalar_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("bits");
        QTest::newRow("1 x 1") << 1 << 1 << 3 << 8;
        QTest::newRow("1 row") << 77 << 1 << 3 << 8;
        QTest::newRow("1 column") << 1 << 45 << 1 << 16;
        QTest::newRow("odd, grey 8") << 37 << 29 << 1 << 8;
        QTest::newRow("odd, RGB 16") << 39 << 27 << 3 << 16;
        QTest::newRow("narrower than the box") << 13 << 200 << 3 << 8;
        QTest::newRow("wide") << 1283 << 131 << 3 << 8;
    }
    void sharpnessKernelsMatchScalar()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, channels);
        QFETCH(int, bits);
        // The AVX2 version is called directly below, so on a CPU without it the test has to stop
        // here or the process would crash.
        if (!ORVIK::ALGORITHM::sharpnessAvx2Supported())
            QSKIP("the CPU has no AVX2");
        std::mt19937 rng(uint32_t(width * 7919 + height));
        const size_t rowBytes = size_t(width) * channels * (bits / 8);
        std::vector<unsigned char> pixels(rowBytes * height);
        // Random bytes serve both depths: at 16 bits, two neighbouring bytes simply form one
        // random sample.
        for (unsigned char &v : pixels)
            v = uchar(rng());
        // The caller supplies the scratch memory. The scalar run and the AVX2 run use the same
        // buffers in turn, so the second starts on whatever the first left there.
        std::vector<float> work(ORVIK::ALGORITHM::sharpnessWorkFloats(width, height));
        std::vector<int> indexes(2 * size_t(width) + 6);
        const auto a = ORVIK::ALGORITHM::sharpnessOfFrameScalar(pixels.data(), rowBytes, width, height, channels,
                                                                bits, work.data(), indexes.data());
        const auto b = ORVIK::ALGORITHM::sharpnessOfFrameAvx2(pixels.data(), rowBytes, width, height, channels,
                                                              bits, work.data(), indexes.data());
        QCOMPARE(b.diffH, a.diffH);
        QCOMPARE(b.keptH, a.keptH);
        QCOMPARE(b.diffV, a.diffV);
        QCOMPARE(b.keptV, a.keptV);
        // Guards against both kernels agreeing merely because they summed nothing. A single column
        // has no horizontal neighbours, so 0 is right there.
        QVERIFY(a.diffH > 0 || width == 1);
    }

    // 3 x 3 tiles of 1280 x 960, 25 % overlap, stage error up to 15 px.
    void stitchGrid()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const int w = 1280, h = 960;
        std::mt19937 rng(11);
        std::uniform_real_distribution<double> err(-15, 15), gain(0.93, 1.07), vig(0.1, 0.2);
        QStringList paths;
        std::vector<double> tx, ty;
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col) {
                // Tiles step by 960 and 720 pixels. Two neighbours can be off by 15 in opposite
                // directions, so instead of the nominal 320 columns they may share only about 290.
                const double x = col * w * 0.75 + err(rng) + 0.37 * col;
                const double y = row * h * 0.75 + err(rng) + 0.61 * row;
                tx.push_back(x);
                ty.push_back(y);
                const Tile t = TileTexture::cutTile(Kind::Noise, x, y, w, h,
                                                    {vig(rng), gain(rng), 2, uint32_t(row * 3 + col + 1)});
                paths << dir.filePath(QString("tile%1.png").arg(row * 3 + col));
                QVERIFY(savePng(t, paths.last()));
            }
        const Stitched s = stitchFiles(m_alg.get(), paths);
        QCOMPARE(s.result, 1);
        QCOMPARE(int(s.tiles.size()), 9);
        double sq = 0;
        for (int i = 0; i < 9; ++i) {
            // The mosaic may choose its own origin, so both true and found positions are taken
            // relative to tile 0. This relies on the records coming back in the order of the file
            // paths.
            const double ex = tx[size_t(i)] - tx[0], ey = ty[size_t(i)] - ty[0];
            const double gx = s.tiles[size_t(i)].values[0] - s.tiles[0].values[0];
            const double gy = s.tiles[size_t(i)].values[1] - s.tiles[0].values[1];
            sq += (gx - ex) * (gx - ex) + (gy - ey) * (gy - ey);
        }
        const double rms = std::sqrt(sq / 9);
        qInfo("grid position RMS %.4f px, mosaic %d x %d", rms, s.width, s.height);
        QVERIFY2(rms <= 0.1, qPrintable(QString::number(rms)));
        // The mosaic shows the texture: compare its centre with the original.
        const double minX = *std::min_element(tx.begin(), tx.end());
        const double minY = *std::min_element(ty.begin(), ty.end());
        double diff = 0;
        int samples = 0;
        // The margin of 200 stays clear of the ragged outline that the stage error leaves. The
        // uneven steps spread the samples over the mosaic.
        for (int y = 200; y < s.height - 200; y += 37)
            for (int x = 200; x < s.width - 200; x += 41) {
                const unsigned char *p = &s.bgr[(size_t(y) * s.width + x) * 3];
                const double truth = TileTexture::texture(Kind::Noise, minX + x, minY + y, 0);
                // The mosaic is stored as BGR, so index 2 is the red sample, which belongs to
                // channel 0 of the texture.
                diff += std::abs(p[2] - truth);
                ++samples;
            }
        // Ensures that the mean below rests on a real number of samples; a mosaic too small for
        // the margins would otherwise divide by zero.
        QVERIFY(samples > 100);
        qInfo("mosaic mean difference %.2f levels", diff / samples);
        // The tiles carry vignetting, gain and noise, so the mosaic is asked to be close to the
        // scene and not equal to it.
        QVERIFY(diff / samples < 12);
    }

    // A blank tile is placed by a weak edge and logged, or the call fails.
    void stitchBlankTile()
    {
        QTemporaryDir dir;
        const int w = 400, h = 300;
        QStringList paths;
        for (int i = 0; i < 3; ++i) {
            // Tiles of 400 pixels step by 300, so neighbours share 100 columns; the last one has
            // no content to match there.
            const Tile t = TileTexture::cutTile(i == 2 ? Kind::Flat : Kind::Noise, i * 300, 0, w, h);
            paths << dir.filePath(QString("t%1.png").arg(i));
            QVERIFY(savePng(t, paths.last()));
        }
        const Stitched s = stitchFiles(m_alg.get(), paths);
        QVERIFY(s.result == 1 || s.result == 0);
        // A mosaic that succeeds must still report a position for all three tiles, the blank one
        // included.
        if (s.result == 1)
            QCOMPARE(int(s.tiles.size()), 3);
    }

    void stitchBadInput()
    {
        QTemporaryDir dir;
        QFile bad(dir.filePath("bad.png"));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("not an image");
        bad.close();
        // A file that cannot be decoded and one that does not exist both answer -4, whereas an
        // empty list is a bad argument and answers -1.
        QCOMPARE(stitchFiles(m_alg.get(), {bad.fileName()}).result, -4);
        QCOMPARE(stitchFiles(m_alg.get(), {dir.filePath("missing.png")}).result, -4);
        QCOMPARE(stitchFiles(m_alg.get(), {}).result, -1);
        // Different sizes are stitched; one file is its own mosaic.
        const Tile a = TileTexture::cutTile(Kind::Noise, 0, 0, 400, 300);
        const Tile b = TileTexture::cutTile(Kind::Noise, 250, 40, 300, 260);
        QVERIFY(savePng(a, dir.filePath("a.png")));
        QVERIFY(savePng(b, dir.filePath("b.png")));
        const Stitched one = stitchFiles(m_alg.get(), {dir.filePath("a.png")});
        QCOMPARE(one.result, 1);
        QCOMPARE(one.width, 400);
        QCOMPARE(one.height, 300);
        const Stitched two = stitchFiles(m_alg.get(), {dir.filePath("a.png"), dir.filePath("b.png")});
        QCOMPARE(two.result, 1);
        // The mosaic is the box around both tiles: b ends at 250 + 300 = 550 across and at 40 +
        // 260 = 300 down, which is also the height of a.
        QCOMPARE(two.width, 550);
        QCOMPARE(two.height, 300);
        QVERIFY(std::abs(two.tiles[1].values[0] - two.tiles[0].values[0] - 250) < 0.3);
    }
};

// No GUI application is created: QImage and its PNG writer work without one, so the test needs no
// display.
QTEST_GUILESS_MAIN(TstStitching)
#include "tst_stitching.moc"
