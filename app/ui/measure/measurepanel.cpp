/*
 * Runs the measuring side panel: it selects an objective, a zoom lens and a drawing tool, and
 * derives the length scale from the calibration records. A click in either selector reaches
 * onChangeObjective, which stores both choices in SettingsManager and calls updateCalibration;
 * that uses or converts a record, stores the scale and hands it to the current viewer. Tool clicks
 * go through chooseTool to UIManager and an optional observer. The settings are the shared state,
 * so the choices must be stored before the scale is computed. buildForm has to run before the
 * other methods touch the widgets.
 */
#include "measurepanel.h"

#include "algorithmlibrary.h"
#include "calibrationmanager.h"
#include "cameraviewer.h"
#include "component/dialogseam.h"
#include "component/exmessagebox.h"
#include "pictureviewer.h"
#include "settingsmanager.h"
#include "uimanager.h"

#include <QButtonGroup>
#include <QDebug>
#include <QDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace ORVIK {
namespace UI {

using GENERAL::AlgorithmLibrary;
using GLOBAL::CalibrationManager;
using GLOBAL::ExMessageBox;
using GLOBAL::SettingsManager;
using GLOBAL::UIManager;

namespace {

// Kept in a function-local static, so the factory can be set before the first panel exists and is
// shared by all panels.
MeasurePanel::CalibrationTableFactory &tableFactory()
{
    static MeasurePanel::CalibrationTableFactory factory;
    return factory;
}

// Same scheme as the factory. An unset observer is an empty std::function, which selectTool tests
// before calling.
std::function<void(int)> &toolObserver()
{
    static std::function<void(int)> observer;
    return observer;
}

// One row of the tool palette: object name, cell, tool tip (empty: set by
// the constructor), SHAPE_TYPE.
struct ToolRow
{
    const char *name;
    int row;
    int column;
    const char *tip;
    int type;
};

// The order matters: buildForm pairs row i here with entry i of its slot list. The click handlers
// find their buttons by these names, so a renamed row needs the same change there.
const ToolRow kTools[] = {
    {"select_arrow", 1, 0, QT_TRANSLATE_NOOP("MeasurePanel", "Select"), 0},
    {"line_button", 1, 1, QT_TRANSLATE_NOOP("MeasurePanel", "Line"), 3},
    {"auto_line_button", 1, 2, QT_TRANSLATE_NOOP("MeasurePanel", "Auto Line"), 4},
    {"rectangle_button", 2, 0, QT_TRANSLATE_NOOP("MeasurePanel", "Rectangle"), 9},
    {"parallel_group_line_button", 2, 1, QT_TRANSLATE_NOOP("MeasurePanel", "Point-Line Distance"), 8},
    {"parallel_line_button", 2, 2, QT_TRANSLATE_NOOP("MeasurePanel", "Parallel Line"), 7},
    {"three_point_circle", 3, 0, QT_TRANSLATE_NOOP("MeasurePanel", "Three Point Circle"), 6},
    {"angle_button", 3, 1, QT_TRANSLATE_NOOP("MeasurePanel", "Angle"), 11},
    {"circle_button", 3, 2, QT_TRANSLATE_NOOP("MeasurePanel", "Circle"), 5},
    {"ellipse_button", 4, 0, QT_TRANSLATE_NOOP("MeasurePanel", "Ellipse"), 16},
    {"broken_line_button", 4, 1, QT_TRANSLATE_NOOP("MeasurePanel", "BrokenLine"), 18},
    {"free_line_button", 4, 2, QT_TRANSLATE_NOOP("MeasurePanel", "FreeLine"), 19},
    {"no_polygon_button", 5, 0, QT_TRANSLATE_NOOP("MeasurePanel", "IrregularPolygon"), 17},
    {"bezier_button", 5, 1, QT_TRANSLATE_NOOP("MeasurePanel", "bezier"), 12},
    {"polygon_button", 5, 2, QT_TRANSLATE_NOOP("MeasurePanel", "Polygon"), 10},
    {"pen_button", 6, 0, QT_TRANSLATE_NOOP("MeasurePanel", "IrregularROI"), 20},
    {"picture_button", 6, 1, QT_TRANSLATE_NOOP("MeasurePanel", "Picture"), 15},
    {"flag_button", 6, 2, QT_TRANSLATE_NOOP("MeasurePanel", "Flag"), 14},
    {"text_button", 7, 0, QT_TRANSLATE_NOOP("MeasurePanel", "Text"), 13},
    {"centerDistance_button", 7, 1, "", 30},
    {"concentriccircle_button", 7, 2, "", 32},
    {"three_point_concentric_circle", 8, 0, "", 33},
    {"three_cd_button", 8, 1, "", 31},
    {"arrow_text_button", 8, 2, QT_TRANSLATE_NOOP("MeasurePanel", "ArrowText"), 39},
    {"delete_button", 9, 0, QT_TRANSLATE_NOOP("MeasurePanel", "Delete"), 40},
};

// A number of a calibration member; 1 when missing or not a number.
double numberOr1(const QJsonValue &value)
{
    // A stored 0 comes back as 0, not as 1, so updateCalibration has to cope with it both as a
    // factor and as a divisor.
    return value.isDouble() ? value.toDouble() : 1.0;
}

// Accepts a null group, because each selector's group is created only when its row is first
// loaded.
QAbstractButton *checkedButton(const QButtonGroup *group)
{
    return group ? group->checkedButton() : nullptr;
}

// Once per run, in the status bar (never a modal box: the panel computes the
// scale while the main window is still being built).
void tellNoUsableScale()
{
    static bool told = false;
    if (told)
        return;
    QStatusBar *bar = UIManager::instance()->statusBar;
    // Without a status bar the flag stays unset, so a later call can still show the message.
    if (!bar)
        return;
    told = true;
    bar->showMessage(MeasurePanel::tr("The calibration in use gives no usable scale; "
                                      "lengths are shown in pixels."),
                     30000);
}

} // namespace

void MeasurePanel::setCalibrationTableFactory(CalibrationTableFactory factory)
{
    // Until a factory is set, the calibration table button does nothing.
    tableFactory() = std::move(factory);
}

void MeasurePanel::setToolObserver(std::function<void(int)> observer)
{
    toolObserver() = std::move(observer);
}

MeasurePanel::MeasurePanel(QWidget *parent)
    : QWidget(parent)
{
    buildForm();

    // A current calibration id that names no record falls back to the last.
    auto settings = SettingsManager::instance();
    // Settled before the selectors are loaded, since loading may click a button and so run
    // updateCalibration, which looks up this id. With records 1, 2, 3 and a stored id 9, record 3
    // becomes current. An empty table leaves the id as it is.
    const QJsonArray table = CalibrationManager::instance()->GetCalibrationTable();
    bool idFound = false;
    // Going through toVariant lets a numeric id match as well: the number 7 is compared as the
    // text 7.
    for (const QJsonValue &entry : table)
        if (entry.toObject().value(QStringLiteral("id")).toVariant().toString()
            == settings->calibration_id)
            idFound = true;
    if (!idFound && !table.isEmpty())
        settings->calibration_id =
            table.last().toObject().value(QStringLiteral("id")).toVariant().toString();

    onUpdateZoomLens();
    onLoadObjecRbtn();
    // Needed in addition to the loading above: a restored selection is only checked, not clicked,
    // and then updateCalibration does not run to fill the label.
    showCurrentCalibration();

    m_addCalibrationButton->hide();
    m_calibrationLabel->hide();
    m_tableLabel->hide();

    // The auto-line tool needs the algorithm library.
    if (!AlgorithmLibrary::isAvailable())
        removeAutoLineTool();

    // These four have an empty tip in kTools. They exist with or without the algorithm library,
    // since removeAutoLineTool deletes only the auto-line button.
    toolButton("centerDistance_button")->setToolTip(tr("CenterDistance"));
    toolButton("concentriccircle_button")->setToolTip(tr("ConcentricCircle"));
    toolButton("three_cd_button")->setToolTip(tr("ThreePointCircleDistance"));
    toolButton("three_point_concentric_circle")->setToolTip(tr("ThreePointConcentricCircle"));

    // The width is taken from the present text plus 80 pixels and then fixed, so a text changed
    // later needs this step again.
    for (QToolButton *button : {m_tableButton, m_calibrationButton, m_addCalibrationButton})
        button->setFixedSize(fontMetrics().horizontalAdvance(button->text()) + 80, 30);
}

MeasurePanel::~MeasurePanel()
{
    // The groups have no parent.
    delete m_objectiveGroup;
    // Deleting a group leaves its buttons alone; they belong to the selector boxes and go with the
    // panel's child widgets. The pointer is null, and the delete does nothing, if zoom lenses were
    // never enabled.
    delete m_zoomLensGroup;
}

void MeasurePanel::buildForm()
{
    setObjectName(QStringLiteral("MeasurePanel"));
    setWindowTitle(QStringLiteral("Form"));
    resize(499, 842);
    setLocale(QLocale(QLocale::English, QLocale::UnitedStates));

    auto *outer = new QHBoxLayout(this);
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("scrollArea"));
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The tool grid is taller than a short window: the rest scrolls.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The contents follow the width of the scroll area. With the horizontal bar switched off, this
    // is what fits the rows to a narrow panel.
    scroll->setWidgetResizable(true);
    auto *contents = new QWidget();
    contents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    contents->resize(497, 840);
    auto *column = new QVBoxLayout(contents);
    column->setSpacing(2);
    // Only the style's bottom margin is kept; the other three sides are flush with the panel.
    const QMargins m = column->contentsMargins();
    column->setContentsMargins(0, 0, 0, m.bottom());

    auto makeFrame = [contents](const char *name) {
        auto *frame = new QFrame(contents);
        frame->setObjectName(QString::fromLatin1(name));
        frame->setFrameShape(QFrame::StyledPanel);
        frame->setFrameShadow(QFrame::Raised);
        return frame;
    };
    auto makeLabel = [](QWidget *parent, const char *name, const QString &text) {
        auto *label = new QLabel(text, parent);
        label->setObjectName(QString::fromLatin1(name));
        return label;
    };
    auto makeButton = [](QWidget *parent, const char *name, const QString &text) {
        auto *button = new QToolButton(parent);
        button->setObjectName(QString::fromLatin1(name));
        button->setText(text);
        button->setToolTip(text);
        return button;
    };

    QFrame *calibration = makeFrame("frame_calibration");
    calibration->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    auto *grid = new QGridLayout(calibration);
    grid->setVerticalSpacing(0);
    grid->addWidget(makeLabel(calibration, "label_3", tr("Current Objective")), 0, 0);
    // An empty objective row says what to do instead of showing nothing; it
    // wraps in the frame's own layout, which gives it the height it needs.
    m_noObjectiveHint = makeLabel(calibration, "no_objective_hint",
                                  tr("No objective yet: add one in System Settings, page Objective."));
    m_noObjectiveHint->setWordWrap(true);
    m_noObjectiveHint->setToolTip(m_noObjectiveHint->text());
    m_noObjectiveHint->hide();
    grid->addWidget(m_noObjectiveHint, 1, 0, 1, 2);
    m_objectiveBox = new QWidget(calibration);
    m_objectiveBox->setObjectName(QStringLiteral("wObject"));
    grid->addWidget(m_objectiveBox, 2, 0, 1, 2);
    m_zoomLensLabel = makeLabel(calibration, "label_zoomLens", tr("Current ZoomLens"));
    grid->addWidget(m_zoomLensLabel, 3, 0);
    m_zoomLensBox = new QWidget(calibration);
    m_zoomLensBox->setObjectName(QStringLiteral("wZoomLens"));
    grid->addWidget(m_zoomLensBox, 4, 0, 1, 2);

    auto *calibrationRows = new QVBoxLayout();
    calibrationRows->setSpacing(12);
    auto *calibrationTitle = new QHBoxLayout();
    calibrationTitle->addWidget(makeLabel(calibration, "lblCalibration", tr("Calibration")));
    m_currentCalibration = makeLabel(calibration, "current_calibration", QString());
    // Wraps in a narrow dock instead of widening the panel past its edge.
    m_currentCalibration->setWordWrap(true);
    calibrationTitle->addWidget(m_currentCalibration, 1);
    calibrationRows->addLayout(calibrationTitle);
    auto *tableRow = new QHBoxLayout();
    m_tableLabel = makeLabel(calibration, "label_2", tr("Calibration Table"));
    m_tableButton = makeButton(calibration, "calibration_table_button", tr("Calibration Table"));
    tableRow->addWidget(m_tableLabel);
    tableRow->addWidget(m_tableButton);
    tableRow->addStretch();
    calibrationRows->addLayout(tableRow);
    auto *calibrationRow = new QHBoxLayout();
    m_calibrationLabel = makeLabel(calibration, "label", tr("Calibration"));
    m_calibrationButton = makeButton(calibration, "calibration_button", tr("Calibration"));
    m_calibrationButton->setCheckable(true);
    m_addCalibrationButton = makeButton(calibration, "calibration_show_button", tr("Add"));
    // Replaces the tip that makeButton copied from the button text.
    m_addCalibrationButton->setToolTip(tr("Add Calibration"));
    calibrationRow->addWidget(m_calibrationLabel);
    calibrationRow->addWidget(m_calibrationButton);
    calibrationRow->addWidget(m_addCalibrationButton);
    calibrationRow->addStretch();
    calibrationRows->addLayout(calibrationRow);
    grid->addLayout(calibrationRows, 4, 0, 2, 2);
    column->addWidget(calibration);

    QFrame *tools = makeFrame("frame");
    auto *toolColumn = new QVBoxLayout(tools);
    toolColumn->addWidget(makeLabel(tools, "lblMeasureTool", tr("Measure Tool")));
    m_toolGrid = new QGridLayout();
    m_toolGrid->setObjectName(QStringLiteral("gridLayout_tools"));
    m_toolGrid->setSpacing(2);
    for (const ToolRow &row : kTools) {
        auto *button = new QToolButton(tools);
        button->setObjectName(QString::fromLatin1(row.name));
        button->setCheckable(true);
        button->setMinimumSize(50, 50);
        // Tests the first character, so an empty tip is skipped and left to the constructor.
        if (*row.tip)
            button->setToolTip(tr(row.tip));
        m_toolGrid->addWidget(button, row.row, row.column);
    }
    toolColumn->addLayout(m_toolGrid);
    column->addWidget(tools);

    auto *spare = new QWidget(contents);
    spare->setObjectName(QStringLiteral("widget"));
    spare->setMinimumSize(1, 50);
    column->addWidget(spare);
    column->addStretch();

    // Set once the contents have their layout, as QScrollArea requires. It also makes the contents
    // a descendant of the panel: before this call toolButton would find none of the tools, so the
    // connections have to come after it.
    scroll->setWidget(contents);
    outer->addWidget(scroll);

    using Slot = void (MeasurePanel::*)(bool);
    // Same order as kTools: the third row, auto_line_button, gets the third slot,
    // onClickAutoLineButton. The assertion below compares only the lengths, so two swapped entries
    // would still compile and start the wrong tool.
    const Slot toolSlots[] = {
        &MeasurePanel::onClickSelectButton,
        &MeasurePanel::onClickLineButton,
        &MeasurePanel::onClickAutoLineButton,
        &MeasurePanel::onClickRectangleButton,
        &MeasurePanel::onClickParallelGroupLineButton,
        &MeasurePanel::onClickParallelLineButton,
        &MeasurePanel::onClickThreePointCircle,
        &MeasurePanel::onClickAngleButton,
        &MeasurePanel::onClickCircleButton,
        &MeasurePanel::onClickEllipseButton,
        &MeasurePanel::onClickBrokenLineButton,
        &MeasurePanel::onClickFreeLineButton,
        &MeasurePanel::onClickNoPolygonButton,
        &MeasurePanel::onClickBezierButton,
        &MeasurePanel::onClickPolygonButton,
        &MeasurePanel::onClickPenButton,
        &MeasurePanel::onClickPicture,
        &MeasurePanel::onClickFlagButton,
        &MeasurePanel::onClickTextButton,
        &MeasurePanel::on_centerDistance_button_clicked,
        &MeasurePanel::on_concentriccircle_button_clicked,
        &MeasurePanel::on_three_point_concentric_circle_clicked,
        &MeasurePanel::on_three_cd_button_clicked,
        &MeasurePanel::on_arrow_text_button_clicked,
        &MeasurePanel::on_delete_button_clicked,
    };
    static_assert(sizeof(toolSlots) / sizeof(toolSlots[0]) == sizeof(kTools) / sizeof(kTools[0]),
                  "one slot per tool");
    // The handlers hang on clicked, not toggled, so the setChecked calls in chooseTool and
    // setShapeDrag do not set them off.
    for (size_t i = 0; i < sizeof(kTools) / sizeof(kTools[0]); ++i)
        connect(toolButton(kTools[i].name), &QToolButton::clicked, this, toolSlots[i]);
    connect(m_calibrationButton, &QToolButton::clicked, this, &MeasurePanel::onClickCalibration);
    connect(m_addCalibrationButton, &QToolButton::clicked, this,
            &MeasurePanel::onClickShowCalbrationButton);
    connect(m_tableButton, &QToolButton::clicked, this, [this] { onClickCalbrationTable(); });
}

QToolButton *MeasurePanel::toolButton(const char *name) const
{
    // Searches the whole tree below the panel and gives null when no button has the name, as for
    // auto_line_button once removeAutoLineTool has run.
    return findChild<QToolButton *>(QString::fromLatin1(name));
}

void MeasurePanel::removeAutoLineTool()
{
    QToolButton *autoLine = toolButton("auto_line_button");
    QToolButton *threeCd = toolButton("three_cd_button");
    if (!autoLine || !threeCd)
        return;
    // The button is deleted at once, so later lookups by its name give null. three_cd_button then
    // moves from row 8, column 1 into the freed cell at row 1, column 2. A second call finds no
    // auto-line button and returns early.
    m_toolGrid->removeWidget(autoLine);
    delete autoLine;
    m_toolGrid->removeWidget(threeCd);
    m_toolGrid->addWidget(threeCd, 1, 2);
}

// ------------------------------------------------------------- selectors

QPushButton *MeasurePanel::makeSelectorButton(const QString &text)
{
    // Created without a parent; the caller's layout gives it one when the button is added.
    auto *button = new QPushButton();
    // Named after its entry, so scripts can find it.
    button->setObjectName(text);
    button->setCheckable(true);
    // The text doubles as the key: onChangeObjective looks the entry up by it and selectByName
    // compares it. It has to stay the exact entry name, without decoration.
    button->setText(text);
    // A button never shown is 640 x 480; its height would be that.
    button->setMinimumSize(50, button->sizeHint().height());
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    button->setStyleSheet(QStringLiteral(
        "QPushButton:checked{background-color:rgb(56, 94, 213);color:rgb(255,255,255);}"
        "QPushButton:hover{background-color:rgb(56, 94, 213);color:rgb(255,255,255);}"));
    return button;
}

void MeasurePanel::clearSelector(QButtonGroup *group)
{
    // Works on a copy of the list, because removeButton changes the group's own. Deleting a button
    // also takes it out of its layout, so the cells are free for the next load. As the delete is
    // immediate, this must not run from a click of one of these buttons.
    const QList<QAbstractButton *> buttons = group->buttons();
    for (QAbstractButton *button : buttons) {
        group->removeButton(button);
        delete button;
    }
}

void MeasurePanel::setObjectiveVisible(bool visible)
{
    m_objectiveBox->setVisible(visible);
    // The group is null before the first load; the hint waits until it is known that there are no
    // objectives.
    m_noObjectiveHint->setVisible(visible && m_objectiveGroup && m_objectiveGroup->buttons().isEmpty());
    emit signal_setObjenble(visible);
}

void MeasurePanel::initObjectives()
{
    // Reloads only the zoom lens row; the objective buttons are rebuilt by onLoadObjecRbtn.
    onUpdateZoomLens();
}

// Rebuilds the lens buttons from the store and checks the one named in the settings. Checking does
// not count as a click, so the stored values stay as they are. If no button ends up checked, the
// first one is clicked, which runs onChangeObjective and stores that lens.
void MeasurePanel::onUpdateZoomLens()
{
    auto settings = SettingsManager::instance();
    m_zoomLensBox->setVisible(settings->enable_zoomLens);
    m_zoomLensLabel->setVisible(settings->enable_zoomLens);
    if (!settings->enable_zoomLens)
        return;
    // Group, layout and connection are made once, on the first call with zoom lenses enabled.
    // Later calls only exchange the buttons, so a click is not handled twice.
    if (!m_zoomLensGroup) {
        m_zoomLensGroup = new QButtonGroup();
        m_zoomLensGroup->setExclusive(true);
        connect(m_zoomLensGroup, &QButtonGroup::idClicked, this,
                &MeasurePanel::onChangeObjective);
        m_zoomLensLayout = new QGridLayout(m_zoomLensBox);
        m_zoomLensLayout->setSpacing(10);
    }
    clearSelector(m_zoomLensGroup);

    const QStringList names = CalibrationManager::instance()->GetZoomLens().keys();
    const bool matches = names.contains(settings->zoomLensName);
    const bool liveTab = settings->current_tab_index == 0;
    for (int i = 0; i < names.size(); ++i) {
        QPushButton *button = makeSelectorButton(names[i]);
        m_zoomLensGroup->addButton(button, i);
        qDebug() << "current_zoonLensName " << settings->zoomLensName;
        if (matches && names[i] == settings->zoomLensName) {
            button->setEnabled(true);
            button->setChecked(true);
            m_selectionRestored = true;
        } else {
            // Once a lens is restored, the others can be used only on tab 0: with lenses A and B
            // and B stored, A is greyed on tab 1 and free on tab 0. Without a match all stay
            // enabled, which the click on the first button below relies on.
            button->setEnabled(!matches || liveTab);
        }
        // Four buttons to a row: button 5 lands in row 1, column 1.
        m_zoomLensLayout->addWidget(button, i / 4, i % 4);
    }
    if (!m_selectionRestored) {
        settings->zoomLensName.clear();
        settings->zoomLens = 1.0f;
    }
    if (!m_zoomLensGroup->checkedButton() && !m_zoomLensGroup->buttons().isEmpty())
        m_zoomLensGroup->buttons().first()->click();
}

// Reloads both selectors, the lenses first. The objective named in the settings is checked without
// a click; if none is checked at the end, the first button in hole order is clicked and so applied
// through onChangeObjective.
void MeasurePanel::onLoadObjecRbtn()
{
    qDebug() << "onLoadObjecRbtn start";
    onUpdateZoomLens();
    auto settings = SettingsManager::instance();
    if (!m_objectiveGroup) {
        m_objectiveGroup = new QButtonGroup();
        connect(m_objectiveGroup, &QButtonGroup::idClicked, this,
                &MeasurePanel::onChangeObjective);
        m_objectiveLayout = new QGridLayout(m_objectiveBox);
        m_objectiveLayout->setSpacing(10);
    }
    clearSelector(m_objectiveGroup);

    // Names come sorted from the object; a stable sort keeps that order among
    // equal hole indices. A missing "holeindex" sorts first.
    const QJsonObject info = CalibrationManager::instance()->GetObjectiveInfo();
    struct Entry
    {
        QString name;
        int hole;
    };
    std::vector<Entry> entries;
    // Only whole numbers count as a hole, anything else becomes 0. With 10x in hole 2, 20x in hole
    // 1 and 4x without a hole, the buttons read 4x, 20x, 10x.
    for (auto it = info.begin(); it != info.end(); ++it)
        entries.push_back({it.key(), it.value().toObject().value(QStringLiteral("holeindex")).toInt(0)});
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry &a, const Entry &b) { return a.hole < b.hole; });

    // isHidden() asks whether the box itself was hidden. isVisible() would also be false while a
    // parent is not yet shown, as during construction, and would suppress the hint.
    m_noObjectiveHint->setVisible(entries.empty() && !m_objectiveBox->isHidden());
    m_objectiveGroup->setExclusive(true);
    for (int i = 0; i < int(entries.size()); ++i) {
        QPushButton *button = makeSelectorButton(entries[size_t(i)].name);
        m_objectiveGroup->addButton(button, i);
        if (entries[size_t(i)].name == settings->objective_name) {
            button->setChecked(true);
            m_selectionRestored = true;
        }
        m_objectiveLayout->addWidget(button, i / 4, i % 4);
    }
    if (!m_selectionRestored) {
        settings->objective_name.clear();
        settings->objective = 1.0f;
    }
    if (!m_objectiveGroup->checkedButton() && !m_objectiveGroup->buttons().isEmpty())
        m_objectiveGroup->buttons().first()->click();
    // Reset so that a match found in this load does not count in the next one.
    m_selectionRestored = false;
}

// Serves both groups and ignores the button id: it reads the checked button of each row afresh, so
// the settings hold a matching pair whichever row was clicked.
void MeasurePanel::onChangeObjective(int)
{
    auto settings = SettingsManager::instance();
    const auto store = CalibrationManager::instance();
    if (QAbstractButton *objective = checkedButton(m_objectiveGroup)) {
        // An objective entry is an object with a "magnification" member, while a zoom lens entry
        // is the factor itself. Either counts as 1 when it is not a number.
        const QJsonObject entry = store->GetObjectiveInfo().value(objective->text()).toObject();
        settings->objective = float(numberOr1(entry.value(QStringLiteral("magnification"))));
        settings->objective_name = objective->text();
    } else {
        settings->objective = 1.0f;
        settings->objective_name.clear();
    }
    // With zoom lenses disabled, a button still checked from earlier is ignored and the factor
    // becomes 1.
    QAbstractButton *zoomLens = settings->enable_zoomLens ? checkedButton(m_zoomLensGroup) : nullptr;
    if (zoomLens) {
        settings->zoomLens = float(numberOr1(store->GetZoomLens().value(zoomLens->text())));
        settings->zoomLensName = zoomLens->text();
    } else {
        settings->zoomLens = 1.0f;
        settings->zoomLensName.clear();
    }
    updateCalibration();
}

// Finds the pixel size for the checked objective and lens. A record made with exactly this pair is
// used as it stands and ends the search; failing that, the current record is converted by the
// ratio of the magnifications. One pass over the table gathers both, so the numbers of the current
// record are noted along the way in case no exact match turns up.
void MeasurePanel::updateCalibration()
{
    auto settings = SettingsManager::instance();
    const double currentObjective = settings->objective;
    const double currentZoomLens = settings->zoomLens;
    double scaleValue = 1.0;
    double zoomLensValue = 1.0;
    double objectiveValue = currentObjective;
    double scale = 0.0;
    bool found = false;

    QAbstractButton *objective = checkedButton(m_objectiveGroup);
    QAbstractButton *zoomLens = checkedButton(m_zoomLensGroup);
    const QString zoomLensText = zoomLens ? zoomLens->text() : QString();
    // Without any objective defined the current record applies as it was
    // made; objectives that exist but are all unchecked change nothing.
    const bool noObjectives = !m_objectiveGroup || m_objectiveGroup->buttons().isEmpty();
    bool haveCurrent = false;
    const QJsonArray table = CalibrationManager::instance()->GetCalibrationTable();
    for (const QJsonValue &entry : table) {
        const QJsonObject record = entry.toObject();
        if (record.value(QStringLiteral("id")).toVariant().toString() == settings->calibration_id) {
            scaleValue = numberOr1(record.value(QStringLiteral("scale_h")));
            zoomLensValue = numberOr1(record.value(QStringLiteral("zoomLens")));
            objectiveValue = numberOr1(record.value(QStringLiteral("objective")));
            haveCurrent = true;
        }
        if (!objective) {
            if (noObjectives)
                continue;
            return;
        }
        const QString recordZoomLens = record.value(QStringLiteral("zoomLensName")).toString();
        // With zoom lenses enabled, the record's lens name must equal the checked one. With them
        // disabled, only records named "default" match, so a record made through a lens is passed
        // over.
        const bool zoomLensMatches = settings->enable_zoomLens
            ? recordZoomLens == zoomLensText
            : recordZoomLens == QLatin1String("default");
        if (record.value(QStringLiteral("objectiveName")).toString() == objective->text()
            && zoomLensMatches) {
            scale = numberOr1(record.value(QStringLiteral("scale_h")));
            found = true;
            break;
        }
    }
    // Nothing to compute from: the stored scale, the label and the viewer stay as they are.
    if (!objective && !haveCurrent)
        return;
    if (!found && !haveCurrent) {
        // No record at all: no calibration, lengths in pixels.
        scale = 0.0;
    } else if (!found) {
        // A record made without an objective (magnification 0) cannot be
        // rescaled: its pixel size stands as measured.
        const double objectiveRatio = objectiveValue == 0.0 ? 1.0 : objectiveValue / currentObjective;
        // A higher magnification makes a pixel cover less. A current record of 0.5 made at 10x
        // with lens 1, used at 20x with lens 2, gives 10 / 20 = 0.5 as the ratio and 0.5 * 0.5 * 1
        // / 2 = 0.125. A magnification 0 now in use makes the result infinite or NaN, which the
        // next check catches.
        scale = objectiveRatio * scaleValue * zoomLensValue / currentZoomLens;
    }
    // A magnification 0, a scale_h <= 0 or NaN would put inf or NaN into
    // every length: such a result means no calibration (0, pixels).
    if (!std::isfinite(scale) || scale < 0.0 || scale > double(std::numeric_limits<float>::max())
        || (scale == 0.0 && haveCurrent)) {
        // The float limit is part of the test because the value is stored as a float below. A 0
        // counts as unusable only when there is a current record; without one it is the regular
        // result and passes with no warning.
        qWarning().noquote() << "calibration gives no usable scale" << scale
                             << "; lengths are in pixels";
        tellNoUsableScale();
        scale = 0.0;
    }
    // Stored before the label is refreshed, because showCurrentCalibration reads the scale from
    // the settings.
    settings->scale = float(scale);
    showCurrentCalibration();

    // There may be no viewer yet; the result is then only in the settings. A viewer gets both
    // names and both scales before the single redraw. Its annotation scale is the plain objective
    // magnification, not the length scale.
    if (PictureViewer *viewer = UIManager::instance()->GetCurrentViewer()) {
        viewer->setObjectiveName(settings->objective_name);
        viewer->setZoomLensName(settings->zoomLensName);
        viewer->setMeasureScale(settings->scale);
        viewer->setAnnotationScale(settings->objective);
        viewer->RefreshRender();
    }
}

void MeasurePanel::showCurrentCalibration()
{
    auto settings = SettingsManager::instance();
    QString name;
    for (const QJsonValue &entry : CalibrationManager::instance()->GetCalibrationTable()) {
        const QJsonObject record = entry.toObject();
        if (record.value(QStringLiteral("id")).toVariant().toString() == settings->calibration_id)
            name = record.value(QStringLiteral("name")).toString();
    }
    // A name alone is not enough: updateCalibration stores 0 for an unusable record, and the label
    // then has to say pixels although the record still has its name.
    const bool usable = std::isfinite(settings->scale) && settings->scale > 0.0f;
    m_currentCalibration->setText(usable && !name.isEmpty()
                                      ? QStringLiteral("\"%1\"").arg(name)
                                      : tr("none, lengths in pixels"));
    m_currentCalibration->setToolTip(m_currentCalibration->text());
}

// Ties the row to one entry. The first button with exactly this text is the only one left enabled
// and is clicked, which stores the choice and recomputes the scale. Without such a button the
// whole row is unchecked and greyed, and neither the settings nor the scale change. ResetObjective
// and ResetLensName enable the buttons again.
bool MeasurePanel::selectByName(QButtonGroup *group, const QString &name)
{
    const QList<QAbstractButton *> buttons = group->buttons();
    QAbstractButton *match = nullptr;
    for (QAbstractButton *button : buttons)
        if (!match && button->text() == name)
            match = button;
    if (match) {
        for (QAbstractButton *button : buttons)
            button->setEnabled(button == match);
        // Has to follow the enabling, as click() does nothing on a disabled button. On a button
        // that is already checked it still emits clicked, so the scale is recomputed in that case
        // too.
        match->click();
        return true;
    }
    // An exclusive group does not let its checked button be unchecked, so exclusivity is lifted
    // for the loop and restored afterwards.
    group->setExclusive(false);
    for (QAbstractButton *button : buttons) {
        button->setChecked(false);
        button->setEnabled(false);
    }
    group->setExclusive(true);
    return false;
}

bool MeasurePanel::onObjectiveChanged(QString name)
{
    // False means that the row has not been built yet or holds no such objective.
    if (!m_objectiveGroup)
        return false;
    return selectByName(m_objectiveGroup, name);
}

bool MeasurePanel::onLensNameChanged(QString name)
{
    qDebug() << "ORVIK::UI::MeasurePanel::onLensNameChanged:" << name;
    // Also false while zoom lenses are disabled, even if their buttons exist from an earlier load.
    if (!SettingsManager::instance()->enable_zoomLens || !m_zoomLensGroup)
        return false;
    return selectByName(m_zoomLensGroup, name);
}

void MeasurePanel::ResetObjective(const QString &name)
{
    if (!m_objectiveGroup)
        return;
    // Lifts the lock set by selectByName. All buttons are enabled before the click, because the
    // wanted one may be among the greyed ones. A name without a button leaves the check marks as
    // they are, and then no scale is computed.
    const QList<QAbstractButton *> buttons = m_objectiveGroup->buttons();
    for (QAbstractButton *button : buttons)
        button->setEnabled(true);
    for (QAbstractButton *button : buttons)
        if (button->text() == name)
            button->click();
}

void MeasurePanel::ResetLensName(const QString &name)
{
    if (!SettingsManager::instance()->enable_zoomLens || !m_zoomLensGroup)
        return;
    // The same steps for the lens row: enable all, then click the named lens so that
    // onChangeObjective stores it.
    const QList<QAbstractButton *> buttons = m_zoomLensGroup->buttons();
    for (QAbstractButton *button : buttons)
        button->setEnabled(true);
    for (QAbstractButton *button : buttons)
        if (button->text() == name)
            button->click();
}

void MeasurePanel::OnGetMagnification(QString magnification)
{
    if (!m_objectiveGroup)
        return;
    // The argument is compared with the button texts, which are objective names, so a bare number
    // matches only an objective named like that. A greyed button stays unselected, since its
    // click() has no effect.
    const QList<QAbstractButton *> buttons = m_objectiveGroup->buttons();
    for (QAbstractButton *button : buttons)
        if (button->text() == magnification)
            button->click();
}

void MeasurePanel::onObjectiveChanged1(QString) {}

// ----------------------------------------------------------------- tools

void MeasurePanel::selectTool(int type)
{
    // UIManager gets the tool first, then the observer if one is set. Tool changes made by code
    // are reported as well, including the return to 0, the select tool.
    UIManager::instance()->SetAnnotationTool(type);
    if (toolObserver())
        toolObserver()(type);
}

// Common path of the tool handlers. The button has already toggled when clicked arrives, so
// checked is its new state: true arms the tool, false means the active tool was clicked again, and
// the panel falls back to the select arrow.
void MeasurePanel::chooseTool(const char *name, int type, bool checked)
{
    QToolButton *button = toolButton(name);
    QToolButton *select = toolButton("select_arrow");
    if (checked) {
        selectTool(type);
        // setChecked emits toggled but not clicked, so the old button's handler does not run and
        // cannot switch back to the select tool.
        if (m_currentToolButton && m_currentToolButton != button)
            m_currentToolButton->setChecked(false);
        m_currentToolButton = button;
        m_currentToolType = type;
    } else {
        // m_currentToolType keeps its old value here. That has no effect, because it is read only
        // while a button other than the arrow is current.
        m_currentToolButton = select;
        select->setChecked(true);
        selectTool(0);
    }
}

void MeasurePanel::onClickSelectButton(bool checked)
{
    if (!checked)
        return;
    QToolButton *select = toolButton("select_arrow");
    selectTool(0);
    if (m_currentToolButton && m_currentToolButton != select)
        m_currentToolButton->setChecked(false);
    m_currentToolButton = select;
    m_currentToolType = 0;
}

// Returns to the select tool from code. No click has toggled the arrow here, so it is checked by
// hand at the end.
void MeasurePanel::setShapeDrag()
{
    QToolButton *select = toolButton("select_arrow");
    selectTool(0);
    if (m_currentToolButton && m_currentToolButton != select)
        m_currentToolButton->setChecked(false);
    m_currentToolButton = select;
    select->setChecked(true);
}

// Passes through the select tool and re-arms the tool in use: with the circle button current,
// UIManager receives 0 and then 5. If the arrow or no button is current, the panel stays on select
// and the arrow is checked.
void MeasurePanel::onSetShapeType2Select()
{
    QToolButton *select = toolButton("select_arrow");
    selectTool(0);
    if (m_currentToolButton && m_currentToolButton != select) {
        selectTool(m_currentToolType);
        return;
    }
    m_currentToolButton = select;
    select->setChecked(true);
}

void MeasurePanel::onClickLineButton(bool checked)
{
    chooseTool("line_button", 3, checked);
    // The Shift hint appears when the tool is armed; releasing it sends an empty text instead.
    UIManager::instance()->DisplayMeasureInfo(checked ? tr("Press Shift Key to lock the direction.")
                                                      : QString());
}

void MeasurePanel::onClickAutoLineButton(bool checked)
{
    chooseTool("auto_line_button", 4, checked);
    UIManager::instance()->DisplayMeasureInfo(checked ? tr("Press Shift Key to lock the direction.")
                                                      : QString());
}

// Each of these handlers passes its own button name and tool number, and both have to agree with
// its row in kTools, as 9 does for rectangle_button. chooseTool looks the button up by that name
// and uses it without a null check.
void MeasurePanel::onClickRectangleButton(bool c) { chooseTool("rectangle_button", 9, c); }
void MeasurePanel::onClickParallelGroupLineButton(bool c) { chooseTool("parallel_group_line_button", 8, c); }
void MeasurePanel::onClickParallelLineButton(bool c) { chooseTool("parallel_line_button", 7, c); }
void MeasurePanel::onClickThreePointCircle(bool c) { chooseTool("three_point_circle", 6, c); }
void MeasurePanel::onClickAngleButton(bool c) { chooseTool("angle_button", 11, c); }
void MeasurePanel::onClickCircleButton(bool c) { chooseTool("circle_button", 5, c); }
void MeasurePanel::onClickEllipseButton(bool c) { chooseTool("ellipse_button", 16, c); }
void MeasurePanel::onClickBrokenLineButton(bool c) { chooseTool("broken_line_button", 18, c); }
void MeasurePanel::onClickFreeLineButton(bool c) { chooseTool("free_line_button", 19, c); }
void MeasurePanel::onClickNoPolygonButton(bool c) { chooseTool("no_polygon_button", 17, c); }
void MeasurePanel::onClickBezierButton(bool c) { chooseTool("bezier_button", 12, c); }
void MeasurePanel::onClickPolygonButton(bool c) { chooseTool("polygon_button", 10, c); }
void MeasurePanel::onClickPenButton(bool c) { chooseTool("pen_button", 20, c); }
void MeasurePanel::onClickPicture(bool c) { chooseTool("picture_button", 15, c); }
void MeasurePanel::onClickFlagButton(bool c) { chooseTool("flag_button", 14, c); }
void MeasurePanel::onClickTextButton(bool c) { chooseTool("text_button", 13, c); }
void MeasurePanel::on_centerDistance_button_clicked(bool c) { chooseTool("centerDistance_button", 30, c); }
void MeasurePanel::on_concentriccircle_button_clicked(bool c) { chooseTool("concentriccircle_button", 32, c); }
void MeasurePanel::on_three_point_concentric_circle_clicked(bool c)
{
    chooseTool("three_point_concentric_circle", 33, c);
}
void MeasurePanel::on_three_cd_button_clicked(bool c) { chooseTool("three_cd_button", 31, c); }
void MeasurePanel::on_arrow_text_button_clicked(bool c) { chooseTool("arrow_text_button", 39, c); }
void MeasurePanel::on_delete_button_clicked(bool c) { chooseTool("delete_button", 40, c); }

// ----------------------------------------------------------- calibration

void MeasurePanel::onClickCalibration(bool checked)
{
    auto manager = UIManager::instance();
    PictureViewer *live = manager->GetCameraViewer();
    if (live && manager->GetCurrentViewer() == live && !live->isEnabled()) {
        // The click has already checked the button, so it is set back before the warning opens.
        // The blocker keeps toggled from being emitted for this correction.
        const QSignalBlocker blocker(m_calibrationButton);
        m_calibrationButton->setChecked(false);
        ExMessageBox::warningEx(nullptr, tr("Warning"), tr("Please Open Camera"), QMessageBox::Ok);
        return;
    }
    // The mode is set before the first calibration is added. The Add button, hidden by the
    // constructor, is visible only while the mode is on.
    manager->SetCalibrationMode(checked);
    if (checked) {
        manager->AddCalibration();
        m_addCalibrationButton->show();
    } else {
        m_addCalibrationButton->hide();
    }
}

void MeasurePanel::onClickShowCalbrationButton(bool)
{
    UIManager::instance()->AddCalibration();
}

void MeasurePanel::onClickCalbrationTable()
{
    if (!tableFactory())
        return;
    // The panel owns the dialog it receives and destroys it on return, so the factory must create
    // a new one for each call and must not keep it. A null result is accepted and opens nothing.
    std::unique_ptr<QDialog> dialog(tableFactory()());
    if (!dialog)
        return;
    dialog->setModal(true);
    DialogSeam::exec(dialog.get());
}

} // namespace UI
} // namespace ORVIK
