/*
 * Builds the main window in setupUi, from the actions, central tabs, bars and docks to the menus,
 * then sets the texts through retranslateUi and wires the show/hide actions to the parts they
 * control. What is created belongs, directly or through other parents, to the window passed in;
 * the class keeps plain pointers and deletes nothing. setupUi has to run first, because
 * retranslateUi dereferences the pointers unchecked. After that retranslateUi can be repeated,
 * since it replaces texts and shortcuts and creates no widgets. For the tool bar and the docks,
 * visibility travels both ways: from action to widget by triggered, back by visibilityChanged.
 */
#pragma once

#include "component/ctabwidget.h"
#include "component/customtoolbar.h"
#include "component/exmenubar.h"
#include "component/extoolbar.h"
#include "component/qipdockwidget.h"

#include <QAction>
#include <QCoreApplication>
#include <QIcon>
#include <QLocale>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWidget>

// The form of the main window: menus, actions, the viewer tab widget, the
// tool bar, the status bar and the two docks. Texts in the "MainWindow"
// context.
class Ui_MainWindow
{
public:
    // The pointers are null until setupUi has run. The actions are children of the main window, so
    // they die with it and must not be used afterwards.
    QAction *actionOpen = nullptr;
    QAction *actionMedia_Player = nullptr;
    QAction *actionSave = nullptr;
    QAction *actionSave_As = nullptr;
    QAction *action_exit = nullptr;
    QAction *actionUndo = nullptr;
    QAction *actionRedo = nullptr;
    QAction *actionRestore = nullptr;
    QAction *actionToolbar = nullptr;
    QAction *actionAdjustPanel = nullptr;
    QAction *actionGallery = nullptr;
    QAction *actionStausBar = nullptr;
    QAction *actionDefault_Layout = nullptr;
    QAction *actionSimple_Layout = nullptr;
    QAction *actionMeasure_Mode_Layout = nullptr;
    QAction *actionSave_Layout = nullptr;
    QAction *actionLoad_Layout = nullptr;
    QAction *actionNight = nullptr;
    QAction *actionDay = nullptr;
    QAction *actionExport_Export_measurement_results = nullptr;
    QAction *actionExport_report = nullptr;
    QAction *actionImport = nullptr;
    QAction *actionExport = nullptr;
    QAction *action_English = nullptr;
    QAction *action_Chinese = nullptr;
    QAction *action_settings = nullptr;
    QAction *actionSee_the_help = nullptr;
    QAction *action_about = nullptr;
    QAction *actionFullScreen = nullptr;
    QAction *actionBroadcast = nullptr;
    QAction *action_full_screen = nullptr;
    QAction *actionLayerBar = nullptr;
    QAction *action_about11 = nullptr;
    QAction *actionAbout = nullptr;
    QAction *actionTile_Images = nullptr;
    QAction *actionImage_Process = nullptr;
    QAction *actionTile = nullptr;
    QAction *actionStack = nullptr;
    QAction *actionTab = nullptr;
    QAction *actiontest = nullptr;

    // centralWidget is a carrier for central_tab: its layout has no margins and no spacing, so the
    // tabs fill the whole centre of the window.
    QWidget *centralWidget = nullptr;
    QVBoxLayout *verticalLayout_2 = nullptr;
    CTabWidget *central_tab = nullptr;
    ORVIK::GLOBAL::ExMenuBar *menuBar = nullptr;
    QMenu *system_menu = nullptr;
    QMenu *edit_menu = nullptr;
    QMenu *view_menu = nullptr;
    QMenu *menuImage = nullptr;
    QMenu *tools_menu = nullptr;
    // The two layout menus are nested: menuLayout_3 hangs inside menuLayout_2, which hangs inside
    // tools_menu.
    QMenu *menuLayout_2 = nullptr;
    QMenu *menuLayout_3 = nullptr;
    QMenu *menuStyles = nullptr;
    QMenu *menuCalibration_information = nullptr;
    QMenu *menuLanguage = nullptr;
    QMenu *help_menu = nullptr;
    ORVIK::GLOBAL::ExToolBar *mainToolBar = nullptr;
    QStatusBar *statusBar = nullptr;
    // A dock holds one widget, so each dock here gets a contents widget with a layout. Further
    // panels go into that layout (or into left_tab); calling setWidget on the dock again would
    // replace the contents.
    QIPDockWidget *left_docker = nullptr;
    QWidget *left_docker_contents = nullptr;
    QVBoxLayout *verticalLayout = nullptr;
    QTabWidget *left_tab = nullptr;
    QIPDockWidget *bottom_doker = nullptr;
    QWidget *bottom_docker_contents = nullptr;
    QHBoxLayout *horizontalLayout = nullptr;

    // Meant to run once per window; a second run would create everything again and overwrite the
    // pointers. The steps depend on each other: actions exist before the menus list them, and
    // everything that carries a text exists before retranslateUi.
    void setupUi(QMainWindow *MainWindow)
    {
        // A name the caller has already given is kept; style sheet selectors and object lookups
        // may depend on it.
        if (MainWindow->objectName().isEmpty())
            MainWindow->setObjectName(QStringLiteral("MainWindow"));
        // A starting size. The minimum of 0 x 0 sets no explicit limit, so the lower bound comes
        // from the layout's own minimum.
        MainWindow->resize(692, 638);
        MainWindow->setMinimumSize(QSize(0, 0));
        // The font is given twice. A style sheet font takes precedence over setFont and reaches
        // the child widgets too, so a change of font has to be made in both lines.
        MainWindow->setFont(QFont(QStringLiteral("微软雅黑"), 12));
        MainWindow->setStyleSheet(QStringLiteral("font: 12pt \"微软雅黑\";"));
        // Children without a locale of their own inherit this one, so they format numbers and
        // dates in the US manner whatever the system is set to. It does not choose the language of
        // the texts; that depends on the installed translators.
        MainWindow->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        // This lets drag events reach the window; a drop still needs a drag-enter handler that
        // accepts it.
        MainWindow->setAcceptDrops(true);

        // Creates an action owned by the window. The object name equals the member name
        // throughout, which keeps findChild lookups predictable. QLatin1String limits these names
        // to Latin-1 characters.
        auto action = [MainWindow](const char *name) {
            auto *a = new QAction(MainWindow);
            a->setObjectName(QLatin1String(name));
            return a;
        };
        actionOpen = action("actionOpen");
        actionMedia_Player = action("actionMedia_Player");
        actionSave = action("actionSave");
        // Save and Save As start greyed out, and nothing in this form enables them: the window's
        // code has to do so once there is something to save.
        actionSave->setEnabled(false);
        actionSave_As = action("actionSave_As");
        actionSave_As->setEnabled(false);
        action_exit = action("action_exit");
        actionUndo = action("actionUndo");
        actionRedo = action("actionRedo");
        actionRestore = action("actionRestore");
        actionToolbar = action("actionToolbar");
        // The checkable view actions mirror whether their part is shown. The initial check is set
        // by hand to match a part that starts visible; it moves nothing, because the connections
        // are made at the end of setupUi.
        actionToolbar->setCheckable(true);
        actionToolbar->setChecked(true);
        actionAdjustPanel = action("actionAdjustPanel");
        actionAdjustPanel->setCheckable(true);
        actionAdjustPanel->setChecked(true);
        actionGallery = action("actionGallery");
        // Starts unchecked although the bottom dock is added without being hidden. When the dock
        // is shown, its visibilityChanged signal sets the check.
        actionGallery->setCheckable(true);
        actionStausBar = action("actionStausBar");
        actionStausBar->setCheckable(true);
        actionStausBar->setChecked(true);
        actionDefault_Layout = action("actionDefault_Layout");
        actionSimple_Layout = action("actionSimple_Layout");
        actionMeasure_Mode_Layout = action("actionMeasure_Mode_Layout");
        actionSave_Layout = action("actionSave_Layout");
        actionLoad_Layout = action("actionLoad_Layout");
        actionNight = action("actionNight");
        actionDay = action("actionDay");
        actionExport_Export_measurement_results = action("actionExport_Export_measurement_results");
        actionExport_report = action("actionExport_report");
        actionImport = action("actionImport");
        actionExport = action("actionExport");
        action_English = action("action_English");
        action_Chinese = action("action_Chinese");
        action_settings = action("action_settings");
        QIcon settingsIcon;
        const QString icons = QStringLiteral(":/new/icon_files/resource/hi_dpi/toolbar_icon/");
        // One picture per mode and state. Normal shows settings_normal while off and settings_over
        // while on; Disabled shows settings_over in both states, and Active, the mode used under
        // the pointer, shows settings_press in both. The empty QSize leaves the size to the
        // picture itself.
        settingsIcon.addFile(icons + QStringLiteral("settings_normal.png"), QSize(), QIcon::Normal,
                             QIcon::Off);
        settingsIcon.addFile(icons + QStringLiteral("settings_over.png"), QSize(), QIcon::Normal,
                             QIcon::On);
        settingsIcon.addFile(icons + QStringLiteral("settings_over.png"), QSize(), QIcon::Disabled,
                             QIcon::Off);
        settingsIcon.addFile(icons + QStringLiteral("settings_over.png"), QSize(), QIcon::Disabled,
                             QIcon::On);
        settingsIcon.addFile(icons + QStringLiteral("settings_press.png"), QSize(), QIcon::Active,
                             QIcon::Off);
        settingsIcon.addFile(icons + QStringLiteral("settings_press.png"), QSize(), QIcon::Active,
                             QIcon::On);
        // Assigned after the last addFile: QIcon is implicitly shared, so pictures added to the
        // local icon later would not reach the action.
        action_settings->setIcon(settingsIcon);
        actionSee_the_help = action("actionSee_the_help");
        action_about = action("action_about");
        actionFullScreen = action("actionFullScreen");
        actionFullScreen->setCheckable(true);
        actionBroadcast = action("actionBroadcast");
        actionBroadcast->setCheckable(true);
        // Starts disabled, and a disabled action cannot be toggled by the user until other code
        // enables it.
        actionBroadcast->setEnabled(false);
        action_full_screen = action("action_full_screen");
        action_full_screen->setCheckable(true);
        actionLayerBar = action("actionLayerBar");
        actionLayerBar->setCheckable(true);
        actionLayerBar->setChecked(true);
        action_about11 = action("action_about11");
        actionAbout = action("actionAbout");
        actionTile_Images = action("actionTile_Images");
        actionImage_Process = action("actionImage_Process");
        actionTile = action("actionTile");
        actionStack = action("actionStack");
        actionTab = action("actionTab");
        actiontest = action("actiontest");

        centralWidget = new QWidget(MainWindow);
        centralWidget->setObjectName(QStringLiteral("centralWidget"));
        // Replaces the window's 12pt font for the whole central area. central_tab sets its own
        // sheet below, so the tabs are back at 12pt while other children of centralWidget stay at
        // 10pt.
        centralWidget->setStyleSheet(QStringLiteral("font: 10pt \"黑体\";"));
        verticalLayout_2 = new QVBoxLayout(centralWidget);
        verticalLayout_2->setSpacing(0);
        verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
        verticalLayout_2->setContentsMargins(0, 0, 0, 0);
        central_tab = new CTabWidget(centralWidget);
        central_tab->setObjectName(QStringLiteral("central_tab"));
        central_tab->setEnabled(true);
        central_tab->setSizePolicy(QSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred));
        central_tab->setFont(QFont(QStringLiteral("黑体"), 12));
        central_tab->setStyleSheet(QStringLiteral("font: 12pt \"黑体\";"));
        central_tab->setTabPosition(QTabWidget::North);
        // With more tabs than fit, the bar scrolls instead of widening the window.
        central_tab->setUsesScrollButtons(true);
        central_tab->setDocumentMode(false);
        // In QTabWidget a close button just emits tabCloseRequested; the page stays until a
        // handler removes it.
        central_tab->setTabsClosable(true);
        // The tab bar stays visible even with one tab or none, so the area below does not jump
        // when the second tab opens.
        central_tab->setTabBarAutoHide(false);
        verticalLayout_2->addWidget(central_tab);
        // The window takes ownership of the central widget and would delete one set earlier.
        MainWindow->setCentralWidget(centralWidget);

        menuBar = new ORVIK::GLOBAL::ExMenuBar(MainWindow);
        menuBar->setObjectName(QStringLiteral("menuBar"));
        menuBar->setGeometry(QRect(0, 0, 692, 32));
        // The minimum height of 32 is what lasts: the window's layout places the menu bar and
        // overrides the geometry given above.
        menuBar->setMinimumSize(QSize(0, 32));
        QFont barFont(QStringLiteral("微软雅黑"), 12);
        barFont.setKerning(true);
        menuBar->setFont(barFont);
        // Creates a menu owned by the given widget. Ownership does not make it appear there; that
        // happens further down, where its menuAction is added to the bar or to the parent menu.
        auto menu = [](QWidget *parent, const char *name) {
            auto *m = new QMenu(parent);
            m->setObjectName(QLatin1String(name));
            return m;
        };
        system_menu = menu(menuBar, "system_menu");
        edit_menu = menu(menuBar, "edit_menu");
        edit_menu->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        view_menu = menu(menuBar, "view_menu");
        menuImage = menu(menuBar, "menuImage");
        // The title is greyed out and the menu cannot be opened until other code enables it.
        menuImage->setEnabled(false);
        tools_menu = menu(menuBar, "tools_menu");
        menuLayout_2 = menu(tools_menu, "menuLayout_2");
        menuLayout_3 = menu(menuLayout_2, "menuLayout_3");
        menuStyles = menu(tools_menu, "menuStyles");
        menuCalibration_information = menu(tools_menu, "menuCalibration_information");
        menuLanguage = menu(tools_menu, "menuLanguage");
        help_menu = menu(menuBar, "help_menu");
        MainWindow->setMenuBar(menuBar);

        mainToolBar = new ORVIK::GLOBAL::ExToolBar(MainWindow);
        // QMainWindow::saveState identifies tool bars and docks by object name. Renaming this bar
        // or either dock makes restoreState lose its place in layouts saved before.
        mainToolBar->setObjectName(QStringLiteral("mainToolBar"));
        // Fixed vertically, so the bar keeps its hinted height instead of taking space from the
        // centre; Preferred lets the width follow the window.
        QSizePolicy toolPolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        toolPolicy.setHorizontalStretch(8);
        mainToolBar->setSizePolicy(toolPolicy);
        mainToolBar->setIconSize(QSize(32, 32));
        MainWindow->addToolBar(Qt::TopToolBarArea, mainToolBar);

        statusBar = new QStatusBar(MainWindow);
        statusBar->setObjectName(QStringLiteral("statusBar"));
        MainWindow->setStatusBar(statusBar);

        left_docker = new QIPDockWidget(MainWindow);
        left_docker->setObjectName(QStringLiteral("left_docker"));
        // 230 x 159 is the smallest size the user can drag this dock to.
        left_docker->setMinimumSize(QSize(230, 159));
        // Restricts docking to the two sides. bottom_doker gets no such restriction here.
        left_docker->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
        // Created without a parent; setWidget below hands it to the dock, which then owns it. The
        // layout is in place before that, so the dock sees the real size hints.
        left_docker_contents = new QWidget;
        left_docker_contents->setObjectName(QStringLiteral("left_docker_contents"));
        verticalLayout = new QVBoxLayout(left_docker_contents);
        verticalLayout->setSpacing(6);
        verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
        verticalLayout->setContentsMargins(0, 0, 0, 0);
        left_tab = new QTabWidget(left_docker_contents);
        left_tab->setObjectName(QStringLiteral("left_tab"));
        left_tab->setSizePolicy(QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding));
        // The small explicit minimum lets the tab widget shrink below its hinted width, so the
        // dock's own minimum is the one that counts.
        left_tab->setMinimumSize(QSize(1, 0));
        left_tab->setAutoFillBackground(false);
        left_tab->setTabPosition(QTabWidget::South);
        left_tab->setTabsClosable(false);
        verticalLayout->addWidget(left_tab);
        left_docker->setWidget(left_docker_contents);
        MainWindow->addDockWidget(Qt::LeftDockWidgetArea, left_docker);

        bottom_doker = new QIPDockWidget(MainWindow);
        bottom_doker->setObjectName(QStringLiteral("bottom_doker"));
        // As with the window, the sheet decides the font and passes it on to the contents; both
        // lines have to agree.
        bottom_doker->setFont(QFont(QStringLiteral("黑体"), 10));
        bottom_doker->setStyleSheet(QStringLiteral("font: 10pt \"黑体\";"));
        bottom_docker_contents = new QWidget;
        bottom_docker_contents->setObjectName(QStringLiteral("bottom_docker_contents"));
        bottom_docker_contents->setStyleSheet(QString());
        horizontalLayout = new QHBoxLayout(bottom_docker_contents);
        horizontalLayout->setSpacing(0);
        horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
        horizontalLayout->setContentsMargins(0, 0, 0, 0);
        bottom_doker->setWidget(bottom_docker_contents);
        MainWindow->addDockWidget(Qt::BottomDockWidgetArea, bottom_doker);

        // The order of these calls is the order on screen, from left to right in the bar and from
        // top to bottom in each menu. The creation order above has no influence on it.
        menuBar->addAction(system_menu->menuAction());
        menuBar->addAction(edit_menu->menuAction());
        menuBar->addAction(view_menu->menuAction());
        menuBar->addAction(menuImage->menuAction());
        menuBar->addAction(tools_menu->menuAction());
        menuBar->addAction(help_menu->menuAction());
        system_menu->addAction(actionOpen);
        system_menu->addAction(actionMedia_Player);
        system_menu->addAction(actionSave);
        system_menu->addAction(actionSave_As);
        system_menu->addAction(action_exit);
        edit_menu->addAction(actionUndo);
        edit_menu->addAction(actionRedo);
        edit_menu->addAction(actionRestore);
        view_menu->addAction(actionToolbar);
        view_menu->addAction(actionAdjustPanel);
        view_menu->addAction(actionGallery);
        view_menu->addAction(actionStausBar);
        tools_menu->addAction(menuLayout_2->menuAction());
        tools_menu->addAction(menuStyles->menuAction());
        tools_menu->addAction(actionExport_Export_measurement_results);
        tools_menu->addAction(actionExport_report);
        tools_menu->addAction(menuCalibration_information->menuAction());
        tools_menu->addAction(menuLanguage->menuAction());
        tools_menu->addAction(action_settings);
        // Traced through the titles, Default Layout is reached by Tools > Layout > Layout, because
        // both nested menus carry the same title. The save and load entries sit one level higher,
        // beside the inner menu.
        menuLayout_2->addAction(menuLayout_3->menuAction());
        menuLayout_2->addAction(actionSave_Layout);
        menuLayout_2->addAction(actionLoad_Layout);
        menuLayout_3->addAction(actionDefault_Layout);
        menuLayout_3->addAction(actionSimple_Layout);
        menuLayout_3->addAction(actionMeasure_Mode_Layout);
        menuStyles->addAction(actionNight);
        menuStyles->addAction(actionDay);
        menuCalibration_information->addAction(actionImport);
        menuCalibration_information->addAction(actionExport);
        menuLanguage->addAction(action_English);
        menuLanguage->addAction(action_Chinese);
        help_menu->addAction(actionSee_the_help);
        help_menu->addAction(action_about);

        // Comes after the last widget and action is created, since it touches nearly all of them.
        retranslateUi(MainWindow);

        // triggered passes the action's new check state, so a click that unchecks the action calls
        // setVisible(false). It fires on activation and not on setChecked, which is what keeps the
        // connections back to the actions from looping.
        QObject::connect(actionToolbar, &QAction::triggered, mainToolBar, &QWidget::setVisible);
        QObject::connect(actionAdjustPanel, &QAction::triggered, left_docker, &QWidget::setVisible);
        QObject::connect(actionGallery, &QAction::triggered, bottom_doker, &QWidget::setVisible);
        // QStatusBar has no visibilityChanged signal, so there is no connection back: code that
        // hides the bar directly has to set this action's check as well.
        QObject::connect(actionStausBar, &QAction::triggered, statusBar, &QWidget::setVisible);
        // Goes through close(), so the window's closeEvent is asked and may refuse.
        QObject::connect(action_exit, &QAction::triggered, MainWindow, &QWidget::close);
        // Keeps the check right when the dock is closed by its own button:
        // visibilityChanged(false) unchecks the action, and since setChecked does not emit
        // triggered, nothing comes back to the dock. The signal also reports false when the dock
        // is tabbed behind another one, so the check goes off there too.
        QObject::connect(left_docker, &QDockWidget::visibilityChanged, actionAdjustPanel,
                         &QAction::setChecked);
        QObject::connect(mainToolBar, &QToolBar::visibilityChanged, actionToolbar,
                         &QAction::setChecked);
        QObject::connect(bottom_doker, &QDockWidget::visibilityChanged, actionGallery,
                         &QAction::setChecked);

        // left_tab has no pages yet; -1 is the index that stands for no current page.
        left_tab->setCurrentIndex(-1);
    }

    // Call it again after a translator has been installed or removed, for instance on a
    // LanguageChange event. It needs a finished setupUi.
    void retranslateUi(QMainWindow *MainWindow)
    {
        // The source text together with the context is the lookup key: a changed string loses its
        // translation until the translation files follow. Without a translation the source text
        // itself is shown.
        auto tr = [](const char *text) { return QCoreApplication::translate("MainWindow", text); };
        // Set on every call, so a title given to the window in the meantime is replaced when the
        // language changes.
        MainWindow->setWindowTitle(tr("Microscope Image Analysis Software"));
        actionOpen->setText(tr("Open"));
        actionMedia_Player->setText(tr("Open Media File"));
        actionSave->setText(tr("Save"));
        // The key sequence passes through translation too, so a language can assign other keys.
        // The shortcut works because the action sits in a menu of the window, and it does nothing
        // while the action is disabled.
        actionSave->setShortcut(QKeySequence(tr("Ctrl+S")));
        actionSave_As->setText(tr("Save As"));
        action_exit->setText(tr("Exit"));
        action_exit->setShortcut(QKeySequence(tr("Alt+Q")));
        actionUndo->setText(tr("Undo"));
        actionUndo->setShortcut(QKeySequence(tr("Ctrl+Z")));
        actionRedo->setText(tr("Redo"));
        actionRedo->setShortcut(QKeySequence(tr("Ctrl+Shift+Z")));
        actionRestore->setText(tr("Restore"));
        actionToolbar->setText(tr("Toolbar"));
        actionAdjustPanel->setText(tr("Image Control"));
        actionGallery->setText(tr("Gallery"));
        actionStausBar->setText(tr("StausBar"));
        actionDefault_Layout->setText(tr("Default Layout"));
        actionSimple_Layout->setText(tr("Simple Layout"));
        actionMeasure_Mode_Layout->setText(tr("Measure Mode Layout"));
        actionSave_Layout->setText(tr("Save Layout"));
        actionLoad_Layout->setText(tr("Load Layout"));
        actionNight->setText(tr("Night"));
        actionDay->setText(tr("Day"));
        actionExport_Export_measurement_results->setText(tr("Export Measurement Results"));
        actionExport_report->setText(tr("Export report"));
        actionImport->setText(tr("Import"));
        actionExport->setText(tr("Export"));
        action_English->setText(tr("English"));
        // The source text itself is Chinese. translate reads it as UTF-8, so this file has to be
        // stored and compiled as UTF-8.
        action_Chinese->setText(tr("简体中文"));
        action_settings->setText(tr("Setttings"));
        // An explicit tool tip takes the place of the one QAction derives from its text, so the
        // two are translated separately.
        action_settings->setToolTip(tr("Settings"));
        action_settings->setShortcut(QKeySequence(tr("Ctrl+O")));
        actionSee_the_help->setText(tr("See the help"));
        action_about->setText(tr("About"));
        actionFullScreen->setText(tr("FullScreen"));
        actionBroadcast->setText(tr("Broadcast"));
        action_full_screen->setText(tr("FullScreen"));
        action_full_screen->setToolTip(tr("FullScreen"));
        // On macOS Qt maps Meta to the Control key and Ctrl to Command, which gives the system's
        // usual Control+Command+F; elsewhere Meta is the Windows key.
        action_full_screen->setShortcut(QKeySequence(tr("Meta+Ctrl+F")));
        actionLayerBar->setText(tr("LayerBar"));
        action_about11->setText(tr("About"));
        actionAbout->setText(tr("About"));
        actionTile_Images->setText(tr("Tile Images"));
        actionImage_Process->setText(tr("Image Process"));
        actionTile->setText(tr("Tile"));
        actionStack->setText(tr("Stack"));
        actionTab->setText(tr("Tab"));
        actiontest->setText(tr("test"));
        system_menu->setTitle(tr("File"));
        edit_menu->setTitle(tr("Edit"));
        view_menu->setTitle(tr("View"));
        menuImage->setTitle(tr("Image"));
        tools_menu->setTitle(tr("Tools"));
        menuLayout_2->setTitle(tr("Layout"));
        menuLayout_3->setTitle(tr("Layout"));
        menuStyles->setTitle(tr("Styles"));
        menuCalibration_information->setTitle(tr("Calibration information"));
        menuLanguage->setTitle(tr("Language"));
        help_menu->setTitle(tr("Help"));
        // These titles also name the bar and the docks in the main window's context menu for
        // showing and hiding them.
        mainToolBar->setWindowTitle(tr("Toolbar"));
        left_docker->setWindowTitle(tr("Image Control"));
        bottom_doker->setWindowTitle(tr("Gallery"));
    }
};
