/*
 * Drives the fusion, similarity and sharpening calls of the algorithm library over synthetic
 * images whose sharp truth is known, and judges the results by PSNR, by byte equality or by
 * thresholds. Live tests hand over a result buffer and one candidate at a time, and the result is
 * fused in place; file tests write slices to a temporary folder and pass their paths. Both go
 * through call() on one library object shared by the tests. A live run carries on from call to
 * call until ORVIK_ALG_END_FUSION, so init() sends that before each test. The fusion refusal tests
 * check the returned code and that the output bytes are left as they were.
 */
#include "algorithmlibrary.h"
#include "algorithmresult.h"
#include "edfstack.h"
#include "fakepattern.h"
#include "orvikalgorithm.h"
#include "rgbtiff.h"
#include "testkit.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <memory>

using ORVIK::GENERAL::AlgorithmLibrary;
using EdfStack::Image;
namespace Alg = ORVIK::ALGORITHM;

namespace {

// The result image is both the first input and the output, so a call overwrites it and the next
// call can go on from it. The record borrows the pixel pointers: both images must outlive it, and
// their pixel vectors must not be resized meanwhile. Size and channels are taken from the result,
// so the candidate must have the same.
OrvikSignal liveRecord(Image &result, Image &candidate, int shift)
{
    OrvikSignal r;
    r.inputs = {result.data(), candidate.data()};
    r.outputs = {result.data()};
    r.inCount = 2;
    r.outCount = 1;
    r.height = result.height;
    r.width = result.width;
    r.inChannels = result.channels;
    r.outChannels = result.channels;
    r.intParams = {shift, 0, 0};
    return r;
}

// Works on its own copy, so the caller's image is unchanged. Applied twice it gives back the
// original.
Image swapRB(Image image)
{
    // Adding 2 to i, rather than taking 2 from the size, keeps an empty image from wrapping the
    // unsigned size to a huge bound.
    for (size_t i = 0; i + 2 < image.pixels.size(); i += 3)
        std::swap(image.pixels[i], image.pixels[i + 2]);
    return image;
}

// Takes three-channel images; an empty string means the save failed, and callers test for that or
// let the library report the unreadable path.
QString writePng(const QString &dir, const QString &name, const Image &image)
{
    // The row length is given because the pixels are packed without padding, while QImage would
    // otherwise expect rows aligned to 4 bytes: at width 97 a row is 291 bytes here, not 292. The
    // view does not own the pixels, which is enough as it is saved before the image can go away.
    const QImage view(image.pixels.data(), image.width, image.height, image.width * 3,
                      QImage::Format_RGB888);
    const QString path = dir + QLatin1Char('/') + name;
    if (!view.save(path))
        return QString();
    return path;
}

// Same contract as writePng(): the path on success, an empty string on failure. The strip layout,
// compression and predictor are the caller's, so that one slice can be stored in several ways.
QString writeTiff(const QString &dir, const QString &name, const Image &image, int compression, int rowsPerStrip,
                  bool predictor)
{
    const QString path = dir + QLatin1Char('/') + name;
    return writeRgbTiff(path, image.width, image.height, image.pixels.data(), compression, rowsPerStrip, predictor)
               ? path
               : QString();
}

// The quality stacks: 1024 x 768, compared without a border the moved
// slices do not cover.
constexpr int kStackWidth = 1024;
constexpr int kStackHeight = 768;
// Room for the largest move tested: offset 2 at drift 3 is 6 px across, and a scale of 1.006 moves
// a point by at most about 6 px more over a width of 1024, so 12 px in all stay inside the 16.
constexpr int kStackMargin = 16;

// Slice sharp in band k of n, its view moved by (drift, -drift / 2) and scaled
// by 1 + scale, each times offset.
Image stackSlice(int k, int n, double offset, double drift, double scale)
{
    // The texture is moved and scaled first and blurred afterwards, so the sharp and the soft part
    // of a slice share one geometry. For offset 2, drift 3 and scale 0.003 the view moves by (6,
    // -3) and is scaled by 1.006; offset 0 leaves it in place, where it lines up with the truth.
    const Image sharp = EdfStack::texture(kStackWidth, kStackHeight, 3, drift * offset,
                                          -drift * offset / 2, 1 + scale * offset);
    return EdfStack::bandSlice(sharp, EdfStack::blurred(sharp, 2), k, n);
}

// The baseline the fused image has to beat: the highest PSNR of a single slice, not the mean, so a
// gain means that fusing was better than picking the best slice. An empty list gives 0.
double bestSlice(const std::vector<Image> &slices, const Image &truth)
{
    double best = 0;
    for (const Image &s : slices)
        best = std::max(best, EdfStack::psnr(s, truth));
    return best;
}

} // namespace

// The library object is made once in initTestCase() and serves the whole class, so a live run left
// open by one test would reach the next if init() did not end it. Qt runs init() before each data
// row, not just before each function.
class TestDepthFusion : public QObject
{
    Q_OBJECT

    std::unique_ptr<COrvikAlgorithmDllLite> m_alg;

    // The single way into the library for this class. The record may be null for
    // ORVIK_ALG_END_FUSION, which takes no images; 1 is the success code.
    int call(OrvikSignal *r, OrvikSignalID id) { return m_alg->OrvikAlogrithmLiteProcess(r, id); }

    // The slices fused by id 10 over files (shift on when they move), in RGB.
    bool fuseFiles(const std::vector<Image> &slices, int method, bool shift, Image *fused)
    {
        // The folder and its files are deleted when this function returns, so the library has to
        // be done with them by the end of the call.
        QTemporaryDir dir;
        OrvikSignal r;
        const int n = int(slices.size());
        // For five slices the names run s0, s3, s1, s4, s2, while the paths are still listed in
        // slice order. The count must not be a multiple of 3: six slices would give s0 and s3 over
        // and over, and later slices would overwrite earlier ones.
        for (int k = 0; k < n; ++k) {
            // Names out of slice order: any order is fused alike.
            const QString path = writePng(dir.path(), QStringLiteral("s%1.png").arg((k * 3) % n), slices[size_t(k)]);
            if (path.isEmpty())
                return false;
            r.filePaths.push_back(QFile::encodeName(path).toStdString());
        }
        // The first slice sets the output size, so the list must not be empty, and the slices must
        // agree in size.
        const int w = slices[0].width, h = slices[0].height;
        Image out{w, h, 3, std::vector<unsigned char>(size_t(w) * h * 3)};
        r.outputs = {out.data()};
        // The stated size lets the library refuse a buffer that is too short for the image instead
        // of writing past its end.
        r.outputBytes = {out.pixels.size()};
        r.outCount = 1;
        r.inCount = n;
        r.height = h;
        r.width = w;
        r.inChannels = r.outChannels = 3;
        // The first value switches the alignment of moved slices on, the second picks the method,
        // of which these tests use 0 and 4.
        r.intParams = {shift ? 1 : 0, method, 1};
        // On failure the caller's image is left untouched. On success red and blue are swapped,
        // because the files run returns its pixels in the opposite channel order to the RGB slices
        // that were written, and a PSNR against the RGB truth would otherwise compare red with
        // blue.
        if (call(&r, ORVIK_ALG_DEPTH_FUSION) != 1)
            return false;
        *fused = swapRB(out);
        return true;
    }

    // A live run (shift on) over five frames, sharp in bands 2, 3, 4, 0, 1,
    // moved by offsets 0, 1, -1, 2, -2; the result starts from the first.
    Image fuseLive(double drift, double scale, std::vector<Image> *slices)
    {
        const int n = 5;
        // The first frame has offset 0 because the result starts as a copy of it and so sets the
        // geometry the truth is compared in. The later offsets change sign from frame to frame:
        // from 2 to -2 is four steps, 12 px across at drift 3.
        const double offsets[n] = {0, 1, -1, 2, -2};
        for (int k = 0; k < n; ++k)
            slices->push_back(stackSlice((k + 2) % n, n, offsets[k], drift, scale));
        // The frames fused by an earlier run must not count in this one, even when a test makes
        // two runs.
        call(nullptr, ORVIK_ALG_END_FUSION);
        Image result = slices->front();
        for (int k = 1; k < n; ++k) {
            // The same result goes in and comes out of each of the four calls, so each candidate
            // is fused with what the earlier ones left there.
            OrvikSignal r = liveRecord(result, (*slices)[size_t(k)], 1);
            // The empty image tells the caller of a failed call; it has to check the size before
            // it compares pixels.
            if (call(&r, ORVIK_ALG_DEPTH_FUSION) != 1)
                return Image();
        }
        return result;
    }

private slots:
    void initTestCase()
    {
        // The folder has to be set before create(), which looks for the library there. If the
        // object is empty the check fails here, and Qt then skips the test functions, none of
        // which tests the pointer again.
        AlgorithmLibrary::setFolder(TvTest::binDir());
        m_alg = AlgorithmLibrary::create();
        QVERIFY(m_alg);
    }

    // Ending a run also succeeds when none is open, as before the very first test, so this can be
    // sent without knowing the state.
    void init() { QCOMPARE(call(nullptr, ORVIK_ALG_END_FUSION), 1); }

    // Two live frames, each sharp in one half: the result is sharp in both.
    void liveFusesTwoHalves_data()
    {
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("shift");
        QTest::newRow("rgb") << 3 << 0;
        QTest::newRow("gray") << 1 << 0;
        QTest::newRow("rgb, shift on") << 3 << 1;
    }
    void liveFusesTwoHalves()
    {
        QFETCH(int, channels);
        QFETCH(int, shift);
        const Image truth = EdfStack::texture(160, 120, channels);
        const Image soft = EdfStack::blurred(truth, 2);
        // Band 0 of 2 is sharp in the starting result and band 1 of 2 in the candidate, so neither
        // image alone holds the whole detail.
        Image result = EdfStack::bandSlice(truth, soft, 0, 2);
        Image candidate = EdfStack::bandSlice(truth, soft, 1, 2);
        // Has to be measured before the call, which overwrites the result. The better of the two
        // inputs is taken, so returning either one unchanged fails.
        const double before = std::max(EdfStack::psnr(result, truth), EdfStack::psnr(candidate, truth));
        OrvikSignal r = liveRecord(result, candidate, shift);
        QCOMPARE(call(&r, ORVIK_ALG_DEPTH_FUSION), 1);
        const double after = EdfStack::psnr(result, truth);
        // 6 dB more means about a quarter of the mean squared error, since 10 * log10(4) is 6.02.
        QVERIFY2(after > before + 6, qPrintable(QStringLiteral("%1 dB against %2").arg(after).arg(before)));
    }

    // Frames that have not moved are not resampled with shift on: the result
    // is the one with shift off, byte for byte (small frames, where an affine
    // fit takes noise for scale, and frames large enough for it). The test
    // camera's sweep (sharp in one of four bands, the rest a sparse mean)
    // correlates by chance at a shift of a few pixels between bands (runs
    // from bands 0 to 2 took such shifts).
    void liveShiftOnStillFrames_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("firstBand"); // of the camera's sweep; -1: blurred bands of three
        QTest::newRow("64 x 48") << 64 << 48 << -1;
        QTest::newRow("480 x 360") << 480 << 360 << -1;
        // Starting from each of the four bands covers each order in which a sweep can be joined.
        for (int first = 0; first < 4; ++first)
            QTest::addRow("camera sweep from band %d", first) << 64 << 48 << first;
    }
    void liveShiftOnStillFrames()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, firstBand);
        std::vector<Image> frames;
        if (firstBand < 0) {
            const Image truth = EdfStack::texture(width, height, 3);
            const Image soft = EdfStack::blurred(truth, 2);
            for (int k = 0; k < 3; ++k)
                frames.push_back(EdfStack::bandSlice(truth, soft, k, 3));
        } else {
            // Two sweeps.
            for (int i = 0; i < 8; ++i) {
                // The texture just gives the frame its size and channels; the loops below
                // overwrite each of its pixels.
                Image frame = EdfStack::texture(width, height, 3);
                // Wraps round, so eight frames show each band twice: from band 2 the order is 2,
                // 3, 0, 1, 2, 3, 0, 1.
                const int band = (firstBand + i) % 4;
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x)
                        for (int c = 0; c < 3; ++c)
                            frame.at(x, y, c) = uchar(FakeCam::inFocus(x, width, band, 4)
                                                          ? FakeCam::textureBase(x, y, c, 0)
                                                          : FakeCam::defocusedTextureBase(x, y, c, 0));
                frames.push_back(frame);
            }
        }
        // Indexed by the shift setting: 0 for off, 1 for on.
        std::vector<unsigned char> results[2];
        for (int shift = 0; shift < 2; ++shift) {
            // Without this the second pass would carry on the run of the first, and the two
            // results would differ for that reason alone.
            QCOMPARE(call(nullptr, ORVIK_ALG_END_FUSION), 1);
            Image result = frames.front();
            for (size_t k = 1; k < frames.size(); ++k) {
                // A copy, because the record needs writable pixels and the second pass must start
                // from the same frames as the first.
                Image candidate = frames[k];
                OrvikSignal r = liveRecord(result, candidate, shift);
                QCOMPARE(call(&r, ORVIK_ALG_DEPTH_FUSION), 1);
            }
            results[shift] = result.pixels;
        }
        // Equality rather than a PSNR bound: resampling by a fraction of a pixel would alter bytes
        // while costing little in dB.
        QVERIFY(results[0] == results[1]);
    }

    // 16-bit gray frames declared as such are fused as 16-bit samples.
    void liveFusesGray16()
    {
        const Image truth = EdfStack::texture(96, 64, 1);
        const Image soft = EdfStack::blurred(truth, 2);
        const Image a8 = EdfStack::bandSlice(truth, soft, 0, 2);
        const Image b8 = EdfStack::bandSlice(truth, soft, 1, 2);
        std::vector<uint16_t> a(a8.pixels.size()), b(b8.pixels.size());
        for (size_t i = 0; i < a.size(); ++i) {
            // Multiplying by 257 spreads 8 bits over the full 16-bit range exactly: 0 stays 0, 1
            // becomes 257 and 255 becomes 65535.
            a[i] = uint16_t(a8.pixels[i] * 257);
            b[i] = uint16_t(b8.pixels[i] * 257);
        }
        OrvikSignal r;
        // The record holds byte pointers whatever the sample size. Width and height stay in
        // pixels, so the 96 x 64 frame is 12288 bytes long, and bitsPerSample is what tells the
        // library so.
        r.inputs = {reinterpret_cast<unsigned char *>(a.data()), reinterpret_cast<unsigned char *>(b.data())};
        // In place again: the fused samples end up in a.
        r.outputs = {r.inputs[0]};
        r.height = 64;
        r.width = 96;
        r.inChannels = r.outChannels = 1;
        r.bitsPerSample = 16;
        r.intParams = {0, 0, 0};
        QCOMPARE(call(&r, ORVIK_ALG_DEPTH_FUSION), 1);
        // Copied from the truth for its size alone; the loop replaces each pixel.
        Image fused = truth;
        // Undoes the factor of 257, rounding down: 65535 gives 255 again, and a fused value of 300
        // gives 1.
        for (size_t i = 0; i < a.size(); ++i)
            fused.pixels[i] = uchar(a[i] / 257);
        QVERIFY(EdfStack::psnr(fused, truth) > EdfStack::psnr(a8, truth) + 6);
    }

    void liveRejectsBadRecords_data()
    {
        QTest::addColumn<int>("fault");
        QTest::newRow("one input") << 0;
        QTest::newRow("two channels") << 1;
        QTest::newRow("12 bits") << 2;
        QTest::newRow("short candidate") << 3;
        QTest::newRow("short output") << 4;
        QTest::newRow("no size") << 5;
    }
    void liveRejectsBadRecords()
    {
        QFETCH(int, fault);
        Image a = EdfStack::texture(32, 32, 3);
        Image b = a;
        // The first image is also the output, so this snapshot shows whether a refused call has
        // written to it.
        const std::vector<unsigned char> before = a.pixels;
        // Starts from a valid record, and each case then spoils one thing, so the refusal can be
        // put down to that fault.
        OrvikSignal r = liveRecord(a, b, 0);
        switch (fault) {
        // The list and the count are lowered together, so the record is consistent and is refused
        // for having a single input.
        case 0: r.inputs.pop_back(); r.inCount = 1; break;
        case 1: r.inChannels = 2; break;
        case 2: r.bitsPerSample = 12; break;
        // One byte short is the tightest case: the frames take 32 * 32 * 3 = 3072 bytes and the
        // candidate claims 3071.
        case 3: r.inputBytes = {a.pixels.size(), a.pixels.size() - 1}; break;
        case 4: r.outputBytes = {100}; break;
        case 5: r.width = 0; break;
        }
        QCOMPARE(call(&r, ORVIK_ALG_DEPTH_FUSION), int(Alg::kBadArguments));
        // A live run keeps its only copy of the result in this buffer, so a refused frame must not
        // damage what has been fused so far.
        QVERIFY(a.pixels == before);
    }

    // Files: a five-slice stack with known all-sharp truth, both methods. The
    // stack beats its best slice by 6 dB, and by 5 dB with drift (up to 6 px
    // across and 3 px up) and focus breathing (0.3 % scale a slice).
    void filesBeatTheBestSlice_data()
    {
        QTest::addColumn<int>("method");
        QTest::addColumn<double>("drift"); // px a slice across (half that up)
        QTest::addColumn<double>("scale"); // relative scale a slice
        QTest::newRow("depth map") << 0 << 0.0 << 0.0;
        QTest::newRow("pyramid") << 4 << 0.0 << 0.0;
        QTest::newRow("depth map, drift") << 0 << 3.0 << 0.0;
        QTest::newRow("pyramid, drift") << 4 << 3.0 << 0.0;
        QTest::newRow("depth map, scale") << 0 << 0.0 << 0.003;
        QTest::newRow("depth map, drift and scale") << 0 << 3.0 << 0.003;
        QTest::newRow("pyramid, drift and scale") << 4 << 3.0 << 0.003;
        QTest::newRow("pyramid, drift and shrinking") << 4 << 3.0 << -0.003;
    }
    void filesBeatTheBestSlice()
    {
        QFETCH(int, method);
        QFETCH(double, drift);
        QFETCH(double, scale);
        const int n = 5;
        const Image truth = EdfStack::texture(kStackWidth, kStackHeight, 3);
        std::vector<Image> slices;
        // Offsets run from -2 to 2, so the middle slice, k = 2, is the one that has not moved and
        // lies exactly on the truth. The comparison is pixel by pixel, so the fused image has to
        // come out in that slice's geometry; one aligned to a neighbour would sit 3 px off at
        // drift 3.
        for (int k = 0; k < n; ++k)
            slices.push_back(stackSlice(k, n, k - 2, drift, scale));
        // Exact comparison is fine here, as the rows hold literal zeros. Still stacks are fused
        // with alignment off.
        const bool moved = drift != 0 || scale != 0;
        Image fused;
        QVERIFY(fuseFiles(slices, method, moved, &fused));
        // A difference of two dB values, so it is a ratio of errors: a gain of 6 means a quarter
        // of the best slice's error. The border is left out for the fused image.
        const double gain = EdfStack::psnr(fused, truth, kStackMargin) - bestSlice(slices, truth);
        qInfo("gain over the best slice: %.2f dB", gain);
        // Moved stacks are allowed 1 dB less, since aligning them means interpolating pixels,
        // which softens detail.
        QVERIFY2(gain >= (moved ? 5.0 : 6.0),
                 qPrintable(QStringLiteral("%1 dB, best slice %2").arg(gain).arg(bestSlice(slices, truth))));
    }

    // Live: five frames of the stack fused one after another (shift on), the
    // first one without drift; the others moved and scaled against it as the
    // files test does.
    void liveStackBeatsTheBestSlice_data()
    {
        QTest::addColumn<double>("drift");
        QTest::addColumn<double>("scale");
        QTest::newRow("plain") << 0.0 << 0.0;
        QTest::newRow("drift") << 3.0 << 0.0;
        QTest::newRow("drift and scale") << 3.0 << 0.003;
        QTest::newRow("drift and shrinking") << 3.0 << -0.003;
    }
    void liveStackBeatsTheBestSlice()
    {
        QFETCH(double, drift);
        QFETCH(double, scale);
        const Image truth = EdfStack::texture(kStackWidth, kStackHeight, 3);
        std::vector<Image> slices;
        // Also fills the slices, which the baseline below needs, so it has to run before
        // bestSlice().
        const Image result = fuseLive(drift, scale, &slices);
        // Catches the empty image of a failed run before the PSNR would compare images of
        // different sizes.
        QCOMPARE(result.pixels.size(), truth.pixels.size());
        const double gain = EdfStack::psnr(result, truth, kStackMargin) - bestSlice(slices, truth);
        qInfo("gain over the best slice: %.2f dB", gain);
        QVERIFY2(gain >= (drift != 0 || scale != 0 ? 5.0 : 6.0), qPrintable(QString::number(gain)));
    }

    void filesRejectBadInput_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("expected");
        QTest::newRow("no path") << 0 << int(Alg::kBadArguments);
        QTest::newRow("missing file") << 1 << int(Alg::kUnreadableInput);
        QTest::newRow("not an image") << 2 << int(Alg::kUnreadableInput);
        QTest::newRow("other size") << 3 << int(Alg::kUnsupportedFormat);
        QTest::newRow("short output") << 4 << int(Alg::kBadArguments);
        QTest::newRow("method 2") << 5 << int(Alg::kBadArguments);
    }
    void filesRejectBadInput()
    {
        QFETCH(int, fault);
        QFETCH(int, expected);
        QTemporaryDir dir;
        const Image a = EdfStack::texture(40, 30, 3);
        // A good file comes first, so a bad one added below is in second place and is found even
        // though the stack starts well.
        std::vector<std::string> paths = {QFile::encodeName(writePng(dir.path(), "a.png", a)).toStdString()};
        if (fault == 1)
            paths.push_back((dir.path() + "/missing.png").toStdString());
        // The file exists and has an image's name but cannot be decoded, unlike the missing one;
        // both give the same code. It is closed before the call so that its bytes are on disk.
        if (fault == 2) {
            QFile junk(dir.path() + "/junk.png");
            QVERIFY(junk.open(QIODevice::WriteOnly));
            junk.write("not a picture");
            junk.close();
            paths.push_back(junk.fileName().toStdString());
        }
        // 30 x 40 has as many pixels, and so as many bytes, as 40 x 30; just a check of width and
        // height can tell them apart.
        if (fault == 3)
            paths.push_back(QFile::encodeName(writePng(dir.path(), "b.png", EdfStack::texture(30, 40, 3))).toStdString());
        if (fault == 0)
            paths.clear();
        // Filled with 7 as a marker, so that a write into the output by a refused call would show
        // in the last check.
        std::vector<unsigned char> out(40 * 30 * 3, 7);
        OrvikSignal r;
        r.filePaths = paths;
        r.outputs = {out.data()};
        r.outputBytes = {fault == 4 ? out.size() - 1 : out.size()};
        r.height = 30;
        r.width = 40;
        r.inChannels = r.outChannels = 3;
        // Method 2 lies between the two accepted ones, 0 and 4, so a plain range check would let
        // it through.
        r.intParams = {0, fault == 5 ? 2 : 0, 1};
        if (fault == 0)
            r.text = "no path";
        QCOMPARE(call(&r, ORVIK_ALG_DEPTH_FUSION), expected);
        QVERIFY(std::all_of(out.begin(), out.end(), [](unsigned char v) { return v == 7; }));
    }

    // Files runs work on their slices, and on stripes of rows, in parallel:
    // the result is the one of the slices taken one by one as whole images,
    // byte for byte, for every method; odd sizes give levels of odd sizes,
    // and stripes that do not start on an even row.
    void filesParallelMatchesSequential_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("method");
        QTest::addColumn<int>("slices");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("depth map, drift, 9") << int(ORVIK_ALG_DEPTH_FUSION) << 0 << 9 << 320 << 240;
        QTest::newRow("pyramid, drift, 9") << int(ORVIK_ALG_DEPTH_FUSION) << 4 << 9 << 320 << 240;
        QTest::newRow("pyramid, drift, 20") << int(ORVIK_ALG_DEPTH_FUSION) << 4 << 20 << 320 << 240;
        QTest::newRow("fluorescence, 9") << int(ORVIK_ALG_FLUO_FUSION) << 0 << 9 << 320 << 240;
        QTest::newRow("depth map, odd size") << int(ORVIK_ALG_DEPTH_FUSION) << 0 << 5 << 333 << 421;
        QTest::newRow("pyramid, odd size") << int(ORVIK_ALG_DEPTH_FUSION) << 4 << 5 << 333 << 421;
        QTest::newRow("pyramid, 33 rows") << int(ORVIK_ALG_DEPTH_FUSION) << 4 << 3 << 97 << 33;
    }
    void filesParallelMatchesSequential()
    {
        QFETCH(int, id);
        QFETCH(int, method);
        QFETCH(int, slices);
        QFETCH(int, width);
        QFETCH(int, height);
        const int w = width, h = height;
        QTemporaryDir dir;
        OrvikSignal r;
        for (int k = 0; k < slices; ++k) {
            // Gives the slices different moves: across from -3 to 3 px in steps of 1.5, and by -1,
            // 0 or 1 px in height. Slice 0 has (-3, 1) and slice 7 has (0, 0). The pair repeats
            // after 15 slices.
            const double dx = 1.5 * (k % 5 - 2), dy = -1.0 * (k % 3 - 1);
            const Image sharp = EdfStack::texture(w, h, 3, dx, dy);
            const Image slice = EdfStack::bandSlice(sharp, EdfStack::blurred(sharp, 2), k, slices);
            const QString path = writePng(dir.path(), QStringLiteral("s%1.png").arg(k), slice);
            QVERIFY(!path.isEmpty());
            r.filePaths.push_back(QFile::encodeName(path).toStdString());
        }
        // One record serves both passes, and just its output changes, so a difference can come
        // from nothing but the way the work is split.
        r.outCount = 1;
        r.height = h;
        r.width = w;
        r.inChannels = r.outChannels = 3;
        r.intParams = {1, method, 1};
        std::vector<unsigned char> outputs[2];
        for (int sequential = 0; sequential < 2; ++sequential) {
            // The variable is set between two calls in one process, so the library has to look at
            // it on each run; a value remembered from the first call would make both passes
            // parallel and the comparison empty.
            if (sequential)
                qputenv("TV_ALG_SEQUENTIAL", "1");
            outputs[sequential].assign(size_t(w) * h * 3, 0);
            // The pointer is taken after assign(), which may move the vector's storage.
            r.outputs = {outputs[sequential].data()};
            r.outputBytes = {outputs[sequential].size()};
            const int code = call(&r, OrvikSignalID(id));
            // Cleared before the code is checked, because a failing QCOMPARE returns from the
            // function at once and would leave later tests running sequentially.
            qunsetenv("TV_ALG_SEQUENTIAL");
            QCOMPARE(code, 1);
        }
        QVERIFY(outputs[0] == outputs[1]);
    }

    // TIFF strips decoded straight into the slices (several parts of a file
    // at once) give the pixels of the same slices read from PNG files, for
    // the strip layouts and compressions writers use; files of both kinds
    // mix in one stack.
    void filesFromTiffMatchPng_data()
    {
        QTest::addColumn<int>("compression");
        QTest::addColumn<int>("rowsPerStrip");
        QTest::addColumn<bool>("predictor");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("mixed"); // every other slice a PNG
        // One row a strip is the finest split, 421 strips. With 7 rows a strip the same height
        // makes 60 full strips and a last one of a single row. The 33-row images give 11 strips at
        // 3 rows, 3 strips at 16 and 2 at 32, the last two ending in a strip of one row.
        QTest::newRow("LZW, predictor, 1 row a strip") << COMPRESSION_LZW << 1 << true << 333 << 421 << false;
        QTest::newRow("LZW, 7 rows a strip, short last") << COMPRESSION_LZW << 7 << false << 333 << 421 << false;
        QTest::newRow("uncompressed, one strip") << COMPRESSION_NONE << 421 << false << 333 << 421 << false;
        QTest::newRow("Deflate, predictor, 16 rows") << COMPRESSION_ADOBE_DEFLATE << 16 << true << 97 << 33 << false;
        QTest::newRow("PackBits, 3 rows, mixed with PNG") << COMPRESSION_PACKBITS << 3 << false << 97 << 33 << true;
        QTest::newRow("LZW, fewer strips than threads") << COMPRESSION_LZW << 32 << true << 97 << 33 << false;
    }
    void filesFromTiffMatchPng()
    {
        QFETCH(int, compression);
        QFETCH(int, rowsPerStrip);
        QFETCH(bool, predictor);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, mixed);
        const int n = 5;
        QTemporaryDir dir;
        std::vector<std::string> png, tiff;
        for (int k = 0; k < n; ++k) {
            const Image sharp = EdfStack::texture(width, height, 3, 1.5 * (k - 2), -0.5 * (k - 2));
            const Image slice = EdfStack::bandSlice(sharp, EdfStack::blurred(sharp, 2), k, n);
            const QString p = writePng(dir.path(), QStringLiteral("s%1.png").arg(k), slice);
            // In a mixed stack slices 1 and 3 reuse the PNG file, and 0, 2 and 4 are TIFF. The PNG
            // is written in each case, as it is the reference for the first pass.
            const QString t = mixed && k % 2 ? p
                                             : writeTiff(dir.path(), QStringLiteral("s%1.tif").arg(k), slice,
                                                         compression, rowsPerStrip, predictor);
            QVERIFY(!p.isEmpty() && !t.isEmpty());
            png.push_back(QFile::encodeName(p).toStdString());
            tiff.push_back(QFile::encodeName(t).toStdString());
        }
        // The paths are the same for both methods, so the files are written once.
        for (const int method : {0, 4}) {
            std::vector<unsigned char> outputs[2];
            for (int kind = 0; kind < 2; ++kind) {
                outputs[kind].assign(size_t(width) * height * 3, 0);
                // A fresh record each time, so nothing the library stores in it passes from the
                // PNG run to the TIFF run.
                OrvikSignal r;
                r.filePaths = kind == 0 ? png : tiff;
                r.outputs = {outputs[kind].data()};
                r.outputBytes = {outputs[kind].size()};
                r.outCount = 1;
                r.height = height;
                r.width = width;
                r.inChannels = r.outChannels = 3;
                r.intParams = {1, method, 1};
                QCOMPARE(call(&r, ORVIK_ALG_DEPTH_FUSION), 1);
            }
            // Both formats store the pixels without loss, so even one differing byte comes from
            // the reading.
            QVERIFY2(outputs[0] == outputs[1], qPrintable(QStringLiteral("method %1").arg(method)));
        }
    }

    // With several bad files the code is the first bad one's in list order,
    // however the parallel reads end.
    void filesReportTheFirstBadFile_data()
    {
        QTest::addColumn<bool>("missingFirst");
        QTest::newRow("missing, then other size") << true;
        QTest::newRow("other size, then missing") << false;
    }
    void filesReportTheFirstBadFile()
    {
        QFETCH(bool, missingFirst);
        QTemporaryDir dir;
        const std::string good = QFile::encodeName(writePng(dir.path(), "a.png", EdfStack::texture(40, 30, 3))).toStdString();
        const std::string other = QFile::encodeName(writePng(dir.path(), "b.png", EdfStack::texture(30, 40, 3))).toStdString();
        const std::string missing = QFile::encodeName(dir.path() + "/missing.png").toStdString();
        std::vector<unsigned char> out(40 * 30 * 3, 7);
        OrvikSignal r;
        // The bad files are third and seventh of eight, with good ones between, so reads running
        // at once can meet the second fault first. The two rows swap the faults, so a fixed
        // preference for one code fails in one of them.
        r.filePaths = {good, good, missingFirst ? missing : other, good, good, good,
                       missingFirst ? other : missing, good};
        r.outputs = {out.data()};
        r.outputBytes = {out.size()};
        r.height = 30;
        r.width = 40;
        r.inChannels = r.outChannels = 3;
        r.intParams = {0, 0, 1};
        QCOMPARE(call(&r, ORVIK_ALG_DEPTH_FUSION),
                 int(missingFirst ? Alg::kUnreadableInput : Alg::kUnsupportedFormat));
        QVERIFY(std::all_of(out.begin(), out.end(), [](unsigned char v) { return v == 7; }));
    }

    // Similarity: the four thresholds the live run depends on.
    void similarityThresholds_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("channels");
        QTest::newRow("new noise, rgb") << 0 << 3;
        QTest::newRow("defocus, rgb") << 1 << 3;
        QTest::newRow("1 px move, rgb") << 2 << 3;
        QTest::newRow("3 px move, rgb") << 3 << 3;
        QTest::newRow("new noise, gray") << 0 << 1;
        QTest::newRow("1 px move, gray") << 2 << 1;
    }
    void similarityThresholds()
    {
        QFETCH(int, kind);
        QFETCH(int, channels);
        const int w = 800, h = 600;
        Image kept = EdfStack::blurred(EdfStack::texture(w, h, channels), 1);
        Image frame = kept;
        // Each sample moves by hash % 5 - 2, two levels at most either way for a non-negative
        // hash. The clamp keeps a dark sample of 1 from wrapping round to 255, which would be a
        // large change, not noise.
        if (kind == 0) {
            for (size_t i = 0; i < frame.pixels.size(); ++i)
                frame.pixels[i] = uchar(std::clamp(int(frame.pixels[i]) + int(EdfStack::hash(int(i), 5, 1) % 5) - 2, 0, 255));
        } else if (kind == 1) {
            // Blurred a second time in place: the content stays where it was, just softer.
            frame = EdfStack::blurred(kept, 1);
        } else {
            // The texture is moved before the blur, so the frame is a new view of the scene, not a
            // shifted copy with an empty edge.
            const int d = kind == 2 ? 1 : 3;
            frame = EdfStack::blurred(EdfStack::texture(w, h, channels, d, 0), 1);
        }
        OrvikSignal r;
        // The new frame comes first and the kept one second. There is no output image; the score
        // comes back in the record.
        r.inputs = {frame.data(), kept.data()};
        r.inCount = 2;
        r.height = h;
        r.width = w;
        r.inChannels = channels;
        r.flag = 1;
        r.intParams = {1, 0};
        QCOMPARE(call(&r, ORVIK_ALG_SIMILARITY), 1);
        // Checked before the first element is read, as an empty list would make that read invalid.
        QCOMPARE(r.doubleResults.size(), size_t(1));
        // Rounds down, so 97.9 counts as 97 and fails the bound of 98 for new noise.
        const int score = int(r.doubleResults[0]);
        // A higher score means more alike. Noise on a still scene must stay at 98 or above,
        // defocus must fall below that, and moves must fall further: under 95 for 1 px and under
        // 80 for 3 px.
        switch (kind) {
        case 0: QVERIFY2(score >= 98, qPrintable(QString::number(score))); break;
        case 1: QVERIFY2(score < 98, qPrintable(QString::number(score))); break;
        case 2: QVERIFY2(score < 95, qPrintable(QString::number(score))); break;
        case 3: QVERIFY2(score < 80, qPrintable(QString::number(score))); break;
        }
    }

    void sharpenRaisesContrast()
    {
        // Blurred first, so there is lost contrast for sharpening to raise; the copy below keeps
        // it, as the call works in place.
        Image image = EdfStack::blurred(EdfStack::texture(64, 48, 3), 1);
        const Image before = image;
        OrvikSignal r;
        r.inputs = {image.data()};
        r.outputs = {image.data()};
        r.height = 48;
        r.width = 64;
        r.inChannels = r.outChannels = 3;
        r.intParams = {11, 100};
        QCOMPARE(call(&r, ORVIK_ALG_SHARPEN), 1);
        // More detail: the variance about the mean grows.
        auto spread = [](const Image &im) {
            // Variance as the mean of squares less the square of the mean: samples 100 and 200
            // give 25000 - 22500 = 2500. Making the image evenly brighter leaves it the same, so
            // brightness alone cannot pass the check.
            double s = 0, s2 = 0;
            for (unsigned char v : im.pixels) { s += v; s2 += double(v) * v; }
            const double n = double(im.pixels.size());
            return s2 / n - (s / n) * (s / n);
        };
        QVERIFY(spread(image) > spread(before) * 1.1);
        // 10 in place of 11 is refused. The good value is put back before the next fault, so the
        // short input, 100 bytes against 64 * 48 * 3 = 9216, is tested by itself.
        r.intParams = {10, 100};
        QCOMPARE(call(&r, ORVIK_ALG_SHARPEN), int(Alg::kBadArguments));
        r.intParams = {11, 100};
        r.inputBytes = {100};
        QCOMPARE(call(&r, ORVIK_ALG_SHARPEN), int(Alg::kBadArguments));
    }

    // Fluorescence: a bright spot in a flat field wins; a reset seeds from the output.
    void fluorescenceKeepsTheBrightest()
    {
        Image result{32, 32, 1, std::vector<unsigned char>(32 * 32, 20)};
        Image candidate = result;
        // An 8 x 8 square, from 12 to 19 both ways, just 2 levels above the field.
        for (int y = 12; y < 20; ++y)
            for (int x = 12; x < 20; ++x)
                candidate.at(x, y, 0) = 22; // flat still, but brighter
        OrvikSignal r;
        // Unlike in a depth run, the result is not among the inputs; it is passed as the output
        // alone.
        r.inputs = {candidate.data()};
        r.outputs = {result.data()};
        r.height = r.width = 32;
        r.inChannels = r.outChannels = 1;
        r.intParams = {10, 1, 0, 0};
        QCOMPARE(call(&r, ORVIK_ALG_FLUO_FUSION), 1);
        // The centre has to rise above the old 20, though not necessarily to the full 22, while a
        // pixel well outside the square must keep exactly 20.
        QVERIFY(result.at(16, 16, 0) > 20);
        QCOMPARE(result.at(2, 2, 0), uchar(20));
        QCOMPARE(call(nullptr, ORVIK_ALG_END_FUSION), 1);
    }
};

TV_TEST_MAIN(TestDepthFusion)
#include "tst_depthfusion.moc"
