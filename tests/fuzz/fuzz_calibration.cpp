// Calibration file: reading answers an object (empty when the file cannot be
// used) and never changes the file; a file that cannot be used is kept as
// "calibration.bak" with its exact bytes, and said so in the log.

#include "fuzzkit.h"

#include "calibrationmanager.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using ORVIK::GLOBAL::CalibrationManager;

void writeSeeds(const QDir &seeds)
{
    const QJsonObject record{{"id", "{A}"}, {"name", "10x"}, {"objective", 10},
                             {"scale_h", 0.65}, {"scale_v", 0.65}, {"unit", 0},
                             {"zoomLens", 1}, {"zoomLensName", "default"}};
    const QJsonObject file{{"Calibration Table", QJsonArray{record, QJsonObject{{"id", "{B}"}, {"scale_h", 0}}}},
                           {"Objective Info", QJsonObject{{"names", QJsonArray{"4x", "10x"}}}},
                           {"Zoom Lens", QJsonObject{{"default", 1.0}}}};
    TvFuzz::writeSeed(seeds, QStringLiteral("table.json"), QJsonDocument(file).toJson());
    TvFuzz::writeSeed(seeds, QStringLiteral("compact.json"), QJsonDocument(file).toJson(QJsonDocument::Compact));
    TvFuzz::writeSeed(seeds, QStringLiteral("array.json"), QByteArray("[1, 2]"));
}

void fuzzOne(const uint8_t *data, size_t size)
{
    TvFuzz::clearFolderExcept();
    const QString path = TvFuzz::writeInput(QStringLiteral("calibration"), data, size);
    const QByteArray before = TvFuzz::readBytes(path);
    TvFuzz::takeWarnings();
    CalibrationManager manager(path);
    const QJsonObject all = manager.ReadAll();
    manager.GetCalibrationTable();
    manager.GetObjectiveInfo();
    manager.GetZoomLens();
    TV_FUZZ_CHECK(TvFuzz::readBytes(path) == before);
    const bool kept = QFile::exists(path + QStringLiteral(".bak"));
    if (kept) {
        TV_FUZZ_CHECK(TvFuzz::readBytes(path + QStringLiteral(".bak")) == before);
        TV_FUZZ_CHECK(all.isEmpty());
        TV_FUZZ_CHECK(TvFuzz::takeWarnings() > 0);
    }
    // A parsed object of the right shape is never kept as a bad file.
    const QJsonDocument document = QJsonDocument::fromJson(before);
    if (document.isObject())
        TV_FUZZ_CHECK(!kept);
}

TV_FUZZ_TARGET
