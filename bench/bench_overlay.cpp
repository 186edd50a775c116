// The measurement overlay against the Qt work it is built on, on the same
// data; compare ours / reference. Run with QT_LOGGING_RULES="*.debug=false":
// every shape written logs its text.
// - painting 200 labelled shapes into a 5472 x 3648 capture against one
//   drawImage of a picture of that size into it (antialiased ellipse strokes
//   and label text in Qt's raster engine take most of the time);
// - reading and writing the overlay text of 1,000 shapes (FromJson, ToJson)
//   against QJsonDocument parsing and writing the same text.

#include "benchgui.h"
#include "overlayermanager.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using ORVIK::MEASURE::OverlayerManager;

const QSize kCapture(5472, 3648);

// n rectangles and ellipses spread over the capture, in two layers.
QString overlayText(int n)
{
    QJsonArray layers;
    for (int layer = 0; layer < 2; ++layer) {
        QJsonArray shapes;
        for (int i = layer; i < n; i += 2) {
            const int l = (i * 97) % (kCapture.width() - 400), t = (i * 61) % (kCapture.height() - 300);
            const int r = l + 100 + i % 200, b = t + 50 + i % 150;
            shapes << QJsonObject{{"type", i % 3 == 0 ? 16 : 9},
                                  {"discribe", QStringLiteral("shape %1").arg(i)},
                                  {"select", false},
                                  {"removed", false},
                                  {"shape_id", QStringLiteral("{%1}").arg(i)},
                                  {"visible", true},
                                  {"shape_line_size", 2},
                                  {"shape_line_color", -65536},
                                  {"shape_line_style", 1},
                                  {"shape_text_color", -65536},
                                  {"font_size", 10},
                                  {"center", QJsonArray{(l + r) / 2, (t + b) / 2}},
                                  {"anchors", QJsonArray{l, t, r, t, r, b, l, b}},
                                  {"control_points", QJsonArray{(l + r) / 2, t, r, (t + b) / 2, (l + r) / 2, b, l,
                                                                (t + b) / 2}},
                                  {"label_point", QJsonArray{r + 10, (t + b) / 2}}};
        }
        layers << QJsonObject{{"layer_name", QStringLiteral("Layer %1").arg(layer)}, {"shapes", shapes}};
    }
    return QString::fromUtf8(QJsonDocument(layers).toJson(QJsonDocument::Compact));
}

void BM_OverlayPaint200(benchmark::State &state)
{
    std::unique_ptr<OverlayerManager> manager(OverlayerManager::FromJson(overlayText(int(state.range(0))), true));
    QImage capture(kCapture, QImage::Format(state.range(1)));
    capture.fill(Qt::gray);
    for (auto _ : state) {
        QPainter painter(&capture);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        manager->Paint(&painter, false, false, true);
    }
}

void BM_DrawImageReference(benchmark::State &state)
{
    QImage capture(kCapture, QImage::Format_RGB888);
    capture.fill(Qt::gray);
    QImage picture(kCapture, QImage::Format_RGB888);
    picture.fill(Qt::darkGray);
    for (auto _ : state) {
        QPainter painter(&capture);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        painter.drawImage(0, 0, picture);
    }
}

void BM_OverlayTextRoundTrip1000(benchmark::State &state)
{
    const QString text = overlayText(1000);
    for (auto _ : state) {
        std::unique_ptr<OverlayerManager> manager(OverlayerManager::FromJson(text, true));
        benchmark::DoNotOptimize(manager->ToJson());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * text.toUtf8().size());
}

void BM_QJsonDocumentReference1000(benchmark::State &state)
{
    const QString text = overlayText(1000);
    for (auto _ : state) {
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
        benchmark::DoNotOptimize(QString::fromUtf8(document.toJson(QJsonDocument::Compact)));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * text.toUtf8().size());
}

} // namespace

// Arguments: shapes, capture format (the captures are RGB888).
BENCHMARK(BM_OverlayPaint200)
    ->Args({200, QImage::Format_RGB888})
    ->Args({200, QImage::Format_RGB32})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawImageReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OverlayTextRoundTrip1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QJsonDocumentReference1000)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    BenchGui gui(argc, argv);
    return gui.run(argc, argv);
}
