/*
 * Builds the widgets of the system settings dialog in code: a list of page names on the left and a
 * tab widget with six pages on the right. setupUi() creates these two first, then calls one build
 * function per page and passes the result to addPage(), which adds it to both, so that list row
 * and tab index agree. The build functions leave pointers to their controls in members, through
 * which the dialog reads and connects them. The widgets belong to their Qt parents, not to the
 * form. Nothing is connected to a signal here, so the starting values set during the build reach
 * no handler.
 */
#include "systemsettingsform.h"

#include "component/checkbox.h"
#include "component/valueslider.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFontComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

// Q_INIT_RESOURCE may not stand inside a namespace.
static void initSettingsResources()
{
    // Registers the compiled resources by the base name of their .qrc file. When they sit in a
    // static library, the linker can drop their automatic registration, and this call brings it
    // back.
    Q_INIT_RESOURCE(settings);
}

namespace ORVIK {
namespace UI {

namespace {

// The style has no selector, so it applies to the widget it is set on and to the children of that
// widget. The font family is written with escapes, which keeps it independent of the encoding of
// the source file.
const QString kListStyle = QStringLiteral("font: 12pt \"\u5fae\u8f6f\u96c5\u9ed1\";");
const QString kPageStyle = QStringLiteral("font: 10pt \"\u5fae\u8f6f\u96c5\u9ed1\";");

// Creates a widget and gives it an object name, by which style sheets and findChild() can reach
// it. T must have a constructor that takes just a parent. The parent owns the result; with a null
// parent the caller must hand the widget over later.
template<typename T>
T *named(QWidget *parent, const char *name)
{
    auto *widget = new T(parent);
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QCheckBox *checkBox(QWidget *parent, const char *name, const QString &text)
{
    auto *box = named<QCheckBox>(parent, name);
    box->setText(text);
    return box;
}

QPushButton *button(QWidget *parent, const char *name, const QString &text)
{
    auto *push = named<QPushButton>(parent, name);
    push->setText(text);
    return push;
}

QGroupBox *groupBox(QWidget *parent, const char *name, const QString &title)
{
    auto *group = named<QGroupBox>(parent, name);
    group->setTitle(title);
    return group;
}

// The range is set before the value because setValue() clamps to the current range. A new QSpinBox
// runs from 0 to 99, so a start of 500000 set first would be cut to 99.
QSpinBox *spinBox(QWidget *parent, const char *name, int minimum, int maximum, int value)
{
    auto *spin = named<QSpinBox>(parent, name);
    spin->setRange(minimum, maximum);
    spin->setValue(value);
    return spin;
}

// Gives no object name, which suits captions nobody looks up. The few labels kept in members get
// their name set afterwards.
QLabel *label(QWidget *parent, const QString &text)
{
    return new QLabel(text, parent);
}

} // namespace

// Makes a button show a colour as its background. QColor(255, 64, 64) gives "background-color:
// rgba(255, 64, 64, 255)", with alpha written on the same 0 to 255 scale as the other channels.
// The border colour and radius are fixed.
QString SystemsettingsForm::colorButtonStyle(const QColor &color)
{
    // rgba: Qt's style sheets refuse an alpha value inside rgb().
    return QStringLiteral("background-color: rgba(%1, %2, %3, %4);border-color: rgb(255, 255, "
                          "255);border-radius:5px;")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}

// Call once on a dialog that has no layout yet, and before code that uses the member pointers,
// which are set only in here.
void SystemsettingsForm::setupUi(QDialog *dialog)
{
    // Comes first, so that the resources are registered before any widget is created that might
    // use them.
    initSettingsResources();
    // Keeps a name the caller has already given and fills in the default only when there is none.
    if (dialog->objectName().isEmpty())
        dialog->setObjectName(QStringLiteral("SystemsettingsDlg"));
    dialog->setWindowTitle(tr("System Settings"));
    // Equal minimum and maximum sizes fix the dialog at 745 by 600, so the page layouts never have
    // to cope with another window size.
    dialog->setMinimumSize(745, 600);
    dialog->setMaximumSize(745, 600);
    dialog->resize(745, 600);

    auto *grid = new QGridLayout(dialog);
    grid->setObjectName(QStringLiteral("gridLayout"));
    // The list and the tab widget must exist before the first addPage() call, which uses both.
    listWidget = named<QListWidget>(dialog, "listWidget");
    listWidget->setMinimumWidth(120);
    listWidget->setMaximumWidth(150);
    listWidget->setStyleSheet(kListStyle);
    // At 12 points the longer entries are wider than the list: wrap them.
    listWidget->setWordWrap(true);
    // Lays the items out again whenever the list changes size, so the wrapped lines follow the
    // real width between 120 and 150.
    listWidget->setResizeMode(QListView::Adjust);
    listWidget->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tabWidget = named<QTabWidget>(dialog, "tabWidget");
    tabWidget->setTabPosition(QTabWidget::West);
    grid->addWidget(listWidget, 0, 0);
    grid->addWidget(tabWidget, 0, 1);

    // The order of these calls sets the indexes: Camera 0, Measure Property 1, Measure Settings 2,
    // Objective 3, UI Display 4, Other 5. The object names do not follow a plain count, as the
    // third page is just "tab", so they cannot be used to work out an index.
    addPage(buildCameraPage(), "tab_1", tr("Camera"), tr("Camera"));
    addPage(buildMeasurePropertyPage(), "tab_2", tr("Measure Property"), tr("Measure Property"));
    addPage(buildMeasureSettingsPage(), "tab", tr("Measure Settings"), tr("Measure Settings"));
    addPage(buildObjectivePage(), "tab_3", tr("Objective"), tr("Objective"));
    // The only page whose two captions differ: the list shows the long text and the narrow side
    // tab the short one.
    addPage(buildUiDisplayPage(), "tab_4", tr("UI Display"), tr("UI"));
    addPage(buildOtherPage(), "tab_5", tr("Other"), tr("Other"));
    tabWidget->setCurrentIndex(0);
}

// Adds one tab and one list row per call, which keeps row n and tab n on the same page. A page
// added to just one of them would shift all later pairs. The tab widget takes ownership of the
// page, which was created without a parent.
void SystemsettingsForm::addPage(QWidget *page, const char *objectName, const QString &listText,
                                 const QString &tabText)
{
    page->setObjectName(QLatin1String(objectName));
    // Set on the page root, so the 10 point font reaches all controls inside without a style on
    // each.
    page->setStyleSheet(kPageStyle);
    tabWidget->addTab(page, tabText);
    listWidget->addItem(listText);
}

// Builds the capture settings in a scroll area above, with video and WiFi groups side by side
// below. The returned page has no parent until addPage() puts it into the tab widget.
QWidget *SystemsettingsForm::buildCameraPage()
{
    tab_1 = new QWidget;
    auto *page = new QVBoxLayout(tab_1);

    scrollArea = named<QScrollArea>(tab_1, "scrollArea");
    // Lets the group grow with the visible area. Otherwise it would stay at its own preferred size
    // inside the scroll area.
    scrollArea->setWidgetResizable(true);
    // Created without a parent, because scrollArea->setWidget() takes it over further down.
    groupBox_12 = groupBox(nullptr, "groupBox_12", tr("Capture Settings"));
    auto *capture = new QVBoxLayout(groupBox_12);
    check_box_enable_avocet_log =
        checkBox(groupBox_12, "check_box_enable_avocet_log", tr("Enable Avocet log"));
    check_box_auto_open_camera =
        checkBox(groupBox_12, "check_box_auto_open_camera", tr("Automatically open camera"));
    check_box_auto_save_picture = checkBox(groupBox_12, "check_box_auto_save_picture",
                                           tr("Automatically save to system album"));
    capture->addWidget(check_box_enable_avocet_log);
    capture->addWidget(check_box_auto_open_camera);
    capture->addWidget(check_box_auto_save_picture);

    // A plain container for everything that matters only while pictures are saved automatically.
    // SystemsettingsDlg::onAutoSave() enables or disables it as a whole, so a new saving rule
    // belongs inside it.
    save_rules_widgets = named<QWidget>(groupBox_12, "save_rules_widgets");
    auto *rules = new QGridLayout(save_rules_widgets);
    edit_gallery_path = named<QLineEdit>(save_rules_widgets, "edit_gallery_path");
    btn_gallery_path = button(save_rules_widgets, "btn_gallery_path", QStringLiteral("..."));
    // Both combo boxes start empty here. Whoever fills this one must give each entry its rule
    // number as item data and keep the custom prefix entry in row 2, since onNameRulesChanged()
    // relies on both.
    combo_box_name_rules = named<QComboBox>(save_rules_widgets, "combo_box_name_rules");
    combo_box_name_rules->setMaximumHeight(32);
    combo_box_file_format = named<QComboBox>(save_rules_widgets, "combo_box_file_format");
    combo_box_file_format->setMaximumHeight(32);
    // Kept in a member, unlike the other captions in this grid, because it is enabled and disabled
    // along with its edit field.
    label_custom_prefixes = label(save_rules_widgets, tr("Custom prefixes"));
    label_custom_prefixes->setObjectName(QStringLiteral("label_custom_prefixes"));
    edit_custom_prefixes = named<QLineEdit>(save_rules_widgets, "edit_custom_prefixes");
    rules->addWidget(label(save_rules_widgets, tr("Gallery Path")), 0, 0);
    rules->addWidget(edit_gallery_path, 0, 1);
    rules->addWidget(btn_gallery_path, 0, 2);
    rules->addWidget(label(save_rules_widgets, tr("Naming Rules")), 1, 0);
    // Spans columns 1 and 2, so the field ends flush with the browse button of the row above. The
    // other wide fields do the same.
    rules->addWidget(combo_box_name_rules, 1, 1, 1, 2);
    rules->addWidget(label(save_rules_widgets, tr("File Format")), 2, 0);
    rules->addWidget(combo_box_file_format, 2, 1, 1, 2);
    rules->addWidget(label_custom_prefixes, 3, 0);
    rules->addWidget(edit_custom_prefixes, 3, 1, 1, 2);
    capture->addWidget(save_rules_widgets);

    check_box_draw_overlayer = checkBox(groupBox_12, "check_box_draw_overlayer",
                                        tr("Draw the overlay to the picture"));
    capture->addWidget(check_box_draw_overlayer);
    auto *params = new QHBoxLayout;
    auto_save_camera_param_check =
        checkBox(groupBox_12, "auto_save_camera_param_check", tr("Auto save camera param"));
    auto_save_pic_param_check =
        checkBox(groupBox_12, "auto_save_pic_param_check", tr("Auto save picture param"));
    params->addWidget(auto_save_camera_param_check);
    params->addWidget(auto_save_pic_param_check);
    capture->addLayout(params);
    auto *clean = new QHBoxLayout;
    check_box_auto_clean_data =
        checkBox(groupBox_12, "check_box_auto_clean_data", tr("Auto Clean Data (By Day)"));
    // A spin box despite its name. Its range of 1 to 180 days is what onAutoCleanData() relies on
    // to avoid a count of 0.
    slider_interval = spinBox(groupBox_12, "slider_interval", 1, 180, 1);
    slider_interval->setStyleSheet(QStringLiteral("background-color:transparent;"));
    check_box_keep_in_preview =
        checkBox(groupBox_12, "check_box_keep_in_preview", tr("Keep In Preview"));
    clean->addWidget(check_box_auto_clean_data);
    clean->addWidget(slider_interval);
    clean->addWidget(check_box_keep_in_preview);
    capture->addLayout(clean);
    // Done after the group has its layout and children. Qt wants the layout in place before
    // setWidget(); a layout added later may leave the content invisible. From here on the scroll
    // area owns the group.
    scrollArea->setWidget(groupBox_12);
    // Stretch 3 here against 2 for the lower row shares the height at about 60 to 40: of 500
    // pixels, the capture settings get some 300, as far as the size hints allow.
    page->addWidget(scrollArea, 3);

    auto *lower = new QHBoxLayout;
    groupBox_11 = groupBox(tab_1, "groupBox_11", tr("Video Settings"));
    auto *video = new QGridLayout(groupBox_11);
    // The lower limits of 1000 here and 1 for fps keep zero and negative values from being
    // entered, so the clamps in the dialog's handlers leave values from these boxes unchanged.
    bitrate = spinBox(groupBox_11, "bitrate", 1000, 10000000, 500000);
    label_fps = label(groupBox_11, tr("FPS"));
    label_fps->setObjectName(QStringLiteral("label_fps"));
    fps = spinBox(groupBox_11, "fps", 1, 60, 10);
    video->addWidget(label(groupBox_11, tr("Bitrate")), 0, 0);
    video->addWidget(bitrate, 0, 1);
    video->addWidget(label_fps, 1, 0);
    video->addWidget(fps, 1, 1);
    groupBox_9 = groupBox(tab_1, "groupBox_9", tr("WiFi Camera"));
    auto *wifi = new QVBoxLayout(groupBox_9);
    propertyBtn = button(groupBox_9, "propertyBtn", tr("Camera Property"));
    hdWifiCamera = checkBox(groupBox_9, "hdWifiCamera", tr("Enable HD WiFi Camera"));
    ploverWifiCamera = checkBox(groupBox_9, "ploverWifiCamera", tr("Enable Plover WiFi Camera"));
    heronWifiCamera = checkBox(groupBox_9, "heronWifiCamera", tr("Enable Curlew WiFi Camera"));
    wifi->addWidget(propertyBtn);
    wifi->addWidget(hdWifiCamera);
    wifi->addWidget(ploverWifiCamera);
    wifi->addWidget(heronWifiCamera);
    lower->addWidget(groupBox_11);
    lower->addWidget(groupBox_9);
    page->addLayout(lower, 2);
    return tab_1;
}

// Lays out five groups in a grid: line, image, other and item in two rows of two, and the font
// group below them across the full width.
QWidget *SystemsettingsForm::buildMeasurePropertyPage()
{
    tab_2 = new QWidget;
    auto *page = new QGridLayout(tab_2);

    auto *line = groupBox(tab_2, "groupBox_Line", tr("Line"));
    auto *lineGrid = new QGridLayout(line);
    line_type = named<QComboBox>(line, "line_type");
    // Reserves 96 by 16 pixels for the icon of an entry instead of the small square the style
    // would normally give. The entries themselves are not added here.
    line_type->setIconSize(QSize(96, 16));
    line_size = spinBox(line, "line_size", 1, 100, 1);
    // Carries no text. The current colour is shown only through the style sheet, so a new colour
    // must be set with colorButtonStyle() to become visible.
    line_color_button = named<QPushButton>(line, "line_color_button");
    line_color_button->setStyleSheet(colorButtonStyle(QColor(255, 64, 64)));
    lineGrid->addWidget(label(line, tr("Style")), 0, 0);
    lineGrid->addWidget(line_type, 0, 1);
    lineGrid->addWidget(label(line, tr("Width")), 1, 0);
    lineGrid->addWidget(line_size, 1, 1);
    lineGrid->addWidget(label(line, tr("Color")), 2, 0);
    lineGrid->addWidget(line_color_button, 2, 1);

    auto *image = groupBox(tab_2, "groupBox_Image", tr("Image"));
    auto *imageGrid = new QGridLayout(image);
    slide_trans = named<ValueSlider>(image, "slide_trans");
    // The text is empty because the caption is a separate label in the left column, which keeps it
    // in line with the other rows. show_label below is made the same way.
    keep_ratio = checkBox(image, "keep_ratio", QString());
    keep_ratio->setChecked(true);
    imageGrid->addWidget(label(image, tr("Transparent")), 0, 0);
    imageGrid->addWidget(slide_trans, 0, 1);
    imageGrid->addWidget(label(image, tr("Keep Ratio")), 1, 0);
    imageGrid->addWidget(keep_ratio, 1, 1);

    auto *other = groupBox(tab_2, "groupBox_Other", tr("Other"));
    auto *otherGrid = new QGridLayout(other);
    cm_decimal = named<QComboBox>(other, "cm_decimal");
    // Row 0 reads "1", so an index is one less than the number of digits it stands for: index 2
    // means 3 digits.
    cm_decimal->addItems({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
    grid_size = spinBox(other, "grid_size", 10, 1000, 100);
    // The suffix is for display only; value() still returns the bare number.
    grid_size->setSuffix(tr("Pixels"));
    otherGrid->addWidget(label(other, tr("Decimal digits")), 0, 0);
    otherGrid->addWidget(cm_decimal, 0, 1);
    otherGrid->addWidget(label(other, tr("Grid")), 1, 0);
    otherGrid->addWidget(grid_size, 1, 1);

    auto *item = groupBox(tab_2, "groupBox_Item", tr("Item"));
    auto *itemGrid = new QGridLayout(item);
    show_label = checkBox(item, "show_label", QString());
    measure_unit = named<QComboBox>(item, "measure_unit");
    // Replaces the popup's view with a plain QListView, which follows item rules in style sheets
    // that the native popup of some styles ignores. The combo box takes ownership of the view.
    measure_unit->setView(new QListView(measure_unit));
    itemGrid->addWidget(label(item, tr("Label")), 0, 0);
    itemGrid->addWidget(show_label, 0, 1);
    itemGrid->addWidget(label(item, tr("Unit")), 1, 0);
    itemGrid->addWidget(measure_unit, 1, 1);

    auto *font = groupBox(tab_2, "groupBox_Font", tr("Font"));
    auto *fontGrid = new QGridLayout(font);
    fontComboBox = named<QFontComboBox>(font, "fontComboBox");
    fontComboBox->setCurrentFont(QFont(QStringLiteral("Arial")));
    font_size_spin = spinBox(font, "font_size_spin", 1, 100, 10);
    font_color_button = named<QPushButton>(font, "font_color_button");
    font_color_button->setStyleSheet(colorButtonStyle(QColor(255, 255, 255)));
    fontGrid->addWidget(label(font, tr("Font")), 0, 0);
    fontGrid->addWidget(fontComboBox, 0, 1);
    fontGrid->addWidget(label(font, tr("Size")), 1, 0);
    fontGrid->addWidget(font_size_spin, 1, 1);
    fontGrid->addWidget(label(font, tr("Color")), 2, 0);
    fontGrid->addWidget(font_color_button, 2, 1);

    page->addWidget(line, 0, 0);
    page->addWidget(image, 0, 1);
    page->addWidget(other, 1, 0);
    page->addWidget(item, 1, 1);
    page->addWidget(font, 2, 0, 1, 2);
    // Row 3 holds nothing and takes all spare height, so the groups stay together at the top of
    // the page.
    page->setRowStretch(3, 1);
    return tab_2;
}

// Stacks three general options and a heading above a row of four groups, one per shape, that
// choose which measured values are wanted.
QWidget *SystemsettingsForm::buildMeasureSettingsPage()
{
    tab = new QWidget;
    auto *page = new QVBoxLayout(tab);
    page->setSpacing(20);
    // The trailing space is part of the source text by which translations are looked up. Removing
    // it would make an existing translation miss.
    measure_select_opt = checkBox(tab, "measure_select_opt", tr("Keep Measure Tools "));
    show_the_objective = checkBox(tab, "show_the_objective", tr("Show The Objective"));
    show_parallel_centerline =
        checkBox(tab, "show_parallel_centerline", tr("Show Parallel Centerline"));
    label_16 = label(tab, tr("Measurement Data Setting"));
    label_16->setObjectName(QStringLiteral("label_16"));
    page->addWidget(measure_select_opt);
    page->addWidget(show_the_objective);
    page->addWidget(show_parallel_centerline);
    page->addWidget(label_16);

    auto *row = new QHBoxLayout;
    // Puts the given boxes in a column inside their group and appends the group to the row, so the
    // order of the calls is the order from left to right. The stretch at the end keeps short
    // columns at the top: Polygon has two boxes where the others have four. Capturing row by
    // reference is fine because the lambda is used only inside this function.
    auto column = [&row](QGroupBox *group, std::initializer_list<QCheckBox *> boxes) {
        auto *layout = new QVBoxLayout(group);
        for (QCheckBox *box : boxes)
            layout->addWidget(box);
        layout->addStretch(1);
        row->addWidget(group);
    };
    groupBox_Ellipse = groupBox(tab, "groupBox_Ellipse", tr("Ellipse"));
    checkBox_ElsMajor = checkBox(groupBox_Ellipse, "checkBox_ElsMajor", tr("Major Axis"));
    checkBox_ElsMinor = checkBox(groupBox_Ellipse, "checkBox_ElsMinor", tr("Minor Axis"));
    checkBox_ElsPer = checkBox(groupBox_Ellipse, "checkBox_ElsPer", tr("Perimeter"));
    checkBox_ElsArea = checkBox(groupBox_Ellipse, "checkBox_ElsArea", tr("Area"));
    column(groupBox_Ellipse, {checkBox_ElsMajor, checkBox_ElsMinor, checkBox_ElsPer, checkBox_ElsArea});
    groupBox_Rect = groupBox(tab, "groupBox_Rect", tr("Rectanlge"));
    checkBox_Rect_Wid = checkBox(groupBox_Rect, "checkBox_Rect_Wid", tr("Width"));
    checkBox_Rect_Hei = checkBox(groupBox_Rect, "checkBox_Rect_Hei", tr("Height"));
    checkBox_Rect_per = checkBox(groupBox_Rect, "checkBox_Rect_per", tr("Perimeter"));
    checkBox_Rect_Area = checkBox(groupBox_Rect, "checkBox_Rect_Area", tr("Area"));
    column(groupBox_Rect, {checkBox_Rect_Wid, checkBox_Rect_Hei, checkBox_Rect_per, checkBox_Rect_Area});
    groupBox_Circle = groupBox(tab, "groupBox_Circle", tr("Circle"));
    checkBox_Cir_Rad = checkBox(groupBox_Circle, "checkBox_Cir_Rad", tr("Radius"));
    checkBox_Cir_Dia = checkBox(groupBox_Circle, "checkBox_Cir_Dia", tr("Diameter"));
    checkBox_Cir_Per = checkBox(groupBox_Circle, "checkBox_Cir_Per", tr("Perimeter"));
    checkBox_Cir_Area = checkBox(groupBox_Circle, "checkBox_Cir_Area", tr("Area"));
    column(groupBox_Circle, {checkBox_Cir_Rad, checkBox_Cir_Dia, checkBox_Cir_Per, checkBox_Cir_Area});
    groupBox_Poly = groupBox(tab, "groupBox_Poly", tr("Polygon"));
    checkBox_Poly_Per = checkBox(groupBox_Poly, "checkBox_Poly_Per", tr("Perimeter"));
    checkBox_Poly_Area = checkBox(groupBox_Poly, "checkBox_Poly_Area", tr("Area"));
    column(groupBox_Poly, {checkBox_Poly_Per, checkBox_Poly_Area});
    page->addLayout(row);
    page->addStretch(1);
    return tab;
}

// Builds the objective list and the zoom lens list from one lambda, since both have the same
// shape: a list with Add and Delete buttons beneath it.
QWidget *SystemsettingsForm::buildObjectivePage()
{
    tab_3 = new QWidget;
    auto *page = new QVBoxLayout(tab_3);
    // Takes the addresses of the member pointers, so that one call can create a group and fill in
    // its list and both buttons. The list allows a run of neighbouring rows to be selected, so one
    // press of Delete can remove several entries; removeSelected() in the dialog goes through all
    // of them.
    auto listGroup = [this](const char *name, const QString &title, QListWidget **list,
                            const char *listName, QPushButton **add, const char *addName,
                            QPushButton **remove, const char *removeName) {
        QGroupBox *group = groupBox(tab_3, name, title);
        auto *layout = new QVBoxLayout(group);
        *list = named<QListWidget>(group, listName);
        (*list)->setSelectionMode(QAbstractItemView::ContiguousSelection);
        *add = button(group, addName, tr("Add"));
        *remove = button(group, removeName, tr("Delete"));
        auto *buttons = new QHBoxLayout;
        buttons->addWidget(*add);
        buttons->addWidget(*remove);
        layout->addWidget(*list);
        layout->addLayout(buttons);
        return group;
    };
    groupBox_2 = listGroup("groupBox_2", tr("Objective"), &listWidget_2, "listWidget_2", &btn_add,
                           "btn_add", &btn_remove, "btn_remove");
    // The group is kept in a member because on_checkBoxZoomLens_clicked() shows or hides it as a
    // whole.
    groupBox_ZoomBody = listGroup("groupBox_ZoomBody", tr("Zoom Lens"), &listWidget_zoomBody,
                                  "listWidget_zoomBody", &btn_add_zoombody, "btn_add_zoombody",
                                  &btn_remove_zoombody, "btn_remove_zoombody");
    // A child of the page and not of the zoom lens group. Inside the group it would vanish when
    // the group is hidden, and the user could not turn the lens on again.
    checkBoxZoomLens = checkBox(tab_3, "checkBoxZoomLens", tr("Enable Zoom Lens"));
    page->addWidget(groupBox_2);
    page->addWidget(groupBox_ZoomBody);
    page->addWidget(checkBoxZoomLens);
    return tab_3;
}

QWidget *SystemsettingsForm::buildUiDisplayPage()
{
    tab_4 = new QWidget;
    auto *page = new QVBoxLayout(tab_4);
    groupBox_3 = groupBox(tab_4, "groupBox_3", tr("UI Settings"));
    auto *layout = new QVBoxLayout(groupBox_3);
    // Makes CheckBox objects instead of using the checkBox() helper, which returns plain
    // QCheckBox. SystemsettingsDlg::onPanelBox() casts the sender to CheckBox and would ignore any
    // other type.
    auto box = [this, layout](const char *name, const QString &text) {
        auto *check = named<CheckBox>(groupBox_3, name);
        check->setText(text);
        // Each panel counts as shown until the dialog sets another state. If done after
        // connectPageControls(), this would already trigger the stateChanged slots.
        check->setChecked(true);
        layout->addWidget(check);
        return check;
    };
    cb_cameraList = box("cb_cameraList", tr("Camera List"));
    cb_captureRecord = box("cb_captureRecord", tr("Capture and Record"));
    cb_exposure = box("cb_exposure", tr("Exposure"));
    cb_whiteBalance = box("cb_whiteBalance", tr("White Balance"));
    cb_blackBalance = box("cb_blackBalance", tr("Black Balance"));
    cb_flip = box("cb_flip", tr("Flip"));
    cb_cameraParameter = box("cb_cameraParameter", tr("Camera Parameter"));
    cb_extendedProperties = box("cb_extendedProperties", tr("Extended Properties"));
    page->addWidget(groupBox_3);
    page->addStretch(1);
    return tab_4;
}

// Builds three groups: image modes, the format for saving stacks, and the plugin settings that
// SystemsettingsDlg::onPluginVal() reads.
QWidget *SystemsettingsForm::buildOtherPage()
{
    tab_5 = new QWidget;
    auto *page = new QVBoxLayout(tab_5);

    groupBox_4 = groupBox(tab_5, "groupBox_4", tr("Other Settings"));
    auto *other = new QGridLayout(groupBox_4);
    gray_mode = checkBox(groupBox_4, "gray_mode", tr("Use gray mode"));
    high_bitdepth = checkBox(groupBox_4, "high_bitdepth", tr("High bitdepth"));
    chx_enhance_mode = checkBox(groupBox_4, "chx_enhance_mode", tr("Use enhance mode"));
    other->addWidget(gray_mode, 0, 0);
    other->addWidget(high_bitdepth, 1, 0);
    other->addWidget(chx_enhance_mode, 2, 0);

    groupBox_ZStack = groupBox(tab_5, "groupBox_ZStack", tr("Stack Image Save Settings"));
    auto *stack = new QGridLayout(groupBox_ZStack);
    ckbTiff = checkBox(groupBox_ZStack, "ckbTiff", tr("To Tiff"));
    ckbFolder = checkBox(groupBox_ZStack, "ckbFolder", tr("To Folder"));
    // Makes the two check boxes act like radio buttons, which works because they share a parent.
    // Checking one unchecks the other, and a click on the checked one leaves it checked. Neither
    // is checked at this point, so the starting choice has to be set by the dialog.
    ckbTiff->setAutoExclusive(true);
    ckbFolder->setAutoExclusive(true);
    stack->addWidget(ckbTiff, 0, 0);
    stack->addWidget(ckbFolder, 1, 0);

    groupBox_10 = groupBox(tab_5, "groupBox_10", tr("Plugin Settings"));
    auto *plugins = new QGridLayout(groupBox_10);
    EDFShiftCheckBox = checkBox(groupBox_10, "EDFShiftCheckBox", tr("Enable Shift"));
    EDFShiftCheckBox->setChecked(true);
    label_edf_method = label(groupBox_10, tr("Method :"));
    label_edf_method->setObjectName(QStringLiteral("label_edf_method"));
    EDFcomboBox = named<QComboBox>(groupBox_10, "EDFcomboBox");
    // onPluginVal() saves the row number, so Weighed Average must stay 0 and Stack 1. Put new
    // methods at the end to keep saved settings meaningful.
    EDFcomboBox->addItems({tr("Weighed Average"), tr("Stack")});
    stitch_merge_checkBox = checkBox(groupBox_10, "stitch_merge_checkBox", tr("Enable Merge"));
    stitch_merge_checkBox->setChecked(true);
    // The three radio buttons exclude each other because they share groupBox_10 as parent; the
    // check boxes in that group are not affected. None is selected here, and in that state
    // onPluginVal() stores the same threshold as for mid.
    radioButton_low = named<QRadioButton>(groupBox_10, "radioButton_low");
    radioButton_low->setText(tr("Low"));
    radioButton_mid = named<QRadioButton>(groupBox_10, "radioButton_mid");
    radioButton_mid->setText(tr("Mid"));
    radioButton_high = named<QRadioButton>(groupBox_10, "radioButton_high");
    radioButton_high->setText(tr("High"));
    plugins->addWidget(label(groupBox_10, tr("EDF Setting:")), 0, 0);
    plugins->addWidget(EDFShiftCheckBox, 0, 1);
    plugins->addWidget(label_edf_method, 0, 2);
    plugins->addWidget(EDFcomboBox, 0, 3);
    plugins->addWidget(label(groupBox_10, tr("Image Stitch:")), 1, 0);
    plugins->addWidget(stitch_merge_checkBox, 1, 1);
    plugins->addWidget(label(groupBox_10, tr("Stitch Quality:")), 2, 0);
    plugins->addWidget(radioButton_low, 2, 1);
    plugins->addWidget(radioButton_mid, 2, 2);
    plugins->addWidget(radioButton_high, 2, 3);

    page->addWidget(groupBox_4);
    page->addWidget(groupBox_ZStack);
    page->addWidget(groupBox_10);
    // Takes up the spare height, so the three groups keep their natural size at the top.
    page->addStretch(1);
    return tab_5;
}

} // namespace UI
} // namespace ORVIK
