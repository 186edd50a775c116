/*
 * Checks the settings cache, key by key, against the program's persistent store. The table in
 * fields() gives each setting its key, its default, a differing value and a getter and setter, and
 * data functions pass indices into it so that one test body serves many settings. Tests either
 * write the store and let instance() read it, or change the cache, call SaveAll(), release it and
 * read again. The cache is shared by the whole process, so init() releases it and empties the
 * store first. The remaining tests cover the gallery folder, the scale taken from the calibration
 * file, the backup of an unreadable store and a first use from several threads.
 */
#include "testkit.h"

#include "fixtures.h"
#include "settingsmanager.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QStringList>

#include <functional>
#include <type_traits>
#include <vector>

using ORVIK::GLOBAL::SettingsManager;

namespace {

// init() deletes this folder with all its content, so HOME has to point to a scratch place when
// the test runs.
QString documentsFolder()
{
    return qEnvironmentVariable("HOME") + QStringLiteral("/Documents");
}

// The path QSettings uses on Linux for the organisation and application names.
// storeIsTheProgramsNativeStore() ties the default store to it, and the corrupt-store test writes
// its bytes here directly.
QString storeFile()
{
    return qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Veltaro/Tessaview Desk.conf");
}

// The kind decides which tests a field takes part in: reading uses ReadOnly and Saved, the round
// trip uses Saved and WriteOnly, and RunTime fields are checked for their default only.
enum class Store {
    RunTime,   // no key
    ReadOnly,  // read by Init, written by others
    Saved,     // read by Init and written by SaveAll
    WriteOnly, // written by SaveAll, never read back
};

// Describes one setting so that generic test bodies can handle it without knowing the member's
// name or type.
struct Field
{
    QString name; // the key, or the field's name for run-time state
    Store store;
    QVariant initial; // after Init on an empty store
    // Its type matters as well as its value. The round trip converts the stored value to this
    // type, so a float setting needs 0.5f: a plain 0.5 would be a double and skip the check of the
    // stored float type.
    QVariant other;   // a value that differs from it
    std::function<QVariant(const SettingsManager &)> get;
    std::function<void(SettingsManager &, const QVariant &)> set;
};

// Pastes the member into two lambdas, so a new setting takes one line in the table. The setter
// asks the QVariant for the member's own type: fps receives an unsigned value and objective a
// float, without the row naming either.
#define TV_FIELD(name, member, store, initial, other)                                                                  \
    Field                                                                                                              \
    {                                                                                                                  \
        QStringLiteral(name), store, QVariant(initial), QVariant(other),                                               \
            [](const SettingsManager &s) { return QVariant::fromValue(s.member); },                                    \
            [](SettingsManager &s, const QVariant &v) { s.member = v.value<std::decay_t<decltype(s.member)>>(); }      \
    }

// Atomic members need their own form: the getter copies the value out with load(), and the setter
// names bool because the member's declared type would be the atomic itself. It therefore suits
// atomic bools only, and the kind is fixed to RunTime.
#define TV_ATOMIC_FIELD(name, member, initial, other)                                                                  \
    Field                                                                                                              \
    {                                                                                                                  \
        QStringLiteral(name), Store::RunTime, QVariant(initial), QVariant(other),                                      \
            [](const SettingsManager &s) { return QVariant::fromValue(s.member.load()); },                             \
            [](SettingsManager &s, const QVariant &v) { s.member = v.value<bool>(); }                                  \
    }

// The settings table: every key with its default, and the run-time fields.
const std::vector<Field> &fields()
{
    // Built on first use and kept, so the indices in the test rows stay valid. The home folder and
    // the current directory are read at that moment and have to be settled before the first data
    // function runs.
    static const std::vector<Field> table = [] {
        const Store R = Store::ReadOnly;
        const Store S = Store::Saved;
        const QString data = documentsFolder() + QStringLiteral("/KxImage");
        const QDateTime moment(QDate(2024, 5, 6), QTime(7, 8, 9));
        // Keys must match the store letter for letter, "ganeral" included, or storedValueIsRead
        // fails for that row. The last entry is written by hand because its atomic content is
        // compared as a quintptr. Its setter is empty, which is enough since run-time fields are
        // never set by these tests.
        return std::vector<Field>{
            TV_FIELD("ganeral/windows_style", windows_style, S, 1, 0),
            TV_FIELD("ganeral/fit2window", fit2window, Store::WriteOnly, false, true),
            TV_FIELD("ganeral/show_cross_bar", show_cross_bar, S, false, true),
            TV_FIELD("ganeral/show_grid_line", show_grid_line, S, false, true),
            TV_FIELD("ganeral/show_scale_bar", show_scale_bar, S, true, false),
            TV_FIELD("ganeral/show_ruler_bar", show_ruler_bar, S, true, false),
            TV_FIELD("ganeral/show_magnifying", show_magnifying, S, false, true),
            TV_FIELD("ganeral/show_property_bar", show_property_bar, S, false, true),
            TV_FIELD("ganeral/enableAntiShake", enableAntiShake, S, false, true),
            TV_FIELD("measure/length_unit", length_unit, S, 0, 2),
            TV_FIELD("angle_unit", angle_unit, Store::RunTime, 0, 1),
            TV_FIELD("screen_pixels_per_cm", screen_pixels_per_cm, Store::RunTime, 0, 37),
            TV_FIELD("screen_dpi", screen_dpi, Store::RunTime, 0, 96),
            TV_FIELD("scale", scale, Store::RunTime, 0.0f, 0.5f),
            TV_FIELD("measure/scalebar_value", scalebar_value, S, 100.0f, 250.5f),
            TV_FIELD("measure/objective", objective, S, 1.25f, 40.0f),
            TV_FIELD("measure/objective_name", objective_name, S, QString(), QStringLiteral("40X")),
            TV_FIELD("show_measure_label", show_measure_label, Store::RunTime, true, false),
            TV_FIELD("measure/circle_mode", circle_mode, R, 0, 2),
            TV_FIELD("measure/show_centerline", show_centerline, R, false, true),
            TV_FIELD("measure/polygon_edges_number", polygon_edges_number, R, 5, 8),
            TV_FIELD("measure/show_ellipse_majorAxis", show_ellipse_majorAxis, R, true, false),
            TV_FIELD("measure/show_ellipse_minorAxis", show_ellipse_minorAxis, R, true, false),
            TV_FIELD("measure/show_ellipse_perimeter", show_ellipse_perimeter, R, true, false),
            TV_FIELD("measure/show_ellipse_area", show_ellipse_area, R, true, false),
            TV_FIELD("measure/show_rectanle_wid", show_rectanle_wid, R, true, false),
            TV_FIELD("measure/show_rectanle_hei", show_rectanle_hei, R, true, false),
            TV_FIELD("measure/show_rectanle_perimeter", show_rectanle_perimeter, R, true, false),
            TV_FIELD("measure/show_rectanle_area", show_rectanle_area, R, true, false),
            TV_FIELD("measure/show_circle_rad", show_circle_rad, R, true, false),
            TV_FIELD("measure/show_circle_diameter", show_circle_diameter, R, true, false),
            TV_FIELD("measure/show_circle_permeter", show_circle_permeter, R, true, false),
            TV_FIELD("measure/show_circle_area", show_circle_area, R, true, false),
            TV_FIELD("measure/show_polygon_permeter", show_polygon_permeter, R, true, false),
            TV_FIELD("measure/show_polygon_area", show_polygon_area, R, true, false),
            TV_FIELD("measure/calibration_id", calibration_id, S, QString(),
                     QStringLiteral("{6f1c2a7e-0b1d-4c55-9a3e-2d8f4e6b7c90}")),
            TV_FIELD("last_folder", last_folder, Store::RunTime, QStringLiteral("./"), QStringLiteral("/tmp")),
            TV_FIELD("ganeral/default_ext_name", default_ext_name, S, QString(), QStringLiteral("PNG (*.png)")),
            TV_FIELD("ganeral/data_path", data_path, S, data, QDir::currentPath() + QStringLiteral("/data")),
            TV_FIELD("ganeral/gallery_path", gallery_path, S, data + QStringLiteral("/gallery"),
                     QDir::currentPath() + QStringLiteral("/gallery")),
            TV_FIELD("ganeral/gallery_sub_path", gallery_sub_path, S, QStringLiteral("/"), QStringLiteral("/2024")),
            TV_FIELD("camera/use_high_bitdepth", use_high_bitdepth, R, false, true),
            TV_FIELD("camera/use_gray_scale_image", use_gray_scale_image, R, false, true),
            TV_FIELD("camera/use_enhance_image", use_enhance_image, R, false, true),
            TV_FIELD("camera/last_camere_name", last_camere_name, S, QString(), QStringLiteral("Avocet 5M")),
            TV_FIELD("camera/auto_save", auto_save, S, false, true),
            TV_FIELD("camera/draw_overlay_on_picture", draw_overlay_on_picture, S, true, false),
            TV_FIELD("camera/name_rules", name_rules, S, 0, 2),
            TV_FIELD("camera/custom_prefixes", custom_prefixes, S, QString(), QStringLiteral("slide_")),
            TV_FIELD("camera/image_file_format", image_file_format, S, QStringLiteral("BMP"), QStringLiteral("TIFF")),
            TV_FIELD("camera/name_number", name_number, S, 1, 42),
            TV_FIELD("ganeral/language", language, S, 0, 1),
            TV_FIELD("ganeral/keep_in_preview", keep_in_preview, S, true, false),
            TV_FIELD("ganeral/auto_open_camera", auto_open_camera, S, false, true),
            TV_FIELD("ganeral/enable_avocet_log", enable_avocet_log, S, false, true),
            TV_FIELD("video/bitrate", bitrate, S, 5000000u, 8000000u),
            TV_FIELD("video/fps", fps, S, 10u, 25u),
            TV_FIELD("measure/keep_measure", keep_measure, S, true, false),
            TV_FIELD("measure/show_objective", show_objective, S, true, false),
            TV_FIELD("ganeral/show_tips", show_tips, S, true, false),
            TV_ATOMIC_FIELD("histogram_visible", histogram_visible, false, true),
            TV_FIELD("line_constraint", line_constraint, Store::RunTime, 0, 2),
            TV_FIELD("ganeral/enable_save_camera_param", enable_save_camera_param, S, true, false),
            TV_FIELD("ganeral/enable_save_picture_param", enable_save_picture_param, S, false, true),
            TV_FIELD("measure/auto_save_property", auto_save_property, R, false, true),
            TV_FIELD("measure/show_magification", show_magification, R, false, true),
            TV_FIELD("ganeral/enable_zoomLens", enable_zoomLens, S, false, true),
            TV_FIELD("ganeral/zoomLens", zoomLens, S, 1.0f, 0.75f),
            TV_FIELD("ganeral/zoomLensName", zoomLensName, S, QString(), QStringLiteral("0.75X")),
            TV_FIELD("current_tab_index", current_tab_index, Store::RunTime, 0, 3),
            TV_FIELD("ganeral/help_status", help_status, S, true, false),
            TV_FIELD("ganeral/enable_plover_wifi_camera", enable_plover_wifi_camera, S, false, true),
            TV_FIELD("ganeral/enable_hdWifi_camera", enable_hdWifi_camera, S, false, true),
            TV_FIELD("ganeral/enable_heron_wifi_camera", enable_heron_wifi_camera, S, false, true),
            TV_FIELD("ganeral/enable_dunlincam_wifi_camera", enable_dunlincam_wifi_camera, S, false, true),
            TV_FIELD("ganeral/enable_auto_clean_data", enable_auto_clean_data, S, false, true),
            TV_FIELD("ganeral/enable_date", enable_date, S, QDateTime(), moment),
            TV_FIELD("ganeral/clean_data_items", clean_data_items, S, 0, 30),
            TV_FIELD("ganeral/fluo_toolbar", fluo_toolbar, S, false, true),
            TV_FIELD("ganeral/decimal_digits", decimal_digits, S, 2, 4),
            TV_FIELD("ganeral/zstack_totiff", zstack_totiff, S, true, false),
            TV_FIELD("image_process/hue", hue, S, 0, 11),
            TV_FIELD("image_process/saturation", saturation, S, 0, 12),
            TV_FIELD("image_process/ilumination", ilumination, S, 0, 13),
            TV_FIELD("image_process/red_scale", red_scale, S, 0, 14),
            TV_FIELD("image_process/green_scale", green_scale, S, 0, 15),
            TV_FIELD("image_process/blue_scale", blue_scale, S, 0, 16),
            TV_FIELD("image_process/brightness", brightness, S, 0, -17),
            TV_FIELD("image_process/contrast", contrast, S, 0, 18),
            TV_FIELD("image_process/mirror", mirror, S, false, true),
            TV_FIELD("image_process/flip", flip, S, false, true),
            TV_FIELD("image_process/invert", invert, S, false, true),
            TV_FIELD("image_process/gray", gray, S, false, true),
            TV_FIELD("ae_region_ratio", ae_region_ratio, Store::RunTime, 1.0f, 0.5f),
            TV_ATOMIC_FIELD("adjustments_active", adjustments_active, false, true),
            Field{QStringLiteral("record_frame"), Store::RunTime, QVariant::fromValue(quintptr(0)), QVariant(),
                  [](const SettingsManager &s) { return QVariant::fromValue(quintptr(s.record_frame.load())); },
                  [](SettingsManager &, const QVariant &) {}},
        };
    }();
    return table;
}

// Puts an index in the row instead of the Field, which would need a metatype of its own. The row
// carries the key as its name, so a failure points at the setting.
void addFieldRows(std::function<bool(const Field &)> wanted)
{
    QTest::addColumn<int>("index");
    for (size_t i = 0; i < fields().size(); ++i) {
        if (wanted(fields()[i]))
            QTest::newRow(qPrintable(fields()[i].name)) << int(i);
    }
}

// Has to run before instance(), because the cache takes its values from the store when it is
// created. The sync() pushes the value out at once.
void writeStore(const QString &key, const QVariant &value)
{
    QSettings store;
    store.setValue(key, value);
    store.sync();
}

// The name is relative, so the file lands in the current directory, where init() also removes it.
// A failed write is recorded as a test failure here, while the calling test carries on.
void writeCalibration(const QByteArray &json)
{
    QVERIFY(TvTest::writeTextFile(QStringLiteral("calibration"), json));
}

const QByteArray kOneRecord = R"({"Calibration Table": [
    {"id": "{A}", "name": "10X", "objective": 10, "objectiveName": "10X", "scale_h": 0.0005,
     "scale_v": 0.0005, "unit": 0, "zoomLens": 1, "zoomLensName": "default"}]})";

} // namespace

class TstSettingsManager : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void storeIsTheProgramsNativeStore();
    void emptyStoreGivesDefaults_data();
    void emptyStoreGivesDefaults();
    void storedValueIsRead_data();
    void storedValueIsRead();
    void saveAllRoundTrip_data();
    void saveAllRoundTrip();
    void saveAllWritesExactlyTheSavedKeys();
    void releaseDoesNotSave();
    void storedValuesConvertAsQVariantDoes_data();
    void storedValuesConvertAsQVariantDoes();
    void galleryFolder_data();
    void galleryFolder();
    void scaleFromCalibration_data();
    void scaleFromCalibration();
    void unreadableStoreIsKept_data();
    void unreadableStoreIsKept();
    void firstUseFromManyThreadsMakesOneCache();
};

void TstSettingsManager::init()
{
    // Comes first so that the next instance() builds a new cache from the store instead of handing
    // back the one from an earlier test.
    SettingsManager::release();
    QSettings store;
    store.clear();
    store.sync();
    // Getting the cache creates this file, so without the removal one test's calibration would be
    // read by the next.
    QFile::remove(QStringLiteral("calibration"));
    QFile::remove(QStringLiteral("calibration.bak"));
    // unreadableStoreIsKept() checks both that the backup appears and that it does not, so a
    // leftover copy would spoil its readable rows.
    QFile::remove(storeFile() + QStringLiteral(".bak"));
    // With the default gallery folder gone, galleryFolder() can tell that start-up made it.
    QDir(documentsFolder()).removeRecursively();
}

void TstSettingsManager::cleanup()
{
    // Releasing does not save, so values changed in a test's cache are dropped here and do not
    // reach the store.
    SettingsManager::release();
}

void TstSettingsManager::storeIsTheProgramsNativeStore()
{
    auto cache = SettingsManager::instance();
    cache->name_number = 77;
    cache->SaveAll();
    // Opens the file by its path instead of through the default constructor. Finding 77 there, and
    // not the default 1, shows that SaveAll() wrote to exactly this file.
    QSettings file(storeFile(), QSettings::IniFormat);
    QCOMPARE(file.value(QStringLiteral("camera/name_number")).toInt(), 77);
}

void TstSettingsManager::emptyStoreGivesDefaults_data()
{
    // Takes in the run-time and write-only fields too, so this is the one table-driven test that
    // looks at every row.
    addFieldRows([](const Field &) { return true; });
}

void TstSettingsManager::emptyStoreGivesDefaults()
{
    QFETCH(int, index);
    const Field &field = fields()[size_t(index)];
    auto cache = SettingsManager::instance();
    QCOMPARE(field.get(*cache), field.initial);
}

void TstSettingsManager::storedValueIsRead_data()
{
    addFieldRows([](const Field &f) { return f.store == Store::ReadOnly || f.store == Store::Saved; });
}

void TstSettingsManager::storedValueIsRead()
{
    QFETCH(int, index);
    const Field &field = fields()[size_t(index)];
    // Only this key is present. As the value differs from the default, a reader that ignored the
    // key or looked under another one would fail.
    writeStore(field.name, field.other);
    auto cache = SettingsManager::instance();
    QCOMPARE(field.get(*cache), field.other);
}

void TstSettingsManager::saveAllRoundTrip_data()
{
    addFieldRows([](const Field &f) { return f.store == Store::Saved || f.store == Store::WriteOnly; });
}

// Goes from the cache to the store, inspects the raw stored value, then goes from the store to a
// second cache. A fault in writing is thus told apart from one in reading.
void TstSettingsManager::saveAllRoundTrip()
{
    QFETCH(int, index);
    const Field &field = fields()[size_t(index)];
    {
        // The block ends the test's own reference before release(), so the values compared at the
        // end come from a newly built cache.
        auto cache = SettingsManager::instance();
        field.set(*cache, field.other);
        // Also an expectation: Qt Test fails the test if this exact debug line never appears.
        QTest::ignoreMessage(QtDebugMsg, "save setting all");
        cache->SaveAll();
    }

    const QVariant stored = QSettings().value(field.name);
    QVERIFY2(stored.isValid(), "the key was not written");
    const int type = field.other.userType();
    // Floats and date-times must keep their own type in the store. Other types may come back as
    // text, as long as they convert to the expected value.
    if (type == QMetaType::Float || type == QMetaType::QDateTime)
        QCOMPARE(stored.userType(), type);
    QVariant converted = stored;
    QVERIFY(converted.convert(type));
    QCOMPARE(converted, field.other);

    SettingsManager::release();
    auto again = SettingsManager::instance();
    // A write-only key was stored, as checked above, but is not read back. fit2window is saved as
    // true and the new cache still shows false.
    QCOMPARE(field.get(*again), field.store == Store::WriteOnly ? field.initial : field.other);
}

void TstSettingsManager::saveAllWritesExactlyTheSavedKeys()
{
    // Nothing was changed beforehand, so this also shows that settings still at their default are
    // written.
    SettingsManager::instance()->SaveAll();
    QStringList expected;
    for (const Field &field : fields()) {
        if (field.store == Store::Saved || field.store == Store::WriteOnly)
            expected << field.name;
    }
    expected.sort();
    QStringList written = QSettings().allKeys();
    written.sort();
    // Comparing the two sorted lists catches both a key that SaveAll() forgot and one that the
    // table does not know.
    QCOMPARE(written, expected);
}

void TstSettingsManager::releaseDoesNotSave()
{
    SettingsManager::instance()->name_number = 9;
    SettingsManager::release();
    // 1 is the default, so the 9 was lost along with the released cache. The next line makes sure
    // it did not reach the store either.
    QCOMPARE(SettingsManager::instance()->name_number, 1);
    QVERIFY(!QSettings().contains(QStringLiteral("camera/name_number")));
}

// A key that is present replaces the default even when its value cannot be converted. The rows
// pick settings whose default differs from the expected result wherever that distinction counts.
void TstSettingsManager::storedValuesConvertAsQVariantDoes_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("expected");

    const QDateTime moment(QDate(2024, 5, 6), QTime(7, 8, 9));
    QTest::newRow("bool from non-zero int") << "ganeral/show_cross_bar" << QVariant(5) << "ganeral/show_cross_bar"
                                            << QVariant(true);
    QTest::newRow("bool from zero int") << "ganeral/show_scale_bar" << QVariant(0) << "ganeral/show_scale_bar"
                                        << QVariant(false);
    // The default here is true, so getting false means that the text was understood and not merely
    // taken as non-empty.
    QTest::newRow("bool from text false") << "ganeral/help_status" << QVariant("false") << "ganeral/help_status"
                                          << QVariant(false);
    QTest::newRow("bool from other text") << "image_process/mirror" << QVariant("yes") << "image_process/mirror"
                                          << QVariant(true);
    QTest::newRow("int from text") << "ganeral/windows_style" << QVariant("0") << "ganeral/windows_style"
                                   << QVariant(0);
    // Gives 0 and not the default of 1: failed conversion yields the type's zero value.
    QTest::newRow("int from junk text") << "camera/name_number" << QVariant("seven") << "camera/name_number"
                                        << QVariant(0);
    QTest::newRow("float from double") << "measure/objective" << QVariant(2.5) << "measure/objective"
                                       << QVariant(2.5f);
    QTest::newRow("float from text") << "ganeral/zoomLens" << QVariant("0.5") << "ganeral/zoomLens"
                                     << QVariant(0.5f);
    // The same rule for floats: 0 instead of the default 100.
    QTest::newRow("float from junk text") << "measure/scalebar_value" << QVariant("abc") << "measure/scalebar_value"
                                          << QVariant(0.0f);
    // A negative text neither wraps round to a huge unsigned number nor falls back to the default
    // of 10.
    QTest::newRow("unsigned from negative text") << "video/fps" << QVariant("-3") << "video/fps" << QVariant(0u);
    QTest::newRow("unsigned from text") << "video/bitrate" << QVariant("7000000") << "video/bitrate"
                                        << QVariant(7000000u);
    QTest::newRow("text from int") << "camera/image_file_format" << QVariant(42) << "camera/image_file_format"
                                   << QVariant(QStringLiteral("42"));
    QTest::newRow("unreadable date-time") << "ganeral/enable_date" << QVariant("yesterday-ish")
                                          << "ganeral/enable_date" << QVariant(QDateTime());
    // A number does not convert to a date-time, so the result is an invalid QDateTime, equal to
    // the default-constructed one.
    QTest::newRow("date-time from int") << "ganeral/enable_date" << QVariant(12345) << "ganeral/enable_date"
                                        << QVariant(QDateTime());
    QTest::newRow("date-time from ISO text") << "ganeral/enable_date" << QVariant("2024-05-06T07:08:09")
                                             << "ganeral/enable_date" << QVariant(moment);
}

void TstSettingsManager::storedValuesConvertAsQVariantDoes()
{
    QFETCH(QString, key);
    QFETCH(QVariant, stored);
    QFETCH(QString, field);
    QFETCH(QVariant, expected);

    writeStore(key, stored);
    auto cache = SettingsManager::instance();
    // Looks the getter up by name. A match returns from the loop, so the failure after it is
    // reached only when a row names a field that is not in the table.
    for (const Field &f : fields()) {
        if (f.name == field) {
            QCOMPARE(f.get(*cache), expected);
            return;
        }
    }
    QFAIL("no such field");
}

void TstSettingsManager::galleryFolder_data()
{
    QTest::addColumn<QString>("storedDataPath");
    QTest::addColumn<QString>("storedGalleryPath");
    QTest::addColumn<QString>("expectedGallery");
    QTest::addColumn<bool>("creatable");

    const QString here = QDir::currentPath();
    const QString fallback = documentsFolder() + QStringLiteral("/KxImage/gallery");
    QTest::newRow("default under the documents folder") << QString() << QString() << fallback << true;
    // The default gallery is built from the documents folder, not from the stored data path. With
    // data under "elsewhere" it still ends in Documents/KxImage/gallery.
    QTest::newRow("stored data path does not move it") << here + "/elsewhere" << QString() << fallback << true;
    // Several levels are missing at once, and all of them have to be created.
    QTest::newRow("stored gallery path is made") << QString() << here + "/custom/deep/gallery"
                                                 << here + "/custom/deep/gallery" << true;
    // A folder cannot be made beneath a regular file, which gives a dependable failure. The cache
    // keeps the configured path all the same.
    QTest::newRow("gallery under a plain file") << QString() << here + "/plainfile/gallery"
                                                << here + "/plainfile/gallery" << false;
}

void TstSettingsManager::galleryFolder()
{
    QFETCH(QString, storedDataPath);
    QFETCH(QString, storedGalleryPath);
    QFETCH(QString, expectedGallery);
    QFETCH(bool, creatable);

    QVERIFY(TvTest::writeTextFile(QStringLiteral("plainfile"), "not a folder"));
    if (!storedDataPath.isEmpty())
        writeStore(QStringLiteral("ganeral/data_path"), storedDataPath);
    if (!storedGalleryPath.isEmpty())
        writeStore(QStringLiteral("ganeral/gallery_path"), storedGalleryPath);
    // Read after the gallery step: start-up goes on when the folder fails.
    writeStore(QStringLiteral("ganeral/zstack_totiff"), false);
    // The text is compared literally, so it has to repeat the program's own wording, spelling
    // included.
    if (!creatable)
        QTest::ignoreMessage(QtDebugMsg, qPrintable("gallery_path:" + expectedGallery + " crate failed!"));

    auto cache = SettingsManager::instance();
    // An absent key gives the default, while a stored path is taken over unchanged.
    QCOMPARE(cache->data_path,
             storedDataPath.isEmpty() ? documentsFolder() + QStringLiteral("/KxImage") : storedDataPath);
    QCOMPARE(cache->gallery_path, expectedGallery);
    QCOMPARE(QDir(expectedGallery).exists(), creatable);
    // The stored false differs from the default true, so it can only have come from the store,
    // after the gallery step.
    QCOMPARE(cache->zstack_totiff, false);
}

void TstSettingsManager::scaleFromCalibration_data()
{
    // Kept apart from the content because a missing file and an empty one are separate cases.
    QTest::addColumn<bool>("hasFile");
    QTest::addColumn<QByteArray>("calibration");
    QTest::addColumn<QString>("calibrationId");
    QTest::addColumn<QVariant>("cachedObjective"); // invalid: key absent
    QTest::addColumn<float>("expectedScale");
    QTest::addColumn<QString>("warning"); // pattern of the expected log line

    // The three patterns tell a record with unusable numbers, a record with missing or non-numeric
    // fields, and an unusable file apart. An empty pattern in a row sets no expectation about
    // warnings.
    const QString noScale = QStringLiteral("^calibration \\{A\\} gives no usable scale");
    const QString notNumeric = QStringLiteral("^calibration \\{A\\} has no numeric scale_h and objective");
    const QString kept = QStringLiteral("calibration file .* cannot be used \\(.*\\); it is kept as ");
    // Wraps the given entries in the table object, so a row shows only the records that matter to
    // it.
    const auto record = [](const char *fields) {
        return QByteArray(R"({"Calibration Table": [)") + fields + "]}";
    };

    // The record's scale is multiplied by its own objective and divided by the current one: 0.0005
    // * 10 / 20 = 0.00025.
    QTest::newRow("record rescaled to the current objective")
        << true << kOneRecord << "{A}" << QVariant(20.0f) << 0.00025f << QString();
    // Dividing by a zero objective must end in scale 0 and a warning, not in infinity.
    QTest::newRow("cached objective of zero") << true << kOneRecord << "{A}" << QVariant(0.0f) << 0.0f << noScale;
    QTest::newRow("negative cached objective") << true << kOneRecord << "{A}" << QVariant(-5.0f) << 0.0f << noScale;
    // With the key absent the objective is the default 1.25, so 0.5 * 5 / 1.25 = 2. The record's
    // unit of 2 plays no part.
    QTest::newRow("default cached objective")
        << true << record(R"({"id": "{A}", "scale_h": 0.5, "objective": 5, "unit": 2})") << "{A}" << QVariant()
        << 2.0f << QString();
    QTest::newRow("unit never rescales")
        << true << record(R"({"id": "{A}", "scale_h": 2, "objective": 10, "unit": 1})") << "{A}" << QVariant(10.0f)
        << 2.0f << QString();
    // Both records carry the chosen id, and the first one wins: 0.5 and not 3.
    QTest::newRow("first matching record")
        << true
        << record(R"({"id": "{A}", "scale_h": 0.5, "objective": 1}, {"id": "{A}", "scale_h": 3, "objective": 1})")
        << "{A}" << QVariant(1.0f) << 0.5f << QString();
    QTest::newRow("entries that are not records are skipped")
        << true << record(R"(5, "x", null, {"id": "{A}", "scale_h": 0.25, "objective": 1})") << "{A}"
        << QVariant(1.0f) << 0.25f << QString();
    // An id that finds no record gives 0 without a warning, unlike a matching record with unusable
    // numbers.
    QTest::newRow("id compared case-sensitively")
        << true << record(R"({"id": "{a}", "scale_h": 0.5, "objective": 1})") << "{A}" << QVariant(1.0f) << 0.0f
        << QString();
    QTest::newRow("no record matches") << true << kOneRecord << "{B}" << QVariant(1.0f) << 0.0f << QString();
    QTest::newRow("no calibration chosen")
        << true << record(R"({"id": "", "scale_h": 0.5, "objective": 1}, {"scale_h": 0.5, "objective": 1})")
        << QString() << QVariant(1.0f) << 0.0f << QString();
    // The JSON number 7 is not turned into text, so it does not match the chosen id "7".
    QTest::newRow("numeric id") << true << record(R"({"id": 7, "scale_h": 0.5, "objective": 1})") << "7"
                                << QVariant(1.0f) << 0.0f << QString();
    QTest::newRow("zero scale_h") << true << record(R"({"id": "{A}", "scale_h": 0, "objective": 10})") << "{A}"
                                  << QVariant(10.0f) << 0.0f << noScale;
    QTest::newRow("negative record objective")
        << true << record(R"({"id": "{A}", "scale_h": 0.5, "objective": -10})") << "{A}" << QVariant(10.0f) << 0.0f
        << noScale;
    // The product of 1e300 and 1e10 is too large even for a double. Such a result is reported and
    // replaced by 0.
    QTest::newRow("beyond float range")
        << true << record(R"({"id": "{A}", "scale_h": 1e300, "objective": 1e10})") << "{A}" << QVariant(1.0f)
        << 0.0f << noScale;
    // 1e-300 is a valid double but turns into 0 as a float, so the usable range is that of the
    // final float.
    QTest::newRow("below float range")
        << true << record(R"({"id": "{A}", "scale_h": 1e-300, "objective": 1})") << "{A}" << QVariant(1.0f) << 0.0f
        << noScale;
    // Stricter than the settings store, where text such as "0.5" does convert to a float.
    QTest::newRow("scale_h as text") << true
                                     << record(R"({"id": "{A}", "scale_h": "0.0005", "objective": 10})") << "{A}"
                                     << QVariant(10.0f) << 0.0f << notNumeric;
    QTest::newRow("objective missing") << true << record(R"({"id": "{A}", "scale_h": 0.0005})") << "{A}"
                                       << QVariant(10.0f) << 0.0f << notNumeric;
    // A missing file and an empty one both count as having no calibration yet: scale 0 and no
    // warning.
    QTest::newRow("no calibration file") << false << QByteArray() << "{A}" << QVariant(20.0f) << 0.0f << QString();
    QTest::newRow("empty calibration file") << true << QByteArray() << "{A}" << QVariant(20.0f) << 0.0f << QString();
    QTest::newRow("not JSON") << true << QByteArray(R"({"Calibration Table": [{"id": "{A}")") << "{A}"
                              << QVariant(20.0f) << 0.0f << kept;
    // This is valid JSON, but without an object at the top it is handled like a malformed file and
    // kept aside with a warning.
    QTest::newRow("top level array") << true << QByteArray(R"([{"id": "{A}", "scale_h": 1, "objective": 1}])")
                                     << "{A}" << QVariant(1.0f) << 0.0f << kept;
    // Here the top level is an object and only the table has the wrong kind. That gives 0 quietly.
    QTest::newRow("table not an array")
        << true << QByteArray(R"({"Calibration Table": {"id": "{A}", "scale_h": 1, "objective": 1}})") << "{A}"
        << QVariant(1.0f) << 0.0f << QString();
}

void TstSettingsManager::scaleFromCalibration()
{
    QFETCH(bool, hasFile);
    QFETCH(QByteArray, calibration);
    QFETCH(QString, calibrationId);
    QFETCH(QVariant, cachedObjective);
    QFETCH(float, expectedScale);
    QFETCH(QString, warning);

    if (hasFile)
        writeCalibration(calibration);
    writeStore(QStringLiteral("measure/calibration_id"), calibrationId);
    // An invalid value leaves the key out of the store, so the cache falls back to its default
    // objective.
    if (cachedObjective.isValid())
        writeStore(QStringLiteral("measure/objective"), cachedObjective);
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));

    // Creating the cache does the whole calculation, so the file, both keys and the expected
    // warning have to be in place before this line.
    QCOMPARE(SettingsManager::instance()->scale, expectedScale);
    QVERIFY2(QFile::exists(QStringLiteral("calibration")), "the first read creates the calibration file");
}

void TstSettingsManager::unreadableStoreIsKept_data()
{
    // Also adds the columns, which the test fetches as bytes, unreadable and kept. The row below
    // has to follow their order.
    TvTest::addCorruptIniRows();
    // The setting stands before the damaged header and is expected to survive, hence the key in
    // the last column.
    QTest::newRow("broken section header")
        << QByteArray("[camera]\nname_number=7\n[broken\nthis line is not a setting\n") << true
        << QStringLiteral("camera/name_number");
}

void TstSettingsManager::unreadableStoreIsKept()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, unreadable);
    QFETCH(QString, kept);
    QVERIFY(QDir().mkpath(QFileInfo(storeFile()).path()));
    // Written as raw bytes because QSettings could not produce a damaged file.
    QVERIFY(TvTest::writeTextFile(storeFile(), bytes));
    if (unreadable) {
        // Once: the start-up check and Init both look, only the first copies.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^settings store .* is not fully readable; it is kept as "
                                                              ".*Tessaview Desk\\.conf\\.bak$"));
    }

    // Called before the cache exists, as the separate start-up check. instance() then examines the
    // same store again and must not copy it a second time.
    SettingsManager::keepUnreadableStore();
    auto cache = SettingsManager::instance();
    if (!kept.isEmpty())
        QCOMPARE(cache->name_number, 7);
    // Works both ways: an unreadable store must have a backup, and a readable one must not get
    // any.
    QCOMPARE(QFile::exists(storeFile() + QStringLiteral(".bak")), unreadable);
    if (unreadable)
        QCOMPARE(TvTest::readFileBytes(storeFile() + QStringLiteral(".bak")), bytes);

    // Saving rewrites the store, and the damaged bytes vanish from it. From then on the backup is
    // the only copy, so it must still match the original byte for byte.
    cache->SaveAll();
    if (unreadable) {
        QVERIFY(TvTest::readFileBytes(storeFile()) != bytes);
        QCOMPARE(TvTest::readFileBytes(storeFile() + QStringLiteral(".bak")), bytes);
    }
}

void TstSettingsManager::firstUseFromManyThreadsMakesOneCache()
{
    // init() released the cache, so the eight threads compete to create it. The returned pointers
    // are kept in the list, which keeps their objects alive: two equal addresses then mean one
    // object, not reused memory.
    const auto seen = TvTest::resultsFromThreads(8, [] { return SettingsManager::instance(); });
    for (const auto &cache : seen)
        QCOMPARE(cache.get(), seen.front().get());
    // A later call from the main thread must also get the object that the threads saw.
    QCOMPARE(SettingsManager::instance().get(), seen.front().get());
}

TV_TEST_MAIN(TstSettingsManager)
#include "tst_settingsmanager.moc"
