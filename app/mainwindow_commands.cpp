// MainWindow: the commands behind the menu actions.

#include "mainwindow.h"

#include "calibrationmanager.h"
#include "cameramanager.h"
#include "cameraviewer.h"
#include "component/customtoolbar.h"
#include "component/dialogseam.h"
#include "component/exmessagebox.h"
#include "component/messagedialog.h"
#include "kxdata.h"
#include "mainwindowcommandhooks.h"
#include "measurecsv.h"
#include "mediaplayer.h"
#include "measurepanel.h"
#include "pictureviewer.h"
#include "report.h"
#include "screenlive.h"
#include "settingsmanager.h"
#include "uimanager.h"

#include <QApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSettings>
#include <QTabWidget>
#include <QThread>
#include <QUrl>

#include "ui_mainwindow.h"

#include <algorithm>

using ORVIK::GLOBAL::CalibrationManager;
using ORVIK::GLOBAL::CameraManager;
using ORVIK::GLOBAL::ExMessageBox;
using ORVIK::GLOBAL::SettingsManager;
using ORVIK::GLOBAL::UIManager;
using ORVIK::UI::DialogSeam;
using ORVIK::UI::PictureViewer;

namespace {

// The one shared set of hooks. As a function-local static it is built on first use, so code that
// runs during static initialisation can already reach it; until set() is called its functions are
// unset, and the commands that test them find their service absent.
MainWindowCommandHooks &hooksSlot()
{
    static MainWindowCommandHooks hooks;
    return hooks;
}

// Asks the manager anew on each use, so import and export work on the same path the manager uses.
QString calibrationFile()
{
    return CalibrationManager::instance()->filePath();
}

// Passed to QCoreApplication::exit() by reboot(). Whoever runs the event loop can tell a restart
// from an ordinary quit by it, since an ordinary quit returns 0.
constexpr int kRestartCode = -100;

// Manuals of the product's editions, in the order they are looked for.
const char *const kManuals[] = {
    "Tessaview Desk 用户手册.pdf",     "Tessaview Desk 测量版用户手册.pdf",
    "Tessaview Desk 荧光版用户手册.pdf", "Tessaview Desk 专业版用户手册.pdf",
    "Tessaview Desk User Manual.pdf",  "Tessaview Desk Professional User Manual.pdf",
};

// Keeps the part before the last slash: "C:/data/a.png" gives "C:/data". A path without a slash
// (-1) or with only a leading one (0) leaves the earlier folder in place, so last_folder is not
// set to an empty text here.
void rememberFolder(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash > 0)
        SettingsManager::instance()->last_folder = path.left(slash);
}

// Gives an empty list when there is no current viewer or no measurement service, so the export
// commands can pass the result on without a test of their own.
QList<QStringList> currentMeasurements()
{
    PictureViewer *viewer = UIManager::instance()->GetCurrentViewer();
    const MainWindowCommandHooks &hooks = MainWindowCommandHooks::get();
    return viewer && hooks.measurements ? hooks.measurements(viewer) : QList<QStringList>();
}

} // namespace

// Replaces the whole set at once: a function left unset in the argument becomes absent even if an
// earlier call had provided it. References handed out by get() stay valid and see the new
// functions, because the object itself is not exchanged.
void MainWindowCommandHooks::set(MainWindowCommandHooks hooks)
{
    hooksSlot() = std::move(hooks);
}

const MainWindowCommandHooks &MainWindowCommandHooks::get()
{
    return hooksSlot();
}

void MainWindow::OnOpen()
{
    const QString path = DialogSeam::getOpenFileName(
        nullptr, tr("Open Image File"), SettingsManager::instance()->dialogFolder(),
        tr("Images (*.png *.bmp *.jpg *.jpeg *.tiff *.tif *sfc *ico)"));
    UIManager::instance()->OpenImageFile(path);
}

void MainWindow::OnSave()
{
    QString failed;
    if (UIManager::instance()->SaveCurrentImage(false, -1, &failed)) {
        ExMessageBox::informationEx(this, tr("Save File"), tr("Save Successful"));
        return;
    }
    // False is also a cancelled dialog or a tab without frame: warn only
    // when a file was to be written.
    if (!failed.isEmpty())
        ExMessageBox::warningEx(this, tr("Save File"), tr("Failed to save ") + failed);
}

// Returns before anything is touched when no path was chosen.
void MainWindow::OnSaveAs()
{
    auto settings = SettingsManager::instance();
    qDebug() << settings->last_folder;
    const QString path = DialogSeam::getSaveFileName(
        nullptr, tr("Save as"), settings->dialogFolder(),
        tr("JPEG File(*.jpg);;PNG File(*.png);;TIFF File(*.tiff);;BMP File(*.bmp);;Images (*.bmp "
           "*.png *.jpg *.tiff)"));
    if (path.isEmpty())
        return;
    std::shared_ptr<UIManager> manager = UIManager::instance();
    // The left test comes first so that having no current image skips the save and gives no
    // warning; the message is kept for a write that was tried and failed.
    if (manager->GetCurrentImage() && !manager->SaveCurrentImageAs(path))
        ExMessageBox::warningEx(this, tr("Save as"), tr("Failed to save ") + path);
    // Runs for any chosen path, after a failed save too, so last_folder follows the user's choice
    // and not the result of the write.
    rememberFolder(path);
}

void MainWindow::OnExportMeasure()
{
    auto settings = SettingsManager::instance();
    const QString path =
        DialogSeam::getSaveFileName(this, tr("Export To CSV File"), settings->dialogFolder(),
                                    tr("Excel csv File(*.csv);;csv(*.csv)"));
    if (path.isEmpty())
        return;
    // QSaveFile collects the data in a temporary file and puts it under the chosen name in
    // commit(), so an older CSV at that path keeps its content until the new one is complete.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(MeasureCsv::document(settings->displayLengthUnit(), currentMeasurements()));
    file.commit();
}

// Takes a snapshot of the current viewer (rows, rendered picture, unit name) and fills the report
// before the dialog runs. The report lives on the stack, so the dialog has to finish inside this
// call. Without a viewer there is nothing to render and no dialog opens.
void MainWindow::OnExportReport()
{
    PictureViewer *viewer = UIManager::instance()->GetCurrentViewer();
    if (!viewer)
        return;
    auto settings = SettingsManager::instance();
    Report report;
    report.setMeasureText(MeasureCsv::body(currentMeasurements()));
    report.setPicture(viewer->RenderToPixmap());
    report.setLanguage(settings->language);
    report.setUnit(MeasureCsv::unitName(settings->displayLengthUnit()));
    DialogSeam::exec(&report);
}

// Replaces the stored calibration file with a chosen one, then makes the program use the result.
// The steps depend on their order: check the chosen bytes, ask before overwriting, write, and only
// then fetch the table and refresh the UI from it.
void MainWindow::OnImportCalibration(bool)
{
    auto settings = SettingsManager::instance();
    const QString path =
        DialogSeam::getOpenFileName(this, tr("Open"), settings->dialogFolder(), tr("*(*.*)"));
    if (path.isEmpty())
        return;
    QFile chosen(path);
    if (!chosen.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = chosen.readAll();
    if (bytes.isEmpty())
        return;
    QJsonParseError error{};
    // Only the outermost JSON value is checked: text that does not parse, or whose top level is an
    // array, is refused here, before the existing file can be touched. The entries inside the
    // object are not looked at.
    if (!QJsonDocument::fromJson(bytes, &error).isObject()) {
        ExMessageBox::warningEx(this, tr("warn"), tr("The file is not a calibration table"));
        return;
    }

    QFile current(calibrationFile());
    // A calibration file of zero length counts as absent, so the user is asked only when there is
    // content to lose.
    const bool empty = !current.exists() || current.size() == 0;
    bool write = empty;
    if (!empty) {
        write = ExMessageBox::questionEx(this, tr("warn"),
                                         tr("Whether to overwrite an existing file"),
                                         QMessageBox::Yes | QMessageBox::No)
                == QMessageBox::Yes;
    }
    // On No the stored file stays as it is, and the steps below go on with the table already
    // there.
    if (write) {
        QSaveFile out(calibrationFile());
        // A short write or a failed commit ends the import with the old file still in place and
        // without refreshing the UI. The size comparison is needed because write() can accept
        // fewer bytes than it was given.
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
            return;
    }

    const QJsonArray table = CalibrationManager::instance()->GetCalibrationTable();
    std::shared_ptr<UIManager> manager = UIManager::instance();
    if (!table.isEmpty()) {
        // The first entry becomes the active calibration. Going through QVariant accepts an id
        // stored as a number or as text: 3 and "3" both give "3", whereas a plain toString() on
        // the JSON value would turn the number into an empty text. The id is set before
        // UpdateCalibration() so that the update runs with the new choice.
        settings->calibration_id = table.first().toObject().value(QStringLiteral("id"))
                                       .toVariant().toString();
        manager->UpdateCalibration();
    }
    // These two run for an empty table as well, so the UI is brought up to date even when there is
    // no entry to select.
    manager->ImportCalibration();
    manager->GetMeasurePanel()->initObjectives();
}

// Copies the calibration file byte for byte. The target is committed only after all the bytes were
// accepted; otherwise a file already at that path keeps its old content.
void MainWindow::OnExportCalibration(bool)
{
    const QString path = DialogSeam::getSaveFileName(
        this, tr("Save as"), SettingsManager::instance()->dialogFolder(), tr("*(*.txt)"));
    if (path.isEmpty())
        return;
    QFile source(calibrationFile());
    if (!source.open(QIODevice::ReadOnly)) {
        ExMessageBox::warningEx(this, tr("warn"), tr("No calibration file to export"));
        return;
    }
    const QByteArray bytes = source.readAll();
    QSaveFile out(path);
    if (out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size())
        out.commit();
}

// Switches the live broadcast on or off. The on path collects the first failure in cause instead
// of returning at once, so that each failure ends in the same place: the off path undoes what was
// started, then the user is told why.
void MainWindow::OnBroadcast(bool enable)
{
    std::shared_ptr<UIManager> manager = UIManager::instance();
    manager->NotifyBroadcast(!enable);
    ScreenLive &live = ScreenLive::Instance();
    if (!enable) {
        // Live output is stopped and the encoder side destroyed before the frame source is
        // cleared, so the source is not taken away while frames are still being fetched through
        // it.
        live.StopLive();
        live.Destroy();
        // No tick reads a viewer any more.
        live.SetFrameSource(nullptr);
        return;
    }
    const QSize size = CameraManager::instance()->GetCurrentPreviewIndex();
    // Reachable from the LAN without a login, as the product intends; the
    // settings let tests bind the loopback address and a free port.
    QSettings store;
    const QString address =
        store.value(QStringLiteral("broadcast/address"), QStringLiteral("0.0.0.0")).toString();
    bool portOk = false;
    // portOk tells a setting that is no number from a number: "abc" gives port 0 with portOk
    // false, and the check below then refuses it before the encoder is opened.
    const int port = store.value(QStringLiteral("broadcast/port"), 8554).toInt(&portOk);
    qDebug() << "broadcast on" << address << port << "live";

    // The encode thread copies the live view's adjusted frame.
    std::weak_ptr<UIManager> weakManager = manager;
    // ScreenLive keeps this function beyond the present call, so it holds the manager weakly; a
    // shared pointer here would keep UIManager alive for as long as the source is set. The viewer
    // is looked up on each call instead of being captured, and a null result means there is no
    // frame to encode.
    live.SetFrameSource([weakManager]() -> ORVIK::GENERAL::KxData * {
        std::shared_ptr<UIManager> m = weakManager.lock();
        ORVIK::UI::CameraViewer *viewer = m ? m->GetCameraViewer() : nullptr;
        return viewer ? viewer->copyCurrentData(true) : nullptr;
    });
    BroadcastVideoConfig video;
    video.bitRate = 4000000;
    video.frameRate = 25;
    // Without an open camera the size is QSize(), which is -1 by -1. Cast straight to uint32_t
    // that would become 4294967295 and pass the size check below; clamped to 0 it is refused
    // there.
    video.width = uint32_t(std::max(0, size.width()));
    video.height = uint32_t(std::max(0, size.height()));
    QString cause;
    // The conditions run in order and stop at the first failure: the encoder is opened only for a
    // usable size and port, and the server started only once the encoder is open. The port range
    // is checked before the cast to uint16_t, which would turn 65537 into 1.
    if (video.width < 2 || video.height < 2) {
        cause = tr("There is no camera picture to broadcast.");
    } else if (!portOk || port < 1 || port > 65535) {
        cause = tr("The broadcast port setting is no port number.");
    } else if (!live.Init(video)) {
        cause = tr("The H.264 encoder cannot be opened: %1")
                    .arg(QString::fromStdString(live.lastError()));
    } else {
        BroadcastServerConfig server;
        server.address = address.toStdString();
        server.port = uint16_t(port);
        server.streamName = "live";
        if (!live.StartLive(server))
            cause = tr("The broadcast cannot listen on %1:%2: %3")
                        .arg(address)
                        .arg(port)
                        .arg(QString::fromStdString(live.lastError()));
    }
    if (cause.isEmpty())
        return;
    // Unchecking runs the off path through the action's toggled signal.
    if (ui->actionBroadcast->isChecked())
        ui->actionBroadcast->setChecked(false);
    else
        OnBroadcast(false);
    // Shown last because the box blocks until it is closed; by then the broadcast is already shut
    // down. cause took its copy of lastError() before that shutdown.
    ExMessageBox::warningEx(this, tr("Broadcast"), cause);
}

namespace {

// Style 1 loads the dark sheet, any other value the light one. If the sheet cannot be opened the
// present style sheet stays, but the choice is still stored and passed to UIManager.
void applyWindowStyle(int style)
{
    SettingsManager::instance()->windows_style = style;
    QFile sheet(style == 1 ? QStringLiteral(":/qss/psblack_a.css")
                           : QStringLiteral(":/qss/flatwhite_a.css"));
    if (sheet.open(QIODevice::ReadOnly))
        qApp->setStyleSheet(QString::fromUtf8(sheet.readAll()));
    // The key counts exactly as spelled; under another spelling, values already stored would no
    // longer be found.
    QSettings().setValue(QStringLiteral("ganeral/windows_style1"), style);
    UIManager::instance()->SetWindowsStyle(style);
}

} // namespace

void MainWindow::OnNightStyle()
{
    applyWindowStyle(1);
}

void MainWindow::OnDayStyle()
{
    applyWindowStyle(0);
}

void MainWindow::OnLanguageChinese()
{
    auto settings = SettingsManager::instance();
    // reboot() does not take a target language, it flips between 0 and 1. This guard makes the
    // flip land on the wanted one: from 1 it gives 0, while calling it with 0 already set would
    // switch away. OnLanguageEnglish() guards in the same way with 1.
    if (settings->language == 0)
        return;
    settings->SaveAll();
    reboot();
}

void MainWindow::OnLanguageEnglish()
{
    auto settings = SettingsManager::instance();
    if (settings->language == 1)
        return;
    settings->SaveAll();
    reboot();
}

// Asks first, flips the language, closes the window and leaves the event loop with the restart
// code. Declining the question changes nothing. Its callers have already made sure that the flip
// is the wanted direction.
void MainWindow::reboot()
{
    ORVIK::UI::MessageDialog ask(tr("Information"), tr("Need restart,Restart now?"), this);
    if (ask.exec() != QDialog::Accepted)
        return;
    const int language = SettingsManager::instance()->language;
    // Changed before close(), so that code run by the closing sees the new language; the old value
    // is kept in a local variable in case the window stays open.
    SettingsManager::instance()->language = language == 0 ? 1 : 0;
    // The last window's close would post a quit of its own, which would end
    // the loop with 0 instead of the restart code.
    const bool quitOnLast = qApp->quitOnLastWindowClosed();
    qApp->setQuitOnLastWindowClosed(false);
    const bool closed = close();
    // Restored on both outcomes, because a window that stays open must end the program again when
    // it is closed later.
    qApp->setQuitOnLastWindowClosed(quitOnLast);
    if (!closed) {
        // The user kept the window (unsaved captures): no restart.
        SettingsManager::instance()->language = language;
        return;
    }
    // TODO: release the CustomToolbar singleton once it offers a release.
    QCoreApplication::exit(kRestartCode);
}

void MainWindow::OnSeeTheHelp()
{
    const QString folder = QCoreApplication::applicationDirPath() + QLatin1Char('/');
    // The first manual found beside the program wins. The function returns after it even if it
    // cannot be opened, so the "missing" message appears only when none of the names exists.
    for (const char *name : kManuals) {
        const QString path = folder + QString::fromUtf8(name);
        if (QFileInfo::exists(path)) {
            // No viewer for the file (a desktop without one) is said, not
            // silently dropped.
            if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
                ExMessageBox::warningEx(this, tr("Help"),
                                        tr("No program could open the help document %1.")
                                            .arg(QDir::toNativeSeparators(path)));
            return;
        }
    }
    ExMessageBox::warningEx(this, tr("Help"), tr("Help documentation missing"));
}

void MainWindow::OnPlayMedia()
{
    MediaPlayer player;
    DialogSeam::exec(&player);
}

void MainWindow::OnAbout()
{
    UIManager::instance()->ShowAboutDialog();
}

void MainWindow::on_actionUndo_triggered()
{
    UIManager::instance()->Undo();
}

void MainWindow::on_actionRedo_triggered()
{
    UIManager::instance()->Redo();
}

// Drops the processing results of the current frame and redraws. The processed data is cleared
// first, because the histogram and the picture are then refreshed from that frame.
void MainWindow::on_actionRestore_triggered()
{
    std::shared_ptr<UIManager> manager = UIManager::instance();
    ORVIK::GENERAL::KxData *frame = manager->GetCurrentImage();
    PictureViewer *viewer = manager->GetCurrentViewer();
    if (!frame || !viewer)
        return;
    frame->ClearProcessedData();
    viewer->updateHistogram();
    viewer->RefreshRender();
    const int index = ui->central_tab->indexOf(viewer);
    // Excludes the tab at index 0 as well as -1, which indexOf() returns for a viewer that is not
    // in this tab widget.
    if (index > 0 && viewer->isMovieMode()) {
        QString name = QFileInfo(viewer->filePath()).fileName();
        // The star marks a frame that still counts as processed after the clearing: "a.png"
        // becomes "a.png*", and a picture without a file name becomes "New*".
        if (frame->IsProcessed())
            name = name.isEmpty() ? tr("New*") : name + QLatin1Char('*');
        ui->central_tab->setTabText(index, name);
        ui->central_tab->setTabToolTip(index, viewer->filePath());
    }
}

void MainWindow::OnImageSelected(QImage img, QString name)
{
    UIManager::instance()->OpenImageInTab(img, name, false, false, true, QString());
}

// Rebuilds the camera list until it differs from what was shown, for at most five rounds, which
// gives a device that appears late time to be found. Without a camera list there is nothing to
// compare and it returns at once.
void MainWindow::reFreshCameralist()
{
    const MainWindowCommandHooks &hooks = MainWindowCommandHooks::get();
    if (!hooks.shownCameraNames)
        return;
    for (int round = 0; round < 5; ++round) {
        // Read before the reset, which may change the shown names; afterwards there would be no
        // earlier state to compare with.
        const QStringList shown = hooks.shownCameraNames();
        UIManager::instance()->ResetCameraList();
        const QList<QString> found = CameraManager::instance()->CameraList();
        // Fewer cameras than shown means one has gone, and a name not shown means one has come;
        // either ends the search. With A shown, finding A and B stops at B, while finding only A
        // again leads to the wait and another round.
        if (found.size() < shown.size())
            return;
        for (const QString &name : found) {
            if (!shown.contains(name))
                return;
        }
        // The wait follows the fifth round too, so an unchanged list takes about five seconds in
        // all, during which the GUI thread is blocked if no sleep hook is set.
        if (hooks.sleep)
            hooks.sleep(1000);
        else
            QThread::msleep(1000);
    }
}
