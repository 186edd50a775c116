// Grid stitching quality and time: file stitching (id 633) against Hugin's
// translation-only chain on the same tiles. Run by hand; needs pto_gen,
// cpfind, cpclean, pto_var and autooptimiser on PATH.
//   bench_stitch_quality [grid sides, default "3 6"]
// Tiles of 1280 x 960 from one texture, 25 % overlap, stage error up to
// 15 px, 10-20 % vignetting, +-7 % gain, noise sigma 2. Each tool's offsets
// relative to tile 0 are compared with the true ones (RMS over all tiles).

#include "algorithmlibrary.h"
#include "orvikalgorithm.h"
#include "tiletexture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

namespace {

// Measures how closely two stitchers recover known tile positions, and how long each takes. For
// each grid side, main cuts tiles at positions it records, writes them as PNG files to a temporary
// folder and gives the same paths to both stitchers. Each returns one x and one y estimate per
// tile, and these are tied to the truth by index alone, so tile order must hold from makeGrid
// through to rmsError. Hugin's estimates pass through orient first, because the sign of its axes
// is free.
constexpr int kWidth = 1280;
constexpr int kHeight = 960;
constexpr double kFovDegrees = 10; // pto_gen -f 10
constexpr int kToolBoundMs = 30 * 60 * 1000;

// Entry i of paths, x and y belongs to the same tile; tiles are stored row by row, so the tile at
// row r and column c has index r * side + c.
struct Grid
{
    QStringList paths;
    std::vector<double> x, y; // true tile positions
};

// The generator is seeded from the side alone, so a given side draws the same sequence in each run
// and results can be compared between runs.
Grid makeGrid(const QDir &dir, int side)
{
    Grid g;
    std::mt19937 rng(uint32_t(11 + side));
    std::uniform_real_distribution<double> err(-15, 15), gain(0.93, 1.07), vig(0.1, 0.2);
    for (int row = 0; row < side; ++row)
        for (int col = 0; col < side; ++col) {
            // The pitch is 0.75 of the tile, 960 px across and 720 px down, which leaves the 25 %
            // overlap. The last term adds a fractional drift: column 2 lies at 1920 + 0.74 px plus
            // its stage error, so true offsets are not whole pixels.
            const double x = col * kWidth * 0.75 + err(rng) + 0.37 * col;
            const double y = row * kHeight * 0.75 + err(rng) + 0.61 * row;
            g.x.push_back(x);
            g.y.push_back(y);
            // Values in a braced list are evaluated from left to right, so vignetting is drawn
            // before gain; swapping them would change the later tiles too. The last value runs
            // from 1 to side * side and differs for each tile.
            TileTexture::Tile t = TileTexture::cutTile(
                TileTexture::Kind::Noise, x, y, kWidth, kHeight,
                {vig(rng), gain(rng), 2, uint32_t(row * side + col + 1)});
            const QString path = dir.filePath(QString::asprintf("tile%03d.png", row * side + col));
            // QImage only wraps the tile's pixels, so t must outlive the save. The row stride is
            // given because QImage otherwise expects rows aligned to 4 bytes.
            QImage(t.data(), t.width, t.height, t.width * 3, QImage::Format_RGB888).save(path, "PNG");
            g.paths << path;
        }
    return g;
}

// RMS of the estimated offsets (relative to tile 0) against the true ones;
// NaN entries are tiles the tool left unplaced and count as failures.
double rmsError(const Grid &g, const std::vector<double> &ex, const std::vector<double> &ey,
                int *missing)
{
    double sq = 0;
    int used = 0;
    *missing = 0;
    for (size_t i = 0; i < g.x.size(); ++i) {
        // An estimate list shorter than the grid counts its absent tiles as missing, just like NaN
        // entries.
        if (i >= ex.size() || std::isnan(ex[i]) || std::isnan(ey[i])) {
            ++*missing;
            continue;
        }
        // Taking tile 0 off both sides removes any common shift. Estimates 5 and 970 against true
        // positions 2 and 965 give 965 - 963, an error of 2 px.
        const double dx = (ex[i] - ex[0]) - (g.x[i] - g.x[0]);
        const double dy = (ey[i] - ey[0]) - (g.y[i] - g.y[0]);
        sq += dx * dx + dy * dy;
        ++used;
    }
    // Tile 0 adds no error but is counted in the mean. With no usable tile the result is NaN
    // rather than a division by zero.
    return used ? std::sqrt(sq / used) : NAN;
}

// Appends one x and one y per output record to ex and ey, which the caller passes in empty. False
// means that the call did not return 1, and then nothing has been appended.
bool ours(COrvikAlgorithmDllLite *alg, const Grid &g, std::vector<double> *ex,
          std::vector<double> *ey)
{
    OrvikSignal r;
    // Paths are converted to the file system's 8-bit encoding, as the request holds plain byte
    // strings.
    for (const QString &p : g.paths)
        r.filePaths.push_back(QFile::encodeName(p).toStdString());
    r.inCount = int(g.paths.size());
    r.outputs = {nullptr};
    r.outChannels = 3;
    r.outCount = 1;
    r.intParams = {1, 1};
    const int result = alg->OrvikAlogrithmLiteProcess(&r, ORVIK_ALG_STITCH_FILES);
    if (result != 1)
        return false;
    for (const OrvikRecord &tile : r.outputRecords) {
        ex->push_back(tile.values[0]);
        ey->push_back(tile.values[1]);
    }
    // The completion call is made only when the output slot has been filled, and after the offsets
    // have been copied out of the records.
    if (r.outputs[0])
        r.completion(633);
    return true;
}

// Runs one program in the given folder and waits for it. Only a normal exit with code 0 counts as
// success, so a chain of calls can stop at the first failure.
bool tool(const QString &program, const QStringList &arguments, const QString &folder)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    // Error output is merged into standard output so that the one readAll below can show both.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    // A program that cannot be started also lands here, since waitForFinished then returns false
    // at once.
    if (!p.waitForFinished(kToolBoundMs)) {
        p.kill();
        p.waitForFinished(5000);
        std::fprintf(stderr, "%s did not finish\n", qPrintable(program));
        return false;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed:\n%s\n", qPrintable(program), p.readAll().right(2000).constData());
        return false;
    }
    return true;
}

// The chain; offsets are TrX, TrY times the focal length in pixels.
bool hugin(const Grid &g, const QString &folder, std::vector<double> *ex, std::vector<double> *ey)
{
    // The steps are joined by ||, so the first that fails ends the chain. The order matters:
    // cpfind, cpclean and pto_var each read grid.pto and write it back for the next step, and only
    // autooptimiser writes a separate file, out.pto, which is parsed below.
    const QString pto = QStringLiteral("grid.pto");
    if (!tool(QStringLiteral("pto_gen"), QStringList{QStringLiteral("-f"), QStringLiteral("10"),
                                                     QStringLiteral("-o"), pto}
                                             + g.paths,
              folder)
        || !tool(QStringLiteral("cpfind"), {QStringLiteral("--multirow"), QStringLiteral("-o"), pto, pto}, folder)
        || !tool(QStringLiteral("cpclean"), {QStringLiteral("-o"), pto, pto}, folder)
        || !tool(QStringLiteral("pto_var"),
                 {QStringLiteral("--opt"), QStringLiteral("TrX,TrY,!TrX0,!TrY0"), QStringLiteral("-o"), pto, pto},
                 folder)
        || !tool(QStringLiteral("autooptimiser"), {QStringLiteral("-n"), QStringLiteral("-o"),
                                                   QStringLiteral("out.pto"), pto},
                 folder))
        return false;
    QFile file(QDir(folder).filePath(QStringLiteral("out.pto")));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const double pi = std::acos(-1.0);
    // Half the width over the tangent of half the view angle: 640 / tan(5 degrees) is about 7315
    // px, so a TrX of 0.1 means about 731.5 px. kFovDegrees must stay equal to the angle given to
    // pto_gen above, or all offsets are scaled wrongly.
    const double fpx = (kWidth / 2.0) / std::tan(kFovDegrees / 2 * pi / 180);
    static const QRegularExpression trX(QStringLiteral("\\bTrX([-+0-9.eE]+)"));
    static const QRegularExpression trY(QStringLiteral("\\bTrY([-+0-9.eE]+)"));
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw);
        // Image lines in a PTO file begin with "i "; they are read in file order, which gives each
        // estimate its tile index.
        if (!line.startsWith(QLatin1String("i ")))
            continue;
        // The pattern needs a number directly after the name. A linked value such as TrX=0 does
        // not match and becomes NaN, which rmsError counts as unplaced.
        const QRegularExpressionMatch mx = trX.match(line), my = trY.match(line);
        ex->push_back(mx.hasMatch() ? mx.captured(1).toDouble() * fpx : NAN);
        ey->push_back(my.hasMatch() ? my.captured(1).toDouble() * fpx : NAN);
    }
    // Fewer or more image lines than tiles would break the match by index, so that counts as
    // failure.
    return ex->size() == size_t(g.paths.size());
}

// Hugin's translation axes may point either way: each axis takes the sign
// that fits the truth (a convention, not an error).
void orient(const Grid &g, std::vector<double> *e, bool xAxis)
{
    // Adds up the products of estimated and true offsets from tile 0; a negative sum means that
    // the axis runs backwards. True 0 and 960 with estimates 0 and -958 give -919680, so the
    // estimates are negated. NaN entries are left out of the sum and stay NaN when negated.
    const std::vector<double> &truth = xAxis ? g.x : g.y;
    double dot = 0;
    for (size_t i = 1; i < e->size() && i < truth.size(); ++i) {
        if (!std::isnan((*e)[i]))
            dot += ((*e)[i] - (*e)[0]) * (truth[i] - truth[0]);
    }
    if (dot < 0) {
        for (double &v : *e)
            v = -v;
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::vector<int> sides;
    for (int i = 1; i < argc; ++i)
        sides.push_back(std::atoi(argv[i]));
    if (sides.empty())
        sides = {3, 6};
    ORVIK::GENERAL::AlgorithmLibrary::setFolder(QStringLiteral(TV_BENCH_LIBRARY_DIR));
    std::unique_ptr<COrvikAlgorithmDllLite> alg = ORVIK::GENERAL::AlgorithmLibrary::create();
    if (!alg) {
        std::fprintf(stderr, "libOrvikAlgorithmDllLite.so not found\n");
        return 1;
    }
    std::printf("grid  tool    RMS px  unplaced  time s\n");
    for (int side : sides) {
        // Sides outside 2 to 12 are passed over without a message, and so is an argument that is
        // not a number, which atoi turns into 0.
        if (side < 2 || side > 12)
            continue;
        // Each grid gets its own folder, removed at the end of the pass, so no project file or
        // tile is left over for the next side.
        QTemporaryDir dir;
        if (!dir.isValid())
            return 1;
        const Grid g = makeGrid(QDir(dir.path()), side);
        std::vector<double> ox, oy, hx, hy;
        QElapsedTimer timer;
        // Started after the tiles are written, so neither time includes making them. The Hugin
        // time does include starting its five programs and reading out.pto.
        timer.start();
        const bool oursOk = ours(alg.get(), g, &ox, &oy);
        const double oursSeconds = timer.nsecsElapsed() / 1e9;
        timer.restart();
        const bool huginOk = hugin(g, dir.path(), &hx, &hy);
        const double huginSeconds = timer.nsecsElapsed() / 1e9;
        int missing = 0;
        if (oursOk) {
            const double rms = rmsError(g, ox, oy, &missing);
            std::printf("%dx%d   633     %7.4f  %8d  %6.2f\n", side, side, rms, missing, oursSeconds);
        } else {
            std::printf("%dx%d   633     failed            %6.2f\n", side, side, oursSeconds);
        }
        if (huginOk) {
            // Only Hugin's axes are turned to fit; a wrong sign from 633 shows up as error.
            orient(g, &hx, true);
            orient(g, &hy, false);
            const double rms = rmsError(g, hx, hy, &missing);
            std::printf("%dx%d   hugin   %7.4f  %8d  %6.2f\n", side, side, rms, missing, huginSeconds);
        } else {
            std::printf("%dx%d   hugin   failed            %6.2f\n", side, side, huginSeconds);
        }
        // Below 1 means that 633 was the faster one.
        if (oursOk && huginOk)
            std::printf("%dx%d   time ratio 633 / hugin %.3f\n", side, side, oursSeconds / huginSeconds);
        // Shows each finished grid at once even when the output goes to a pipe, as the next one
        // may take many minutes.
        std::fflush(stdout);
    }
    return 0;
}
