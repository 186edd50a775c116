// MainWindow: the commands behind the menu actions.

#include "mainwindow.h"

#include "calibrationmanager.h"
#include "cameramanager.h"
#include "component/customtoolbar.h"
#include "component/dialogseam.h"
#include "component/exmessagebox.h"
#include "component/messagedialog.h"
#include "kxdata.h"
#include "mainwindowcommandhooks.h"
#include "measurecsv.h"
#include "measurepanel.h"
#include "pictureviewer.h"
#include "settingsmanager.h"
#include "uimanager.h"

#include <QApplication>
#include <QDebug>
#include <QDesktopServices>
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

using ORVIK::GLOBAL::CalibrationManager;
using ORVIK::GLOBAL::CameraManager;
using ORVIK::GLOBAL::ExMessageBox;
using ORVIK::GLOBAL::SettingsManager;
using ORVIK::GLOBAL::UIManager;
using ORVIK::UI::DialogSeam;
using ORVIK::UI::PictureViewer;

namespace {

MainWindowCommandHooks &hooksSlot()
{
    static MainWindowCommandHooks hooks;
    return hooks;
}

QString calibrationFile()
{
    return CalibrationManager::instance()->filePath();
}

constexpr int kRestartCode = -100;

// Manuals of the product's editions, in the order they are looked for.
const char *const kManuals[] = {
    "Tessaview Desk 用户手册.pdf",     "Tessaview Desk 测量版用户手册.pdf",
    "Tessaview Desk 荧光版用户手册.pdf", "Tessaview Desk 专业版用户手册.pdf",
    "Tessaview Desk User Manual.pdf",  "Tessaview Desk Professional User Manual.pdf",
};

void rememberFolder(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash > 0)
        SettingsManager::instance()->last_folder = path.left(slash);
}

QList<QStringList> currentMeasurements()
{
    PictureViewer *viewer = UIManager::instance()->GetCurrentViewer();
    const MainWindowCommandHooks &hooks = MainWindowCommandHooks::get();
    return viewer && hooks.measurements ? hooks.measurements(viewer) : QList<QStringList>();
}

} // namespace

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
    PictureViewer *viewer = UIManager::instance()->GetCurrentViewer();
    const bool hadPath = viewer && !viewer->filePath().isEmpty();
    if (UIManager::instance()->SaveCurrentImage(false, -1)) {
        ExMessageBox::informationEx(this, tr("Save File"), tr("Save Successful"));
        return;
    }
    // False is also a cancelled dialog or a tab without frame: warn only
    // when a file was to be written.
    viewer = UIManager::instance()->GetCurrentViewer();
    if (viewer && viewer->currentData() && (hadPath || !viewer->filePath().isEmpty()))
        ExMessageBox::warningEx(this, tr("Save File"),
                                tr("Failed to save ") + viewer->filePath());
}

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
    if (manager->GetCurrentImage() && !manager->SaveCurrentImageAs(path))
        ExMessageBox::warningEx(this, tr("Save as"), tr("Failed to save ") + path);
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
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(MeasureCsv::document(settings->length_unit, currentMeasurements()));
    file.commit();
}

void MainWindow::OnExportReport()
{
    const MainWindowCommandHooks &hooks = MainWindowCommandHooks::get();
    PictureViewer *viewer = UIManager::instance()->GetCurrentViewer();
    if (!viewer || !hooks.report)
        return;
    auto settings = SettingsManager::instance();
    hooks.report(MeasureCsv::body(currentMeasurements()), viewer->RenderToPixmap(), settings->language,
                 MeasureCsv::unitName(settings->length_unit));
}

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
    if (!QJsonDocument::fromJson(bytes, &error).isObject()) {
        ExMessageBox::warningEx(this, tr("warn"), tr("The file is not a calibration table"));
        return;
    }

    QFile current(calibrationFile());
    const bool empty = !current.exists() || current.size() == 0;
    bool write = empty;
    if (!empty) {
        write = ExMessageBox::questionEx(this, tr("warn"),
                                         tr("Whether to overwrite an existing file"),
                                         QMessageBox::Yes | QMessageBox::No)
                == QMessageBox::Yes;
    }
    if (write) {
        QSaveFile out(calibrationFile());
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
            return;
    }

    const QJsonArray table = CalibrationManager::instance()->GetCalibrationTable();
    std::shared_ptr<UIManager> manager = UIManager::instance();
    if (!table.isEmpty()) {
        settings->calibration_id = table.first().toObject().value(QStringLiteral("id"))
                                       .toVariant().toString();
        manager->UpdateCalibration();
    }
    // TODO: the settings dialog reloads its objective and zoom-lens lists
    // once it offers a calibration import.
    manager->GetMeasurePanel()->initObjectives();
}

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

void MainWindow::OnBroadcast(bool enable)
{
    std::shared_ptr<UIManager> manager = UIManager::instance();
    manager->NotifyBroadcast(!enable);
    const MainWindowCommandHooks &hooks = MainWindowCommandHooks::get();
    if (enable) {
        const QSize size = CameraManager::instance()->GetCurrentPreviewIndex();
        // Reachable from the LAN without a login, as the product intends;
        // the settings let tests bind the loopback address.
        QSettings store;
        const QString address =
            store.value(QStringLiteral("broadcast/address"), QStringLiteral("0.0.0.0")).toString();
        const int port = store.value(QStringLiteral("broadcast/port"), 8554).toInt();
        qDebug() << "broadcast on" << address << port << "live";
        if (hooks.broadcastInit)
            hooks.broadcastInit(4000000, 25, QStringLiteral("h264"), size.width(), size.height());
        if (hooks.broadcastStart)
            hooks.broadcastStart(1, address, port, QStringLiteral("live"),
                                 QStringLiteral("rtmp://127.0.0.1:1935/live/02"),
                                 QStringLiteral("rtsp://127.0.0.1:554/test"));
        return;
    }
    if (hooks.broadcastStop)
        hooks.broadcastStop(1);
    if (hooks.broadcastDestroy)
        hooks.broadcastDestroy();
}

namespace {

void applyWindowStyle(int style)
{
    SettingsManager::instance()->windows_style = style;
    QFile sheet(style == 1 ? QStringLiteral(":/qss/psblack_a.css")
                           : QStringLiteral(":/qss/flatwhite_a.css"));
    if (sheet.open(QIODevice::ReadOnly))
        qApp->setStyleSheet(QString::fromUtf8(sheet.readAll()));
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

void MainWindow::reboot()
{
    ORVIK::UI::MessageDialog ask(tr("Information"), tr("Need restart,Restart now?"), this);
    if (ask.exec() != QDialog::Accepted)
        return;
    const int language = SettingsManager::instance()->language;
    SettingsManager::instance()->language = language == 0 ? 1 : 0;
    // The last window's close would post a quit of its own, which would end
    // the loop with 0 instead of the restart code.
    const bool quitOnLast = qApp->quitOnLastWindowClosed();
    qApp->setQuitOnLastWindowClosed(false);
    const bool closed = close();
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
    for (const char *name : kManuals) {
        const QString path = folder + QString::fromUtf8(name);
        if (QFileInfo::exists(path)) {
            QDesktopServices::openUrl(QUrl::fromLocalFile(path));
            return;
        }
    }
    ExMessageBox::warningEx(this, tr("Help"), tr("Help documentation missing"));
}

void MainWindow::OnPlayMedia()
{
    if (MainWindowCommandHooks::get().playMedia)
        MainWindowCommandHooks::get().playMedia();
}

void MainWindow::OnAbout()
{
    if (MainWindowCommandHooks::get().about)
        MainWindowCommandHooks::get().about();
}

void MainWindow::on_actionUndo_triggered()
{
    UIManager::instance()->Undo();
}

void MainWindow::on_actionRedo_triggered()
{
    UIManager::instance()->Redo();
}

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
    if (index > 0 && viewer->isMovieMode()) {
        QString name = QFileInfo(viewer->filePath()).fileName();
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

void MainWindow::reFreshCameralist()
{
    const MainWindowCommandHooks &hooks = MainWindowCommandHooks::get();
    if (!hooks.shownCameraNames)
        return;
    for (int round = 0; round < 5; ++round) {
        const QStringList shown = hooks.shownCameraNames();
        UIManager::instance()->ResetCameraList();
        const QList<QString> found = CameraManager::instance()->CameraList();
        if (found.size() < shown.size())
            return;
        for (const QString &name : found) {
            if (!shown.contains(name))
                return;
        }
        if (hooks.sleep)
            hooks.sleep(1000);
        else
            QThread::msleep(1000);
    }
}
