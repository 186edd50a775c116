// D1: one 1920 x 1080 viewer paint with the rulers, the objective label and
// the magnifier against the same paint without them (ratio = cost of the
// decorations). D2: a 3000-pixel line profile on a 3840 x 2160 frame against
// one constScanLine pass over all its pixels. D3: a 10,000-pixel calibration
// ruler painted at zoom 5 (about 2,500 ticks) against one drawLines of the
// same lines with the same pen.

#include "cgraphicsruleritem.h"
#include "imagelineprofile.h"
#include "kxdata.h"
#include "kxdataviewer.h"
#include "programdecorationfactory.h"
#include "settingsmanager.h"
#include "viewerdecorationfactory.h"

#include <QGraphicsScene>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

#include "benchframes.h"
#include "benchgui.h"

#include <benchmark/benchmark.h>

#include <memory>

using ORVIK::GENERAL::IMAGE_RGB24;
using ORVIK::GENERAL::KxData;
using ORVIK::UI::ImageLineProfile;
using ORVIK::UI::KxDataViewer;
using ORVIK::UI::ProgramDecorationFactory;
using ORVIK::UI::ViewerDecorationFactory;

namespace {

// Each pair of benchmarks times one piece of drawing or reading beside a plainer reference. The
// viewer and ruler pairs share one function with a flag, so both sides get the same target and
// geometry. Settings and decoration factory are shared by the whole process, so the viewer
// benchmark sets them before it builds its viewer and clears the factory when done. The profile
// benchmark instead hands its panel an overlay text and lends it the frame through a callback.
void viewerPaint(benchmark::State &state, bool decorated)
{
    auto settings = ORVIK::GLOBAL::SettingsManager::instance();
    settings->show_ruler_bar = true;
    settings->objective_name = QStringLiteral("10X");
    settings->objective = 10.0f;
    // The plain case clears the factory explicitly, so it doesn't depend on what ran before.
    if (decorated)
        ProgramDecorationFactory::install();
    else
        ViewerDecorationFactory::setInstance(nullptr);
    KxDataViewer viewer;
    viewer.resize(1920, 1080);
    viewer.scene()->setSceneRect(0, 0, 1920, 1080);
    // The viewer owns the still it shows.
    viewer.setData(TvBench::patternFrame(1920, 1080, IMAGE_RGB24).release(), false);
    if (decorated) {
        viewer.SetMagnifier(true);
        viewer.setMagnificationVisible(true);
    }
    viewer.show();
    // Delivers the pending show and layout events now, so that the first timed render doesn't pay
    // for them.
    QCoreApplication::processEvents();
    QImage target(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&target);
        viewer.render(&painter);
        benchmark::ClobberMemory();
    }
    viewer.hide();
    ViewerDecorationFactory::setInstance(nullptr);
}

void BM_D1_ViewerPaintDecorated(benchmark::State &state) { viewerPaint(state, true); }
void BM_D1_ViewerPaintPlain(benchmark::State &state) { viewerPaint(state, false); }

void BM_D2_Profile3000(benchmark::State &state)
{
    std::unique_ptr<KxData> frame = TvBench::patternFrame(3840, 2160, IMAGE_RGB24);
    ImageLineProfile panel;
    // The second callback lends a raw pointer, so frame has to outlive the panel; declared first,
    // it is destroyed last.
    panel.setFrameSource({[] {}, [&frame] { return frame.get(); }, [] {}});
    // The line goes from (100, 100) to (3100, 1900): 3000 columns across and 1800 rows down. The
    // name under Selected has to match the shape's Name. The text is built once, outside the loop.
    const QString text = QString::fromUtf8(
        QJsonDocument(QJsonObject{{"Shapes", QJsonArray{QJsonObject{
                                                 {"Type", 3},
                                                 {"Name", "L"},
                                                 {"Coordinates", QJsonArray{100, 100, 3100, 1900}}}}},
                                  {"Selected", QJsonArray{"L"}}})
            .toJson());
    for (auto _ : state) {
        panel.OnOverlayerChanged(text);
        benchmark::ClobberMemory();
    }
}

void BM_D2_ScanLinePass(benchmark::State &state)
{
    std::unique_ptr<KxData> frame = TvBench::patternFrame(3840, 2160, IMAGE_RGB24);
    const QImage image = frame->ToQImage(false);
    for (auto _ : state) {
        // Needs 64 bits: 3840 * 2160 * 3 bytes of up to 255 can add up to 6,345,216,000.
        uint64_t sum = 0;
        for (int y = 0; y < image.height(); ++y) {
            const uchar *line = image.constScanLine(y);
            // Three bytes a pixel, 11,520 a row; any padding at the end of a scan line is left
            // out.
            for (int x = 0; x < image.width() * 3; ++x)
                sum += line[x];
        }
        benchmark::DoNotOptimize(sum);
    }
}

// The 10,000-pixel ruler seen at zoom 5 in a 1920 x 1080 image: its middle.
void rulerPaint(benchmark::State &state, bool reference)
{
    const double zoom = 5.0;
    ORVIK::UI::CGraphicsRulerItem ruler(QPointF(5000, 100), 10000);
    ruler.setBounds(QRectF(0, 0, 10000, 200));
    const QVector<QLineF> lines = ruler.lines(zoom);
    QImage target(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    QStyleOptionGraphicsItem option;
    for (auto _ : state) {
        QPainter painter(&target);
        // Comes before scale, so the offset is in image pixels: (-24040, 40). The ruler's middle
        // (5000, 100) then lands at 5 * 5000 - 24040 = 960 and 5 * 100 + 40 = 540, the centre of
        // the image. Only 1920 / 5 = 384 of the ruler's 10,000 pixels are in view.
        painter.translate(960 - 5000 * zoom, 540 - 100 * zoom);
        painter.scale(zoom, zoom);
        if (reference) {
            // The painter scales the pen too, so a width of 1 / 5 comes out as one image pixel.
            painter.setPen(QPen(Qt::red, 1.0 / zoom, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
            painter.drawLines(lines);
        } else {
            ruler.paint(&painter, &option, nullptr);
        }
    }
    state.counters["lines"] = double(lines.size());
}

void BM_D3_RulerPaint(benchmark::State &state) { rulerPaint(state, false); }
void BM_D3_RulerLinesReference(benchmark::State &state) { rulerPaint(state, true); }

BENCHMARK(BM_D1_ViewerPaintDecorated)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_D1_ViewerPaintPlain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_D2_Profile3000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_D2_ScanLinePass)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_D3_RulerPaint)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_D3_RulerLinesReference)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // Qt needs an application object before any widget is built, so this comes before the
    // benchmarks run.
    BenchGui gui(argc, argv);
    return gui.run(argc, argv);
}
