/*
 * Widget set of the system settings dialog, kept apart from the dialog so that other code can
 * reach each control through a public pointer. setupUi is the single entry: it runs the private
 * page builders, and addPage ties a finished page to its list row and its tab. Until then the
 * pointers are null, so nothing may be read or connected before setupUi. The pointers do not own
 * their widgets and dangle once the dialog is gone.
 */
#pragma once

#include <QCoreApplication>

// Declared at global scope, unlike ValueSlider below. A forward declaration has to sit in the
// namespace of the real class, otherwise it introduces a second, unrelated type.
class CheckBox;
class QColor;
class QCheckBox;
class QComboBox;
class QDialog;
class QFontComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QSpinBox;
class QTabWidget;
class QWidget;

namespace ORVIK {
namespace UI {

class ValueSlider;

// The controls of the system settings dialog, named as their object names.
// setupUi builds every page into the dialog (children of it, so the dialog
// owns them); each page has its own builder, and a new page is one more
// builder, one list row and one tab. Texts are translated in the context
// "SystemsettingsDlg".
class SystemsettingsForm
{
    // Supplies a static tr() to a class that is not a QObject. The macro ends in a private
    // section, so the public label after it is needed.
    Q_DECLARE_TR_FUNCTIONS(SystemsettingsDlg)

public:
    // The dialog must be a valid object that outlives each use of the pointers below, since its
    // destruction deletes the widgets they point to.
    void setupUi(QDialog *dialog);
    // The style sheet of a colour button showing color (alpha included).
    static QString colorButtonStyle(const QColor &color);

    // A page has one row here and one tab in tabWidget, so inserting, removing or moving a page
    // has to be done in both to keep their positions equal.
    QListWidget *listWidget = nullptr;
    QTabWidget *tabWidget = nullptr;

    // Camera page.
    QWidget *tab_1 = nullptr;
    QScrollArea *scrollArea = nullptr;
    QGroupBox *groupBox_12 = nullptr;
    QCheckBox *check_box_enable_avocet_log = nullptr;
    QCheckBox *check_box_auto_open_camera = nullptr;
    QCheckBox *check_box_auto_save_picture = nullptr;
    // A container widget: hiding or disabling it carries over to the widgets parented to it,
    // without touching their own settings.
    QWidget *save_rules_widgets = nullptr;
    QLineEdit *edit_gallery_path = nullptr;
    QPushButton *btn_gallery_path = nullptr;
    QComboBox *combo_box_name_rules = nullptr;
    QComboBox *combo_box_file_format = nullptr;
    QLabel *label_custom_prefixes = nullptr;
    QLineEdit *edit_custom_prefixes = nullptr;
    QCheckBox *check_box_draw_overlayer = nullptr;
    QCheckBox *auto_save_camera_param_check = nullptr;
    QCheckBox *auto_save_pic_param_check = nullptr;
    QCheckBox *check_box_auto_clean_data = nullptr;
    // A spin box in spite of its name, so it holds an int and emits the signals of QSpinBox, not
    // those of a slider.
    QSpinBox *slider_interval = nullptr;
    QCheckBox *check_box_keep_in_preview = nullptr;
    QGroupBox *groupBox_11 = nullptr;
    QSpinBox *bitrate = nullptr;
    QLabel *label_fps = nullptr;
    QSpinBox *fps = nullptr;
    QGroupBox *groupBox_9 = nullptr;
    QPushButton *propertyBtn = nullptr;
    // These three are check boxes, which Qt does not make mutually exclusive by itself; several
    // can be ticked unless other code prevents it.
    QCheckBox *hdWifiCamera = nullptr;
    QCheckBox *ploverWifiCamera = nullptr;
    QCheckBox *heronWifiCamera = nullptr;

    // Measure Property page.
    QWidget *tab_2 = nullptr;
    QComboBox *line_type = nullptr;
    QSpinBox *line_size = nullptr;
    // A push button stores no colour value, only its look. colorButtonStyle is static, so the look
    // can be renewed after a colour change without a form at hand.
    QPushButton *line_color_button = nullptr;
    ValueSlider *slide_trans = nullptr;
    QCheckBox *keep_ratio = nullptr;
    QComboBox *cm_decimal = nullptr;
    QSpinBox *grid_size = nullptr;
    QCheckBox *show_label = nullptr;
    QComboBox *measure_unit = nullptr;
    // A combo box that Qt fills with the installed font families, so its entries differ between
    // machines; store the family, not the index.
    QFontComboBox *fontComboBox = nullptr;
    QSpinBox *font_size_spin = nullptr;
    QPushButton *font_color_button = nullptr;

    // Measure Settings page.
    QWidget *tab = nullptr;
    QCheckBox *measure_select_opt = nullptr;
    QCheckBox *show_the_objective = nullptr;
    QCheckBox *show_parallel_centerline = nullptr;
    QLabel *label_16 = nullptr;
    QGroupBox *groupBox_Ellipse = nullptr;
    QGroupBox *groupBox_Rect = nullptr;
    QGroupBox *groupBox_Circle = nullptr;
    QGroupBox *groupBox_Poly = nullptr;
    QCheckBox *checkBox_ElsMajor = nullptr;
    QCheckBox *checkBox_ElsMinor = nullptr;
    QCheckBox *checkBox_ElsPer = nullptr;
    QCheckBox *checkBox_ElsArea = nullptr;
    QCheckBox *checkBox_Rect_Wid = nullptr;
    QCheckBox *checkBox_Rect_Hei = nullptr;
    QCheckBox *checkBox_Rect_per = nullptr;
    QCheckBox *checkBox_Rect_Area = nullptr;
    QCheckBox *checkBox_Cir_Rad = nullptr;
    QCheckBox *checkBox_Cir_Dia = nullptr;
    QCheckBox *checkBox_Cir_Per = nullptr;
    QCheckBox *checkBox_Cir_Area = nullptr;
    QCheckBox *checkBox_Poly_Per = nullptr;
    QCheckBox *checkBox_Poly_Area = nullptr;

    // Objective page.
    QWidget *tab_3 = nullptr;
    QGroupBox *groupBox_2 = nullptr;
    QListWidget *listWidget_2 = nullptr;
    QPushButton *btn_add = nullptr;
    QPushButton *btn_remove = nullptr;
    QGroupBox *groupBox_ZoomBody = nullptr;
    QListWidget *listWidget_zoomBody = nullptr;
    QPushButton *btn_add_zoombody = nullptr;
    QPushButton *btn_remove_zoombody = nullptr;
    QCheckBox *checkBoxZoomLens = nullptr;

    // UI Display page.
    QWidget *tab_4 = nullptr;
    QGroupBox *groupBox_3 = nullptr;
    // This group uses the global CheckBox, not QCheckBox. Code that touches these pointers needs
    // the header of that class, as the declaration above leaves it incomplete.
    CheckBox *cb_cameraList = nullptr;
    CheckBox *cb_captureRecord = nullptr;
    CheckBox *cb_exposure = nullptr;
    CheckBox *cb_whiteBalance = nullptr;
    CheckBox *cb_blackBalance = nullptr;
    CheckBox *cb_flip = nullptr;
    CheckBox *cb_cameraParameter = nullptr;
    CheckBox *cb_extendedProperties = nullptr;

    // Other page.
    QWidget *tab_5 = nullptr;
    QGroupBox *groupBox_4 = nullptr;
    QCheckBox *gray_mode = nullptr;
    QCheckBox *high_bitdepth = nullptr;
    QCheckBox *chx_enhance_mode = nullptr;
    QGroupBox *groupBox_ZStack = nullptr;
    QCheckBox *ckbTiff = nullptr;
    QCheckBox *ckbFolder = nullptr;
    QGroupBox *groupBox_10 = nullptr;
    QCheckBox *EDFShiftCheckBox = nullptr;
    QLabel *label_edf_method = nullptr;
    QComboBox *EDFcomboBox = nullptr;
    QCheckBox *stitch_merge_checkBox = nullptr;
    // Radio buttons exclude each other by default only among siblings of one parent. Moving one of
    // the three to another parent would let two be checked at once.
    QRadioButton *radioButton_low = nullptr;
    QRadioButton *radioButton_mid = nullptr;
    QRadioButton *radioButton_high = nullptr;

private:
    // Each builds one page and returns it (parented by the tab widget later).
    QWidget *buildCameraPage();
    QWidget *buildMeasurePropertyPage();
    QWidget *buildMeasureSettingsPage();
    QWidget *buildObjectivePage();
    QWidget *buildUiDisplayPage();
    QWidget *buildOtherPage();
    // objectName is a plain, untranslated string, so lookups by name work in any language, while
    // the two QString texts are for display.
    void addPage(QWidget *page, const char *objectName, const QString &listText,
                 const QString &tabText);
};

} // namespace UI
} // namespace ORVIK
