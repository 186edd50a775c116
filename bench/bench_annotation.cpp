// The annotation model against the Qt work it is built on, on the same data;
// compare ours / reference:
// - a curve annotation's updateGeometry (smooth path, flattening, derived
//   values) against QPainterPath::toFillPolygon of the same path alone;
// - saving and loading 1,000 annotations through the service against
//   QJsonDocument writing and parsing the same bytes through the same files.

#include "annotation.h"
#include "annotationgroup.h"
#include "annotationlist.h"
#include "annotationservice.h"
#include "shapegeometry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTransform>

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

// A wavy stroke of n points, as a pen would leave.
std::vector<QPointF> stroke(int n)
{
    std::vector<QPointF> points;
    points.reserve(std::size_t(n));
    // Points advance 3 units in x along a sine of amplitude 40, and i % 7 adds a small sawtooth so
    // the line is not perfectly smooth. Point 10 is about (30, 136.7): 100 + 33.7 + 3.
    for (int i = 0; i < n; ++i)
        points.emplace_back(i * 3.0, 100 + 40 * std::sin(i * 0.1) + (i % 7));
    return points;
}

void BM_CurveUpdateGeometry(benchmark::State &state)
{
    Annotation curve;
    curve.setType(12);
    // Coordinates are set once before timing, so the loop measures only the recomputation.
    curve.setCoordinates(stroke(int(state.range(0))));
    for (auto _ : state) {
        curve.updateGeometry();
        benchmark::DoNotOptimize(curve.length());
    }
    // Items are stroke points, which makes the rates of different stroke lengths comparable.
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_FillPolygonReference(benchmark::State &state)
{
    // The smooth path is built outside the loop, so this reference pays for flattening alone,
    // while updateGeometry is timed as a whole.
    const QPainterPath path = ORVIK::MEASURE::SmoothPath(stroke(int(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(path.toFillPolygon(QTransform()));
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

// 1,000 annotations of mixed types in ten groups.
void fill(AnnotationService &service)
{
    std::vector<std::shared_ptr<AnnotationGroup>> groups;
    for (int g = 0; g < 10; ++g) {
        auto group = std::make_shared<AnnotationGroup>();
        group->setName(QStringLiteral("Group %1").arg(g));
        // Hues run from 0 to 324 in steps of 36, inside the 0 to 359 range that fromHsv accepts.
        group->setColor(QColor::fromHsv(g * 36, 255, 255));
        service.list()->addGroup(group);
        groups.push_back(group);
    }
    const int types[] = {3, 5, 9, 11, 16, 17, 13, 8};
    for (int i = 0; i < 1000; ++i) {
        auto a = std::make_shared<Annotation>();
        // Types cycle every 8 and point counts every 5, so the pairing repeats only after 40
        // annotations. For example, i = 13 gets type 17 and 2 + 3 = 5 points.
        const int type = types[i % 8];
        a->setType(type);
        a->setName(QStringLiteral("Annotation %1").arg(i + 1));
        a->setTypeString(QStringLiteral("type %1").arg(type));
        std::vector<QPointF> points;
        for (int k = 0; k < 2 + i % 5; ++k)
            points.emplace_back(i * 1.25 + k * 7.5, i * 0.5 - k * 3.25);
        a->setCoordinates(points);
        if (type == 13)
            a->setVariant(QStringLiteral("note %1").arg(i));
        // Every third annotation stays without a group, 334 of the 1,000; the others are spread by
        // i % 10, so i = 13 joins group 3.
        if (i % 3 != 0)
            a->setParentGroup(groups[std::size_t(i % 10)]);
        service.list()->addAnnotation(a);
    }
}

void BM_SaveLoad1000(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("annotations.json"));
    AnnotationService source;
    fill(source);
    // A separate service does the loading, so what is read back never alters the data being saved.
    AnnotationService target;
    for (auto _ : state) {
        if (!source.save(path, 1, 1) || !target.loadFile(path))
            state.SkipWithError("save or load failed");
    }
    // The size is read after the loop, when the file exists; it counts the file once per iteration
    // although it is both written and read.
    state.SetBytesProcessed(int64_t(state.iterations()) * QFileInfo(path).size());
}

void BM_QJsonDocumentReference1000(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("annotations.json"));
    AnnotationService source;
    fill(source);
    // Built once outside the loop, so collecting the annotations into JSON objects is not timed
    // here, only text output, file access and parsing.
    const QJsonDocument document(source.toJson());
    for (auto _ : state) {
        const QByteArray bytes = document.toJson(QJsonDocument::Indented);
        QSaveFile out(path);
        // QSaveFile writes to a temporary file, and only commit puts it at path; without it, the
        // read below would not see these bytes.
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
            state.SkipWithError("write failed");
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly))
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(QJsonDocument::fromJson(in.readAll()));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * QFileInfo(path).size());
}

} // namespace

BENCHMARK(BM_CurveUpdateGeometry)->Arg(50)->Arg(500)->Arg(5000);
BENCHMARK(BM_FillPolygonReference)->Arg(50)->Arg(500)->Arg(5000);
BENCHMARK(BM_SaveLoad1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QJsonDocumentReference1000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
