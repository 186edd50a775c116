/*
 * Holds the program's settings as plain fields in one shared object, read from QSettings on
 * construction and written out by SaveAll. Code elsewhere reads and changes the fields directly;
 * nothing reaches the store until SaveAll is called. The length scale is not stored but worked out
 * by deriveScale from the chosen calibration record and the current objective, and
 * displayLengthUnit falls back to pixels while there is no scale. An unreadable store file is set
 * aside before the first read, since a later write would replace it.
 */
#include "settingsmanager.h"

#include "backupcopy.h"
#include "calibrationmanager.h"
#include "programidentity.h"

#include <QDebug>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QSettings>
#include <QStandardPaths>
#include <QVariant>

#include <cmath>
#include <limits>
#include <mutex>

namespace ORVIK {
namespace GLOBAL {

namespace {

std::mutex s_instanceMutex;
std::shared_ptr<SettingsManager> s_instance;

} // namespace

SettingsManager::SettingsManager()
{
    // Runs inside instance() with s_instanceMutex held. Whatever Init calls, CalibrationManager
    // included, must not call SettingsManager::instance(): the pointer is not yet published and
    // the mutex is not recursive, so the thread would lock itself out.
    Init();
}

SettingsManager::~SettingsManager() = default;

std::shared_ptr<SettingsManager> SettingsManager::instance()
{
    // The usual call ends here without the mutex. The acquire load pairs with the release store
    // below, so a thread that sees the pointer also sees the fields Init has filled in.
    std::shared_ptr<SettingsManager> cache = std::atomic_load_explicit(&s_instance, std::memory_order_acquire);
    if (cache)
        return cache;
    std::lock_guard<std::mutex> lock(s_instanceMutex);
    // Looked up again because another thread may have built the object while this one waited for
    // the mutex. Relaxed order is enough, as the mutex already orders the two threads.
    cache = std::atomic_load_explicit(&s_instance, std::memory_order_relaxed);
    if (!cache) {
        cache = std::shared_ptr<SettingsManager>(new SettingsManager);
        std::atomic_store_explicit(&s_instance, cache, std::memory_order_release);
    }
    return cache;
}

void SettingsManager::release()
{
    // Outlives the inner block, so the last reference is dropped after the mutex is freed. Callers
    // that still hold the old object keep it alive, but the next instance() builds a new one from
    // the store, and changes made since the last SaveAll are not carried over.
    std::shared_ptr<SettingsManager> dropped;
    {
        std::lock_guard<std::mutex> lock(s_instanceMutex);
        dropped = std::atomic_exchange_explicit(&s_instance, std::shared_ptr<SettingsManager>(),
                                                std::memory_order_acq_rel);
    }
}

void SettingsManager::keepUnreadableStore()
{
    // Opening a QSettings writes nothing, so this can be called ahead of the first instance() to
    // keep a copy of the damaged file.
    const QSettings store(QString::fromLatin1(kOrganizationName), QString::fromLatin1(kApplicationName));
    keepUnreadableStore(store);
}

void SettingsManager::keepUnreadableStore(const QSettings &store)
{
    // Runs before anything writes the store, which would keep only what
    // could be read.
    keepUnparsableIni(store.fileName(), QStringLiteral("settings store"));
}

void SettingsManager::Init()
{
    QSettings store(QString::fromLatin1(kOrganizationName), QString::fromLatin1(kApplicationName));
    keepUnreadableStore(store);
    // An absent key gives the default passed here, and a value that does not convert gives the
    // zero of its type: text such as "abc" under an integer key reads 0, not the default. Key
    // strings have to match those in SaveAll letter for letter, odd spellings included, or the
    // setting falls back to its default.
    const auto read = [&store](const char *key, const QVariant &absent = QVariant()) {
        return store.value(QLatin1String(key), absent);
    };

    language = read("ganeral/language", 0).toInt();
    windows_style = read("ganeral/windows_style", 1).toInt();
    // Set rather than read, so each start begins with it off even though SaveAll writes the key;
    // histogram_visible and line_constraint below are likewise fixed at start.
    fit2window = false;
    show_cross_bar = read("ganeral/show_cross_bar", false).toBool();
    show_grid_line = read("ganeral/show_grid_line", false).toBool();
    show_scale_bar = read("ganeral/show_scale_bar", true).toBool();
    show_ruler_bar = read("ganeral/show_ruler_bar", true).toBool();
    show_magnifying = read("ganeral/show_magnifying", false).toBool();
    enableAntiShake = read("ganeral/enableAntiShake", false).toBool();
    show_property_bar = read("ganeral/show_property_bar", false).toBool();

    show_ellipse_majorAxis = read("measure/show_ellipse_majorAxis", true).toBool();
    show_ellipse_minorAxis = read("measure/show_ellipse_minorAxis", true).toBool();
    show_ellipse_perimeter = read("measure/show_ellipse_perimeter", true).toBool();
    show_ellipse_area = read("measure/show_ellipse_area", true).toBool();
    show_rectanle_wid = read("measure/show_rectanle_wid", true).toBool();
    show_rectanle_hei = read("measure/show_rectanle_hei", true).toBool();
    show_rectanle_perimeter = read("measure/show_rectanle_perimeter", true).toBool();
    show_rectanle_area = read("measure/show_rectanle_area", true).toBool();
    show_circle_rad = read("measure/show_circle_rad", true).toBool();
    show_circle_diameter = read("measure/show_circle_diameter", true).toBool();
    show_circle_permeter = read("measure/show_circle_permeter", true).toBool();
    show_circle_area = read("measure/show_circle_area", true).toBool();
    show_polygon_permeter = read("measure/show_polygon_permeter", true).toBool();
    show_polygon_area = read("measure/show_polygon_area", true).toBool();
    scalebar_value = read("measure/scalebar_value", 100).toFloat();
    objective = read("measure/objective", 1.25).toFloat();
    objective_name = read("measure/objective_name", QString()).toString();
    calibration_id = read("measure/calibration_id", QString()).toString();
    keep_measure = read("measure/keep_measure", true).toBool();
    show_objective = read("measure/show_objective", true).toBool();
    show_centerline = read("measure/show_centerline", false).toBool();
    circle_mode = read("measure/circle_mode", 0).toInt();
    polygon_edges_number = read("measure/polygon_edges_number", 5).toInt();
    histogram_visible = false;
    auto_save_property = read("measure/auto_save_property", false).toBool();
    show_magification = read("measure/show_magification", false).toBool();
    // No default is given: an absent key yields an invalid QVariant, which converts to 0, the same
    // value displayLengthUnit uses for pixels.
    length_unit = read("measure/length_unit").toInt();

    show_tips = read("ganeral/show_tips", true).toBool();
    enable_save_camera_param = read("ganeral/enable_save_camera_param", true).toBool();
    enable_save_picture_param = read("ganeral/enable_save_picture_param", false).toBool();
    enable_zoomLens = read("ganeral/enable_zoomLens", false).toBool();
    zoomLens = read("ganeral/zoomLens", 1.0).toFloat();
    zoomLensName = read("ganeral/zoomLensName", QString()).toString();

    // Has to come after objective and calibration_id are read, because it works from those two
    // fields; run earlier it would use values that are not loaded yet.
    deriveScale();

    const QString defaultDataPath =
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/KxImage");
    data_path = read("ganeral/data_path", defaultDataPath).toString();
    // The fallback is built from the default data path, not from the data_path just read. With a
    // stored data_path of D:/work and no stored gallery_path, the gallery is still
    // Documents/KxImage/gallery.
    gallery_path = read("ganeral/gallery_path", defaultDataPath + QStringLiteral("/gallery")).toString();
    // Makes the gallery root only; gallery_sub_path is read afterwards and its folder is not
    // created here.
    ensureGalleryFolder();

    gallery_sub_path = read("ganeral/gallery_sub_path", QStringLiteral("/")).toString();
    auto_save = read("camera/auto_save", false).toBool();
    default_ext_name = read("ganeral/default_ext_name", QString()).toString();
    draw_overlay_on_picture = read("camera/draw_overlay_on_picture", true).toBool();
    name_rules = read("camera/name_rules", 0).toInt();
    custom_prefixes = read("camera/custom_prefixes", QString()).toString();
    image_file_format = read("camera/image_file_format", QStringLiteral("BMP")).toString();
    name_number = read("camera/name_number", 1).toInt();
    last_camere_name = read("camera/last_camere_name", QString()).toString();
    use_high_bitdepth = read("camera/use_high_bitdepth", false).toBool();
    use_gray_scale_image = read("camera/use_gray_scale_image", false).toBool();
    use_enhance_image = read("camera/use_enhance_image", false).toBool();
    bitrate = read("video/bitrate", 5000000).toUInt();
    fps = read("video/fps", 10).toUInt();

    hue = read("image_process/hue", 0).toInt();
    saturation = read("image_process/saturation", 0).toInt();
    ilumination = read("image_process/ilumination", 0).toInt();
    red_scale = read("image_process/red_scale", 0).toInt();
    green_scale = read("image_process/green_scale", 0).toInt();
    blue_scale = read("image_process/blue_scale", 0).toInt();
    brightness = read("image_process/brightness", 0).toInt();
    contrast = read("image_process/contrast", 0).toInt();
    mirror = read("image_process/mirror", 0).toBool();
    flip = read("image_process/flip", 0).toBool();
    invert = read("image_process/invert", 0).toBool();
    gray = read("image_process/gray", 0).toBool();
    line_constraint = 0;

    help_status = read("ganeral/help_status", 1).toBool();
    enable_plover_wifi_camera = read("ganeral/enable_plover_wifi_camera", 0).toBool();
    enable_hdWifi_camera = read("ganeral/enable_hdWifi_camera", 0).toBool();
    enable_heron_wifi_camera = read("ganeral/enable_heron_wifi_camera", 0).toBool();
    enable_dunlincam_wifi_camera = read("ganeral/enable_dunlincam_wifi_camera", 0).toBool();
    enable_auto_clean_data = read("ganeral/enable_auto_clean_data", 0).toBool();
    // An integer does not convert to a date-time, so absent reads invalid.
    enable_date = read("ganeral/enable_date", 0).toDateTime();
    clean_data_items = read("ganeral/clean_data_items", 0).toInt();
    fluo_toolbar = read("ganeral/fluo_toolbar", 0).toBool();
    keep_in_preview = read("ganeral/keep_in_preview", true).toBool();
    auto_open_camera = read("ganeral/auto_open_camera", false).toBool();
    enable_avocet_log = read("ganeral/enable_avocet_log", false).toBool();
    decimal_digits = read("ganeral/decimal_digits", 2).toInt();
    zstack_totiff = read("ganeral/zstack_totiff", true).toBool();
}

// Copies the fields into the store one key at a time and then forces them to disk. scale is left
// out on purpose of its being derived: it is computed again from calibration_id and objective at
// the next start. A new setting needs a line here as well as one in Init, with the same key and a
// type that converts back.
void SettingsManager::SaveAll()
{
    QSettings store;
    const auto write = [&store](const char *key, const QVariant &value) {
        store.setValue(QLatin1String(key), value);
    };

    write("ganeral/windows_style", windows_style);
    write("ganeral/fit2window", fit2window);
    write("ganeral/data_path", data_path);
    write("ganeral/gallery_path", gallery_path);
    write("ganeral/gallery_sub_path", gallery_sub_path);
    write("ganeral/language", language);
    write("ganeral/default_ext_name", default_ext_name);
    write("camera/auto_save", auto_save);
    write("camera/draw_overlay_on_picture", draw_overlay_on_picture);
    write("camera/name_rules", name_rules);
    write("camera/custom_prefixes", custom_prefixes);
    write("camera/image_file_format", image_file_format);
    write("camera/name_number", name_number);
    write("camera/last_camere_name", last_camere_name);
    write("video/bitrate", bitrate);
    write("video/fps", fps);
    write("ganeral/show_cross_bar", show_cross_bar);
    write("ganeral/show_grid_line", show_grid_line);
    write("ganeral/show_scale_bar", show_scale_bar);
    write("ganeral/show_ruler_bar", show_ruler_bar);
    write("ganeral/show_magnifying", show_magnifying);
    write("ganeral/enableAntiShake", enableAntiShake);
    write("ganeral/show_property_bar", show_property_bar);
    write("ganeral/show_tips", show_tips);
    write("ganeral/enable_save_camera_param", enable_save_camera_param);
    write("ganeral/enable_save_picture_param", enable_save_picture_param);
    write("ganeral/enable_zoomLens", enable_zoomLens);
    write("ganeral/zoomLensName", zoomLensName);
    write("ganeral/zoomLens", zoomLens);
    write("measure/objective", objective);
    write("measure/objective_name", objective_name);
    write("measure/calibration_id", calibration_id);
    write("measure/length_unit", length_unit);
    write("measure/keep_measure", keep_measure);
    write("measure/show_objective", show_objective);
    write("measure/scalebar_value", scalebar_value);
    write("image_process/hue", hue);
    write("image_process/saturation", saturation);
    write("image_process/ilumination", ilumination);
    write("image_process/red_scale", red_scale);
    write("image_process/green_scale", green_scale);
    write("image_process/blue_scale", blue_scale);
    write("image_process/brightness", brightness);
    write("image_process/contrast", contrast);
    write("image_process/mirror", mirror);
    write("image_process/flip", flip);
    write("image_process/invert", invert);
    write("ganeral/help_status", help_status);
    write("image_process/gray", gray);
    write("ganeral/enable_plover_wifi_camera", enable_plover_wifi_camera);
    write("ganeral/enable_hdWifi_camera", enable_hdWifi_camera);
    write("ganeral/enable_heron_wifi_camera", enable_heron_wifi_camera);
    write("ganeral/enable_dunlincam_wifi_camera", enable_dunlincam_wifi_camera);
    write("ganeral/enable_auto_clean_data", enable_auto_clean_data);
    write("ganeral/fluo_toolbar", fluo_toolbar);
    write("ganeral/enable_date", enable_date);
    write("ganeral/clean_data_items", clean_data_items);
    write("ganeral/keep_in_preview", keep_in_preview);
    write("ganeral/auto_open_camera", auto_open_camera);
    write("ganeral/enable_avocet_log", enable_avocet_log);
    write("ganeral/decimal_digits", decimal_digits);
    write("ganeral/zstack_totiff", zstack_totiff);

    // setValue only changes QSettings' memory, and the file is written later. Syncing now makes
    // status() tell about this write; without it a folder that cannot be written would go
    // unnoticed here.
    store.sync();
    if (store.status() == QSettings::AccessError) {
        qWarning().noquote() << QStringLiteral("settings store %1 could not be written").arg(store.fileName());
        return;
    }
    qDebug() << "save setting all";
}

int SettingsManager::displayLengthUnit() const
{
    // A unit of length needs a scale to convert pixels with. With length_unit 2 and scale 0 the
    // answer is 0, pixels, while the user's choice stays in length_unit and returns once a
    // calibration applies.
    return std::isfinite(scale) && scale > 0.0f ? length_unit : 0;
}

void SettingsManager::deriveScale()
{
    // 0: no calibration, lengths in pixels.
    scale = 0.0f;
    // Read even without a calibration chosen: the first read creates the file
    // and keeps a copy of one that cannot be used.
    const QJsonArray table = CalibrationManager::instance()->GetCalibrationTable();
    if (calibration_id.isEmpty())
        return;
    // The first record with the chosen id decides. If it turns out unusable the search stops with
    // scale still 0, and a later record with the same id is not tried.
    for (const QJsonValue &entry : table) {
        const QJsonObject record = entry.toObject();
        const QJsonValue id = record.value(QStringLiteral("id"));
        if (!id.isString() || id.toString() != calibration_id)
            continue;

        // "scale_h" is micrometres per pixel at the record's objective; the
        // record's "unit" is only how it is shown.
        const QJsonValue scaleH = record.value(QStringLiteral("scale_h"));
        const QJsonValue recordObjective = record.value(QStringLiteral("objective"));
        if (!scaleH.isDouble() || !recordObjective.isDouble()) {
            qWarning().noquote() << QStringLiteral("calibration %1 has no numeric scale_h and objective; no calibration")
                                        .arg(calibration_id);
            return;
        }
        // A record made without an objective (magnification 0) stands as
        // measured: there is no ratio to rescale it by.
        const double current = objective;
        // Micrometres per pixel shrink as magnification grows, so the recorded value is multiplied
        // by its own objective and divided by the current one: 0.5 measured at 10x gives 0.5 * 10
        // / 40 = 0.125 at 40x. A record with objective 0 keeps its 0.5 whatever the current
        // objective. A current objective of zero, below zero or not finite yields NaN, which the
        // test below turns into no calibration.
        const double factor = recordObjective.toDouble() == 0.0
            ? scaleH.toDouble()
            : current > 0.0 && std::isfinite(current)
            ? scaleH.toDouble() * recordObjective.toDouble() / current
            : std::numeric_limits<double>::quiet_NaN();
        // The range is checked on the double before it is narrowed. 1e39 is finite as a double but
        // beyond float, and 1e-50 is positive yet becomes 0 as a float, which would read as no
        // calibration without a warning. A negative scale_h or record objective is caught by the
        // sign test.
        if (!std::isfinite(factor) || factor <= 0.0 || factor > std::numeric_limits<float>::max()
            || static_cast<float>(factor) <= 0.0f) {
            qWarning().noquote()
                << QStringLiteral("calibration %1 gives no usable scale (scale_h %2, objective %3, current objective %4); "
                                  "no calibration")
                       .arg(calibration_id)
                       .arg(scaleH.toDouble())
                       .arg(recordObjective.toDouble())
                       .arg(current);
            return;
        }
        // The only place where scale becomes non-zero; every earlier return leaves the 0 set at
        // the top, so a failed lookup cannot keep the scale of a former calibration.
        scale = static_cast<float>(factor);
        return;
    }
}

QString SettingsManager::dialogFolder() const
{
    // last_folder counts only as an absolute path. An empty or relative one would be resolved
    // against the working directory, so the gallery folder is used instead. Whether the folder
    // still exists is not checked.
    return QDir::isAbsolutePath(last_folder) ? last_folder : gallery_path;
}

void SettingsManager::ensureGalleryFolder() const
{
    if (QDir(gallery_path).exists())
        return;
    // mkpath also creates missing parent folders. A failure is only logged and gallery_path keeps
    // its value, so start-up goes on and code that saves there must handle a folder that does not
    // exist.
    if (!QDir().mkpath(gallery_path))
        qDebug().noquote() << QStringLiteral("gallery_path:") + gallery_path + QStringLiteral(" crate failed!");
}

} // namespace GLOBAL
} // namespace ORVIK
