// UIManager: status bar, viewer tab-bar menu and its commands, plug-in panel
// menus and the forwarders to the panels.

#include "uimanager.h"

#include "aboutdialog.h"

#include "cbatchsavedialog.h"
#include "csavedialog.h"

#include "cameratoolbar.h"
#include "cameraviewer.h"
#include "cbatchsavedialog.h"
#include "chistogramwidget.h"
#include "component/customtoolbar.h"
#include "component/dialogseam.h"
#include "component/qipdockwidget.h"
#include "csavedialog.h"
#include "galleryview.h"
#include "ibackend.h"
#include "imagelineprofile.h"
#include "kxdata.h"
#include "iui.h"
#include "measurepanel.h"
#include "overlayermanager.h"
#include "pictureviewer.h"
#include "pluginproxymanager.h"
#include "settingsmanager.h"
#include "shellproperties.h"
#include "systemsettingsdlg.h"

#include <QAction>
#include <QClipboard>
#include <QCursor>
#include <QDebug>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTime>
#include <QToolBar>
#include <QUrl>

namespace ORVIK {
namespace GLOBAL {

namespace {

// Keeps the status bar texts current, works out which tab menu entries apply to the tab under the
// mouse and carries those entries out, and passes view, overlay and style calls on to the widgets
// behind them. The menu's actions are made once and held in m_tabActions under the indices below.
// A right click runs PrepareTabMenu, which stores the tab in context_tab_index; the command
// handlers read that index when their action fires. CloseViewerTab then saves, unhooks and deletes
// a viewer. Tab 0 belongs to the camera, so index checks here start at 1 wherever a tab may be
// closed.
enum TabAction {
    kClose,
    kCloseOther,
    kFinishCount,
    kFileProperty,
    kCopyFilePath,
    kOpenFilePath,
    kFinishStitch,
    kCancelStitch,
    kFinishEDF,
    kCancelEDF,
    kTabActionCount
};

QTabBar *tabBarOf(QTabWidget *tabs)
{
    // The search stays with direct children, because a page may hold a tab widget of its own and a
    // recursive search could return that one's bar.
    return tabs ? tabs->findChild<QTabBar *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

} // namespace

void UIManager::CreateStatusLabels(QStatusBar *bar)
{
    // The six labels are made together, so the first one stands for the whole set: a second call
    // finds it and adds no second row.
    if (!bar || pixel_info_label)
        return;
    pixel_info_label = new QLabel;
    pixel_info_label->setText(QString());
    fps_label = new QLabel;
    fps_label->setObjectName(QStringLiteral("fps_label"));
    scale_label = new QLabel;
    measure_info_label = new QLabel;
    irx_status_label = new QLabel;
    capture_number_label = new QLabel;
    auto *layout = new QHBoxLayout;
    layout->addWidget(pixel_info_label);
    layout->addSpacing(50);
    layout->addWidget(fps_label);
    layout->addWidget(scale_label);
    layout->addWidget(measure_info_label);
    layout->addWidget(irx_status_label);
    layout->addWidget(capture_number_label);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("status_labels"));
    // Setting the layout makes the row the parent of the labels, which were created without one.
    // The status bar then takes over the row, so the labels live as long as it does.
    row->setLayout(layout);
    bar->addWidget(row, 0);
    // The style is set on the bar and so reaches the labels that other code puts there too.
    bar->setStyleSheet(QStringLiteral("QLabel{font:10pt;}"));
}

QList<QLabel *> UIManager::statusLabels() const
{
    // Before CreateStatusLabels has run the list is empty, so a caller never gets null entries.
    if (!pixel_info_label)
        return {};
    return {pixel_info_label, fps_label,        scale_label,
            measure_info_label, irx_status_label, capture_number_label};
}

void UIManager::setLabel(QLabel *label, const QString &text)
{
    // A null label is accepted, so the Display methods may be called before the status bar is
    // filled. The observer is told after the text is set and therefore reads the new text.
    if (!label)
        return;
    label->setText(text);
    if (observer().statusShown)
        observer().statusShown(label);
}

void UIManager::DisplayPixelInfo(int x, int y, int red, int green, int blue, int dab)
{
    // A dab of 0 means that there is no such value and drops the field. With x 12, y 7 and the
    // colour 5, 200, 30 the text is "(x:  12,y:   7) Red:005,Green:200,Blue:030"; the padding
    // keeps the width steady while the mouse moves.
    const QString text =
        dab != 0 ? QString::asprintf("(x:%4d,y:%4d) Red:%03d,Green:%03d,Blue:%03d,Dab:%03d", x, y,
                                     red, green, blue, dab)
                 : QString::asprintf("(x:%4d,y:%4d) Red:%03d,Green:%03d,Blue:%03d", x, y, red,
                                     green, blue);
    setLabel(pixel_info_label, text);
}

void UIManager::DisplayFps(QString fps)
{
    setLabel(fps_label, fps);
}

void UIManager::DisplayScale(float scale)
{
    // The scale comes in as a factor, so 0.5 is shown as 50.00%.
    setLabel(scale_label,
             tr("Scale:") + QString::number(double(scale) * 100.0, 'f', 2) + QStringLiteral("%"));
}

void UIManager::DisplayMeasureInfo(QString text)
{
    setLabel(measure_info_label, text);
}

void UIManager::DisplayIRXStatus(QString text)
{
    setLabel(irx_status_label, text);
}

void UIManager::DisplayDelayCaptureNumber(int num)
{
    // A negative number clears the label; 0 is still shown as a number.
    setLabel(capture_number_label,
             num < 0 ? QString() : tr("Capture Number:") + QString::number(num));
}

void UIManager::CreateToolBarMenu()
{
    // Needs the menu and the tab widget to exist already. Without them no actions are made, and
    // PrepareTabMenu later returns early.
    if (!tab_menu || !central_tab)
        return;
    QTabBar *bar = tabBarOf(central_tab);
    // Under this policy the bar emits customContextMenuRequested, which the connection further
    // down waits for.
    if (bar)
        bar->setContextMenuPolicy(Qt::CustomContextMenu);
    // The texts must stand in the order of TabAction, because the loop below uses one index for
    // both. A new entry needs its place in the enum and here.
    const QString texts[kTabActionCount] = {
        tr("Close"),          tr("Close Other"),    tr("Finish Count"),  tr("File Property"),
        tr("Copy File Path"), tr("Open File Path"), tr("Finish Stitch"), tr("Cancel Stitch"),
        tr("Finish EDF"),     tr("Cancel EDF")};
    for (int i = 0; i < kTabActionCount; ++i)
        m_tabActions[i] = new QAction(texts[i], parent);

    // The order of these calls is the order in the menu. Save and Save As are shared actions that
    // come from outside m_tabActions, so enabling or hiding them for a tab also shows wherever
    // else they are placed.
    tab_menu->addAction(m_tabActions[kClose]);
    tab_menu->addAction(m_tabActions[kCloseOther]);
    if (actionSave)
        tab_menu->addAction(actionSave);
    tab_menu->addAction(m_tabActions[kFinishCount]);
    if (actionSave_As)
        tab_menu->addAction(actionSave_As);
    tab_menu->addAction(m_tabActions[kFileProperty]);
    tab_menu->addAction(m_tabActions[kCopyFilePath]);
    tab_menu->addAction(m_tabActions[kOpenFilePath]);
    tab_menu->addAction(m_tabActions[kFinishStitch]);
    tab_menu->addAction(m_tabActions[kCancelStitch]);
    tab_menu->addAction(m_tabActions[kFinishEDF]);
    tab_menu->addAction(m_tabActions[kCancelEDF]);
    // The count, stitch and EDF entries stay hidden until PrepareTabMenu finds a tab they belong
    // to.
    hideTabMenuPluginEntries();

    if (bar) {
        connect(bar, &QWidget::customContextMenuRequested, this,
                [this](const QPoint &pos) { PrepareTabMenu(pos, true); });
    }
    // The index is read when the action fires, not when it is connected, so it is the tab of the
    // latest right click. Cancelling a stitch or an EDF run is the same as closing its tab.
    auto closeContextTab = [this] { onViewerTabClose(context_tab_index); };
    connect(m_tabActions[kClose], &QAction::triggered, this, closeContextTab);
    connect(m_tabActions[kCancelStitch], &QAction::triggered, this, closeContextTab);
    connect(m_tabActions[kCancelEDF], &QAction::triggered, this, closeContextTab);
    connect(m_tabActions[kCloseOther], &QAction::triggered, this, &UIManager::CloseOtherTabs);
    connect(m_tabActions[kOpenFilePath], &QAction::triggered, this, &UIManager::OpenFilePath);
    connect(m_tabActions[kFinishCount], &QAction::triggered, this, &UIManager::FinishCount);
    connect(m_tabActions[kFileProperty], &QAction::triggered, this, &UIManager::ShowFileProperty);
    connect(m_tabActions[kCopyFilePath], &QAction::triggered, this, &UIManager::CopyFilePath);
    connect(m_tabActions[kFinishStitch], &QAction::triggered, this, &UIManager::FinishPluginRun);
    connect(m_tabActions[kFinishEDF], &QAction::triggered, this, &UIManager::FinishPluginRun);
}

QAction *UIManager::tabMenuAction(const QString &text) const
{
    // Compares the translated text, so the caller has to pass the text as the menu was built with
    // it. Slots not filled yet are skipped.
    for (QAction *action : m_tabActions) {
        if (action && action->text() == text)
            return action;
    }
    return nullptr;
}

void UIManager::hideTabMenuPluginEntries()
{
    // Does no null check: both callers make sure first that the actions exist.
    for (int i : {kFinishCount, kFinishStitch, kCancelStitch, kFinishEDF, kCancelEDF})
        m_tabActions[i]->setVisible(false);
}

void UIManager::PrepareTabMenu(const QPoint &pos, bool run)
{
    QTabBar *bar = tabBarOf(central_tab);
    // CreateToolBarMenu fills all slots in one loop, so Close being there means that the others
    // are too.
    if (!bar || !m_tabActions[kClose])
        return;
    // A click beside the tabs gives -1, which is stored as well; the handlers then find no widget
    // and do nothing.
    context_tab_index = bar->tabAt(pos);
    if (context_tab_index < 0)
        return;
    central_tab->setCurrentIndex(context_tab_index);
    const QString text = central_tab->tabText(context_tab_index);
    QWidget *widget = central_tab->widget(context_tab_index);

    auto setFileEntries = [this](bool visible, bool enabled) {
        for (int i : {kFileProperty, kCopyFilePath, kOpenFilePath}) {
            m_tabActions[i]->setVisible(visible);
            m_tabActions[i]->setEnabled(enabled);
        }
    };
    // The actions keep their state between clicks. Without this reset, Finish Stitch from an
    // earlier tab would still show on an ordinary image.
    hideTabMenuPluginEntries();
    if (qobject_cast<UI::CameraViewer *>(widget)) {
        // The camera tab shows live frames rather than a file, so the file entries go and both
        // save actions are greyed.
        setFileEntries(false, true);
        if (actionSave)
            actionSave->setEnabled(false);
        if (actionSave_As)
            actionSave_As->setEnabled(false);
    } else {
        setFileEntries(true, true);
        // A count tab hides Save, so it has to be brought back for the other image tabs.
        if (actionSave)
            actionSave->setVisible(true);
        // Runs are recognised by their exact tab text. The titles must come from the same
        // translations, and a title with anything added, such as a trailing star, no longer
        // matches.
        const bool stitch = text == tr("Auto Stitch") || text == tr("Manual Stitch");
        const bool edf = text == tr("Realtime Extended Depth of Focus") || text == tr("Fluo EDF");
        if (stitch) {
            m_tabActions[kFinishStitch]->setVisible(true);
            m_tabActions[kCancelStitch]->setVisible(true);
        } else if (edf) {
            m_tabActions[kFinishEDF]->setVisible(true);
            m_tabActions[kCancelEDF]->setVisible(true);
        }
        // Runs and the Fluo view have no file yet: the file entries stay visible but are greyed,
        // which overrides the call made above.
        if (stitch || edf || text == tr("Fluo")) {
            if (actionSave)
                actionSave->setEnabled(false);
            if (actionSave_As)
                actionSave_As->setEnabled(false);
            setFileEntries(true, false);
        } else {
            auto *viewer = qobject_cast<UI::PictureViewer *>(widget);
            // The running count is known by this path alone. FinishCount replaces the path, and
            // from then on the tab is treated as an ordinary image that can be saved.
            const bool count = viewer && viewer->filePath() == QLatin1String("count_viewer");
            if (count) {
                m_tabActions[kFinishCount]->setVisible(true);
                if (actionSave) {
                    actionSave->setVisible(false);
                    actionSave->setEnabled(false);
                }
            } else if (actionSave) {
                actionSave->setEnabled(true);
            }
            if (actionSave_As)
                actionSave_As->setEnabled(true);
        }
    }
    // With run false only the entries and context_tab_index are set; exec would block until the
    // menu is closed.
    if (run)
        tab_menu->exec(QCursor::pos());
}

int UIManager::indexOfWidget(QWidget *widget) const
{
    // Gives -1 for a null widget, a missing tab widget or a widget that is not a tab. Callers that
    // close or save test for less than 1, which covers both "gone" and the camera tab.
    return central_tab && widget ? central_tab->indexOf(widget) : -1;
}

QString UIManager::batchSavePath(QWidget *widget) const
{
    auto *viewer = qobject_cast<UI::PictureViewer *>(widget);
    QDateTime time = QDateTime::currentDateTime();
    // The picture's own capture time names the file; the present time is the fallback when there
    // is no viewer, no data or no valid time.
    if (viewer && viewer->currentData() && viewer->currentData()->m_captureTime.isValid())
        time = viewer->currentData()->m_captureTime;
    return CBatchSaveDialog::instance()->makeFileName(time, true);
}

void UIManager::CloseOtherTabs()
{
    if (!central_tab)
        return;
    // Tabs are known by widget: closing one shifts the indices of the rest.
    QWidget *context = central_tab->widget(context_tab_index);
    // The star in the title marks unsaved changes. A widget that is no longer a tab has index -1
    // and an empty title, so it counts as unmodified.
    const auto isModified = [this](QWidget *widget) {
        return central_tab->tabText(indexOfWidget(widget)).contains(QLatin1Char('*'));
    };
    // Closing and prompting can delete pages while the list is walked. The guarded pointers become
    // null then, and the loop skips them.
    QList<QPointer<QWidget>> others;
    // Runs from the last tab down to 1 and leaves out the camera tab. With tabs 0 to 4 and a click
    // on 2, the list holds the widgets of 4, 3 and 1.
    for (int i = central_tab->count() - 1; i >= 1; --i) {
        QWidget *widget = central_tab->widget(i);
        if (widget != context)
            others.append(widget);
    }
    // These are plain pointers, usable only until the first tab is closed; they are not touched
    // after the single case below.
    QList<QWidget *> modified;
    for (const QPointer<QWidget> &widget : others) {
        if (isModified(widget))
            modified.append(widget);
    }
    // With one modified tab an answer for all would cover nothing more, so the tab takes the
    // normal way of closing. If it closes, its guarded pointer is null in the loop.
    if (modified.size() == 1)
        onViewerTabClose(indexOfWidget(modified.first()));

    bool yesToAll = false;
    bool noToAll = false;
    bool batch = false;
    for (const QPointer<QWidget> &widget : others) {
        const int index = indexOfWidget(widget);
        if (index < 1)
            continue;
        if (!isModified(widget)) {
            onViewerTabClose(index);
            continue;
        }
        // At most one of the three flags gets set, since a set flag keeps later tabs from reaching
        // the prompt. The result of the close is not looked at: a tab whose save fails stays open
        // and the loop goes on.
        if (yesToAll) {
            CloseViewerTab(index, true);
            continue;
        }
        if (noToAll) {
            CloseViewerTab(index, false);
            continue;
        }
        if (batch) {
            CloseViewerTab(index, true, batchSavePath(widget));
            continue;
        }
        // Runs once per tab, and again only when the batch dialog was not accepted, so that the
        // user can choose another answer.
        for (bool asking = true; asking;) {
            asking = false;
            int answer = 0;
            {
                // The inner block destroys the prompt before a save dialog can open.
                CSaveDialog prompt(nullptr);
                answer = prompt.exec();
            }
            // The prompt's event loop may have closed the tab.
            const int now = indexOfWidget(widget);
            if (now < 1)
                break;
            // 1 saves this tab and 2 drops its changes; 4 and 5 do the same and go on so for the
            // rest; 6 saves the rest under generated names. Other answers end the whole command,
            // and tabs closed up to then stay closed.
            switch (answer) {
            case 1:
                CloseViewerTab(now, true);
                break;
            case 2:
                CloseViewerTab(now, false);
                break;
            case 4:
                yesToAll = true;
                CloseViewerTab(now, true);
                break;
            case 5:
                noToAll = true;
                CloseViewerTab(now, false);
                break;
            case 6: {
                CBatchSaveDialog *dialog = CBatchSaveDialog::instance();
                if (!dialog || UI::DialogSeam::exec(dialog) != QDialog::Accepted) {
                    asking = true;
                    break;
                }
                // Called once per batch, before batchSavePath asks for the first name.
                dialog->sequenceStart();
                batch = true;
                // The batch dialog ran its own event loop, so the index found before it may be out
                // of date.
                if (indexOfWidget(widget) >= 1)
                    CloseViewerTab(indexOfWidget(widget), true, batchSavePath(widget));
                break;
            }
            default:
                return;
            }
        }
    }
}

bool UIManager::CloseViewerTab(int index, bool save, QString path)
{
    // Index 0 is refused, so the camera tab cannot be removed this way. The result is true only
    // when the tab is really gone.
    if (!central_tab || index < 1 || index >= central_tab->count())
        return false;
    QPointer<QWidget> widget = central_tab->widget(index);
    if (save) {
        // Saving comes before any teardown: a failed or cancelled save leaves the tab as it was.
        if (!SaveViewerTab(index, path) || !widget)
            return false;
        // A save dialog's event loop may have moved the tab.
        index = indexOfWidget(widget);
        if (index < 1)
            return false;
    }
    auto *viewer = qobject_cast<UI::PictureViewer *>(widget.data());
    // The back ends have to let go of the overlay manager before the viewer is deleted, or they
    // would go on working with that of a closed tab.
    if (viewer && viewer == current_viewer) {
        current_viewer = nullptr;
        for (INTERFACES::IBackEnd *backEnd : backEnds())
            backEnd->SetOverlayerManager(nullptr);
    }
    // Signals the viewer sends while it is being taken down must no longer reach the manager.
    if (viewer)
        disconnect(viewer, nullptr, this, nullptr);
    // removeTab only takes the page out and does not delete it, hence the explicit delete. The
    // order lets the tab widget settle on another page while this one still exists.
    central_tab->removeTab(index);
    delete widget.data();
    UpdateViewerActions(central_tab->currentWidget());
    return true;
}

void UIManager::ShowFileProperty()
{
    if (!central_tab)
        return;
    // A stored index of -1 gives a null widget, and the cast then gives null, so nothing is shown.
    if (auto *viewer = qobject_cast<UI::PictureViewer *>(central_tab->widget(context_tab_index)))
        PLATFORM::ShellProperties::show(parent, viewer->filePath());
}

void UIManager::CopyFilePath()
{
    if (!central_tab)
        return;
    auto *viewer = qobject_cast<UI::PictureViewer *>(central_tab->widget(context_tab_index));
    if (viewer && QGuiApplication::clipboard())
        QGuiApplication::clipboard()->setText(viewer->filePath());
}

void UIManager::FinishPluginRun()
{
    // Serves Finish Stitch and Finish EDF alike: the run's action is looked up by tab title, and
    // an unknown title finds none. setChecked emits toggled but not triggered, so what ends the
    // run has to listen to toggled.
    if (!central_tab || context_tab_index < 0 || context_tab_index >= central_tab->count())
        return;
    // Unchecking the run's action stops the run.
    if (QAction *action = plugin_action_map.value(central_tab->tabText(context_tab_index)))
        action->setChecked(false);
}

void UIManager::OpenFilePath()
{
    if (!central_tab)
        return;
    auto *viewer = qobject_cast<UI::PictureViewer *>(central_tab->widget(context_tab_index));
    if (!viewer)
        return;
    // Only the folder is opened: "/data/a/img.png" gives "/data/a".
    const QString folder = QFileInfo(viewer->filePath()).absolutePath();
    qDebug() << "viewer->Name()" << folder;
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void UIManager::FinishCount()
{
    if (!central_tab || context_tab_index < 0 || context_tab_index >= central_tab->count())
        return;
    auto settings = SettingsManager::instance();
    QString title = central_tab->tabText(context_tab_index);
    // The title gives the base name. "cell.01.png*" loses its star, then its last part, and the
    // rest is joined without dots to "cell01". A title without a dot, such as "Count", leaves
    // nothing and leads to the save dialog even with auto save on.
    if (title.contains(QLatin1Char('*')))
        title = title.left(title.indexOf(QLatin1Char('*')));
    QStringList parts = title.split(QLatin1Char('.'));
    parts.removeLast();
    const QString base = parts.join(QString());

    QString path;
    QString fileName;
    if (!base.isEmpty() && settings->auto_save) {
        QString folder = settings->gallery_path + QLatin1Char('/') + settings->gallery_sub_path;
        if (!folder.endsWith(QLatin1Char('/')))
            folder += QLatin1Char('/');
        // The time keeps repeated counts of one picture apart, as in "cell01_14_05_09.png".
        fileName = base + QTime::currentTime().toString(QStringLiteral("_hh_mm_ss"))
                   + QLatin1Char('.') + settings->image_file_format;
        path = folder + fileName;
    } else {
        // Goes in as the preselected filter and comes back as the one chosen, which is kept for
        // next time.
        QString filter = settings->default_ext_name;
        path = UI::DialogSeam::getSaveFileName(
            parent, tr("Save Image"), settings->dialogFolder(),
            tr("BMP File(*.bmp);;JPEG File(*.jpg);;PNG File(*.png);;TIFF File(*.tiff);;Images "
               "(*.bmp *.png *.jpg *.tiff)"),
            &filter);
        // Cancelling leaves the count running, as the viewer has not been touched yet.
        if (path.isEmpty()) {
            qDebug() << "url.isEmpty()";
            return;
        }
        fileName = QFileInfo(path).fileName();
        settings->default_ext_name = filter;
        const int slash = path.lastIndexOf(QLatin1Char('/'));
        if (slash > 0)
            settings->last_folder = path.left(slash);
    }

    // Read after the dialog, which ran an event loop, so the viewer may be gone by now.
    UI::PictureViewer *viewer = current_viewer.data();
    if (!viewer)
        return;
    viewer->setFilePath(QStringLiteral("finishCountImg"));
    // The finished count stays as a plain tab; the next count makes a new view.
    if (viewer == count_viewer)
        count_viewer = nullptr;
    emit Signal_isOpenCountView(false);

    const QImage image = settings->draw_overlay_on_picture ? viewer->RenderToPixmap().toImage()
                                                            : viewer->GetDisplayImage();
    // QImage picks the format from the file suffix and returns false for one it doesn't know or a
    // file it can't write. The tab then keeps its title.
    if (!image.save(path)) {
        UI::DialogSeam::messageBox(parent, QMessageBox::Warning, tr("Save Image"),
                                   tr("Failed to save ") + path);
        return;
    }
    const int index = indexOfWidget(viewer);
    if (index >= 0) {
        // Renaming a tab does not change the current index, so the tab widget sends no signal and
        // the update is called by hand.
        central_tab->setTabText(index, fileName);
        onCurrentChanged(index);
    }
    if (gallery_view)
        gallery_view->showFolder(settings->gallery_path + QLatin1Char('/')
                                 + settings->gallery_sub_path);
}

void UIManager::AddPanelMenus(const QMap<QString, QWidget *> &panels)
{
    if (!menuBar)
        return;
    auto *window = qobject_cast<QMainWindow *>(parent);
    for (auto it = panels.constBegin(); it != panels.constEnd(); ++it) {
        QWidget *widget = it.value();
        auto *menu = new QMenu(it.key(), menuBar);
        menuBar->addMenu(menu);
        moveLastMenuToIndex3();
        QAction *action = menu->addAction(it.key());
        action->setCheckable(true);
        auto *dock = new QIPDockWidget(parent);
        QIPDockWidget::setLayerWidget(dock, widget);
        // The dock is named after the widget, and after the map's key only if the widget is null.
        // A main window finds its docks by object name when it restores a layout, so these names
        // should stay unique and unchanged.
        const QString name = widget ? widget->objectName() : it.key();
        dock->setWindowTitle(name);
        dock->setObjectName(name + QStringLiteral("_core"));
        if (window)
            window->addDockWidget(Qt::DockWidgetArea(dock->dockArea()), dock);
        connect(dock, &QDockWidget::dockLocationChanged, this, &UIManager::onDockChanged);
        // Dock and action follow each other without looping: triggered comes from the user's
        // click, not from setChecked.
        connect(dock, &QDockWidget::visibilityChanged, action, &QAction::setChecked);
        connect(action, &QAction::triggered, dock, &QWidget::setVisible);
        action_docks.insert(action, dock);
        dock_list.append(dock);
    }
}

void UIManager::AddToolBarWidget(QWidget *widget)
{
    if (!widget || !mainToolBar)
        return;
    mainToolBar->addSeparator();
    mainToolBar->addWidget(widget);
}

QString UIManager::GetCameraTabText() const
{
    return central_tab && central_tab->count() > 0 ? central_tab->tabText(0) : QString();
}

void UIManager::LockViewer()
{
    // Locks the viewer that is current now, and UnlockViewer unlocks the one current then. The two
    // calls must fall on the same viewer to pair up.
    if (current_viewer)
        current_viewer->lockData();
}

void UIManager::UnlockViewer()
{
    if (current_viewer)
        current_viewer->unlockData();
}

void UIManager::SetShowCrossBar(bool show)
{
    // The setting is stored even without a viewer, and before the redraw that is to show it.
    SettingsManager::instance()->show_cross_bar = show;
    if (current_viewer)
        current_viewer->RefreshRender();
}

void UIManager::SetShowGridLine(bool show)
{
    SettingsManager::instance()->show_grid_line = show;
    if (current_viewer)
        current_viewer->RefreshRender();
}

void UIManager::Fit2Window(bool fit)
{
    qDebug() << "Fit2Window start";
    if (central_tab) {
        for (int i = 0; i < central_tab->count(); ++i) {
            if (auto *viewer = qobject_cast<UI::PictureViewer *>(central_tab->widget(i)))
                viewer->SetZoomModeTimesTwo(fit);
        }
    }
    // Viewers torn off into their own windows are no longer tabs and need a pass of their own.
    for (QWidget *widget : tornOffViewers()) {
        if (auto *viewer = qobject_cast<UI::PictureViewer *>(widget))
            viewer->SetZoomModeTimesTwo(fit);
    }
    SettingsManager::instance()->fit2window = false;
}

void UIManager::ResetShapeSelection()
{
    if (current_viewer)
        current_viewer->ResetShapeSelection();
}

void UIManager::UpdateOverlayLayer(QString layerId, int action)
{
    if (MEASURE::OverlayerManager *layers = current_viewer ? current_viewer->layerManager() : nullptr)
        layers->LayerCommand(layerId, action);
}

void UIManager::UpdateOverlayShape(QString shapeId, int checked)
{
    if (MEASURE::OverlayerManager *layers = current_viewer ? current_viewer->layerManager() : nullptr)
        layers->SetShapeVisible(shapeId, checked);
}

void UIManager::ShowSystemSettings()
{
    createSettingsDialogs();
    // Returns when the dialog closes. The prefix and the objectives are refreshed whether it was
    // accepted or not.
    UI::DialogSeam::exec(settings_dlg.get());
    settings_dlg->UpdateCustomPrefix();
    GetMeasurePanel()->initObjectives();
}

void UIManager::ImportCalibration()
{
    createSettingsDialogs();
    settings_dlg->onImportCalibration();
}

void UIManager::ShowAboutDialog()
{
    UI::AboutDialog dialog;
    UI::DialogSeam::exec(&dialog);
}

void UIManager::OnMeasurePropertyChanged(const GENERAL::MeasureProperty &property)
{
    if (UI::PictureViewer *viewer = GetCurrentViewer())
        viewer->applyMeasureStyle(property);
    if (camera_viewer)
        camera_viewer->setMagnificationVisible(SettingsManager::instance()->show_objective);
    on_send_Scale();
}

void UIManager::SetWindowsStyle(int style)
{
    // The entries are used without a null check, so ui_map must not hold null. The parts below are
    // optional and are tested one by one.
    for (INTERFACES::IUI *ui : ui_map)
        ui->SetWindowStyle(style);
    if (camera_toolbar)
        camera_toolbar->SetWindowsStyle(style);
    if (histogram_widget)
        histogram_widget->SetWindowsStyle(style);
    if (current_viewer)
        current_viewer->SetWindowsStyle(style);
    if (line_profile)
        line_profile->SetWindowsStyle(style);
    if (camera_viewer)
        camera_viewer->SetWindowStyle(style);
    applyCameraDockStyle(style);
    if (mainToolBar)
        CustomToolbar::instance()->SetWindowsStyle(style);
}

void UIManager::NotifyBroadcast(bool enable)
{
    if (camera_toolbar)
        camera_toolbar->NotifyBroadcast(enable);
}

void UIManager::HandleKey(QKeyEvent *event)
{
    // F8 captures, F10 toggles the recording, Return and Enter add the
    // current frame to a manual stitch (whether or not one runs).
    if (!event)
        return;
    const int key = event->key();
    // Return is the key of the main block, Enter that of the number pad. This needs no camera tool
    // bar, unlike F8 and F10.
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        emit PluginProxyManager::instance()->AddStitchImage();
    else if ((key == Qt::Key_F8 || key == Qt::Key_F10) && camera_toolbar)
        camera_toolbar->HandleKey(key);
}

void UIManager::CloseCameraViewer()
{
    // Runs before the viewer check, so the dock is stored even when there is no camera viewer.
    autoSaveCameraDock();
    if (!camera_viewer)
        return;
    // The handler is called directly with a null event: the viewer shuts down its live view but
    // stays in place as tab 0, so its closeEvent must accept null.
    camera_viewer->closeEvent(nullptr);
    if (central_tab && central_tab->indexOf(camera_viewer.data()) == 0)
        central_tab->setTabText(0, camera_viewer->filePath().isEmpty() ? camera_viewer->caption()
                                                                        : camera_viewer->filePath());
    if (actionBroadcast)
        actionBroadcast->setEnabled(false);
    camera_viewer->onImageVisChanged(true);
}

} // namespace GLOBAL
} // namespace ORVIK
