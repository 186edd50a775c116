#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <atomic>
#include <memory>

class QSettings;
class QTranslator;

namespace ORVIK {
namespace GENERAL {
class KxData;
}

namespace GLOBAL {

// The process-wide cache of the user's settings (QSettings native store of
// organisation "Veltaro", application "Tessaview Desk").
//
// Init reads every cached key once; from then on the program reads and changes
// the public fields directly and SaveAll writes the saved ones back. A field
// that caches a key is named after the key's last part ("camera/name_number"
// -> name_number). Fields are plain values used on the GUI thread, except the
// atomics, which the display update writes on pool threads and the camera
// frame path reads.
//
// Lengths: scale is micrometres per image pixel at the current objective;
// length_unit picks the display unit (0 pixels, 1 cm, 2 mm, 3 um, 4 inches).
class SettingsManager
{
public:
    // The one cache, created (and Init run) on the first call.
    static std::shared_ptr<SettingsManager> instance();
    // Drops the holder's reference (closing the main window, tests); the next
    // instance() reads the store again. Does not save.
    static void release();

    // Copies a store that exists but does not parse to "<store>.bak" and
    // logs it. Init calls it; start-up calls it before its first write to the
    // store, since any write rewrites the file without the unreadable parts.
    static void keepUnreadableStore();

    SettingsManager(const SettingsManager &) = delete;
    SettingsManager &operator=(const SettingsManager &) = delete;
    ~SettingsManager();

    void Init();
    void SaveAll();
    // Start folder of the file dialogs: last_folder once a file was chosen
    // or opened, else the gallery (never the program's own folder, which the
    // initial "./" names).
    QString dialogFolder() const;

    int windows_style = 1; // 0 day, 1 night
    bool fit2window = false; // saved, never read back
    bool show_cross_bar = false;
    bool show_grid_line = false;
    bool show_scale_bar = true;
    bool show_ruler_bar = true;
    bool show_magnifying = false;
    bool show_property_bar = false;
    bool enableAntiShake = false;
    int length_unit = 3; // an absent key reads 0
    int angle_unit = 0; // 0 degrees, other values radians
    int screen_pixels_per_cm = 0; // set by the main window
    int screen_dpi = 0; // set by the main window
    float scale = 1.0f; // micrometres per image pixel; 0 (or any value not > 0): no calibration
    // length_unit when the scale is a usable calibration, else 0 (pixels):
    // a length unit is never shown on a pixel number.
    int displayLengthUnit() const;
    float scalebar_value = 100.0f;
    float objective = -1.0f; // magnification; 1.25 when the key is absent
    QString objective_name;
    bool show_measure_label = true;
    int circle_mode = 0;
    bool show_centerline = false;
    int polygon_edges_number = 5;
    bool show_ellipse_majorAxis = true;
    bool show_ellipse_minorAxis = true;
    bool show_ellipse_perimeter = true;
    bool show_ellipse_area = true;
    bool show_rectanle_wid = true;
    bool show_rectanle_hei = true;
    bool show_rectanle_perimeter = true;
    bool show_rectanle_area = true;
    bool show_circle_rad = true;
    bool show_circle_diameter = true;
    bool show_circle_permeter = true;
    bool show_circle_area = true;
    bool show_polygon_permeter = true;
    bool show_polygon_area = true;
    QString calibration_id;
    QString last_folder = QStringLiteral("./");
    QString default_ext_name;
    QString data_path;
    QString gallery_path;
    QString gallery_sub_path = QStringLiteral("/");
    bool use_high_bitdepth = false;
    bool use_gray_scale_image = false;
    bool use_enhance_image = false;
    QString last_camere_name;
    bool auto_save = false;
    bool draw_overlay_on_picture = true;
    int name_rules = 0;
    QString custom_prefixes;
    QString image_file_format = QStringLiteral("BMP");
    int name_number = 1;
    int language = 0; // 0 Chinese, 1 English
    bool keep_in_preview = true;
    bool auto_open_camera = false;
    bool enable_avocet_log = false;
    unsigned int bitrate = 5000000; // bits per second
    unsigned int fps = 10;
    bool keep_measure = true;
    bool show_objective = true;
    bool show_tips = true;
    std::atomic<bool> histogram_visible{false};
    int line_constraint = 0; // 0 none, 1 horizontal, 2 vertical
    bool enable_save_camera_param = true;
    bool enable_save_picture_param = false;
    bool auto_save_property = false;
    bool show_magification = false;
    bool enable_zoomLens = false;
    float zoomLens = 1.0f;
    QString zoomLensName;
    int current_tab_index = 0;
    bool help_status = true;
    bool enable_plover_wifi_camera = false;
    bool enable_hdWifi_camera = false;
    bool enable_heron_wifi_camera = false;
    bool enable_dunlincam_wifi_camera = false;
    bool enable_auto_clean_data = false;
    QDateTime enable_date; // invalid until auto clean is first switched
    int clean_data_items = 0;
    bool fluo_toolbar = false;
    int decimal_digits = 2;
    bool zstack_totiff = true;
    int hue = 0;
    int saturation = 0;
    int ilumination = 0;
    int red_scale = 0;
    int green_scale = 0;
    int blue_scale = 0;
    int brightness = 0;
    int contrast = 0;
    bool mirror = false;
    bool flip = false;
    bool invert = false;
    bool gray = false;
    float ae_region_ratio = 1.0f;
    std::atomic<bool> adjustments_active{false};
    // The frame the camera viewer's display update used last; not owned.
    std::atomic<GENERAL::KxData *> record_frame{nullptr};

    // Translators made at start-up, loaded or not; owned by their parent (the
    // application object), not by the cache.
    QList<QTranslator *> translators;

private:
    SettingsManager();

    static void keepUnreadableStore(const QSettings &store);
    void deriveScale();
    void ensureGalleryFolder() const;
};

} // namespace GLOBAL
} // namespace ORVIK
