// UIManager: viewer tabs, opening and saving image files, the viewer and
// camera-viewer forwarders.

#include "uimanager.h"

#include "cameramanager.h"
#include "cameraviewer.h"
#include "component/dialogseam.h"
#include "component/exmessagebox.h"
#include "component/customtoolbar.h"
#include "galleryview.h"
#include "kxdata.h"
#include "measurepanel.h"
#include "orvikalgorithm.h"
#include "kxdataviewer.h"
#include "pictureviewer.h"
#include "rawframefile.h"
#include "settingsmanager.h"
#include "systemsettingsdlg.h"
#include "stillfilename.h"
#include "stillimage.h"
#include "tifffile.h"
#include "annotationmanger.h"
#include "annotationservice.h"
#include "boundedfileread.h"
#include "overlayermanager.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QPixmap>
#include <QPointer>
#include <QSaveFile>
#include <QSettings>
#include <QSizeF>
#include <QTabWidget>
#include <QTemporaryFile>

#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace ORVIK {
namespace GLOBAL {

using GENERAL::KxData;

namespace {


// The path as it names a file: canonical when it exists, else cleaned and
// absolute. Case-sensitive.
QString fileKey(const QString &path)
{
    const QFileInfo info(path);
    // canonicalFilePath() resolves symbolic links, so two routes to one file give one key. It is
    // empty for a missing file; then "/a/b/../c.png" becomes "/a/c.png" by cleaning alone.
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

// Empty paths match nothing, not even each other, so two unsaved stills are not taken for the same
// file.
bool isSameFile(const QString &a, const QString &b)
{
    return !a.isEmpty() && !b.isEmpty() && fileKey(a) == fileKey(b);
}

// Writes image through a temporary file beside path, renamed over it only
// when complete. quality -1 is the format's default.
bool writeImageFile(const QImage &image, const QString &path, int quality = -1)
{
    if (image.isNull() || path.isEmpty())
        return false;
    // The suffix picks the writer, in lower case: "A.JPG" gives "jpg". A name without a suffix, or
    // one Qt has no writer for, is refused before any file is touched.
    const QByteArray format = QFileInfo(path).suffix().toLower().toLatin1();
    if (format.isEmpty() || !QImageWriter::supportedImageFormats().contains(format)) {
        qWarning() << "writeImageFile: no writer for" << path;
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (!image.save(&file, format.constData(), quality)) {
        // Without this, commit() could put a half-written image in place of the old file. On this
        // path the file at path stays as it was.
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

// The live view's annotations into a still's new viewer, when the still has
// the preview's size (the coordinates then need no scaling).
void copyCameraAnnotations(UI::PictureViewer *camera, UI::PictureViewer *viewer)
{
    AnnotationManger *from = camera->annotationManager();
    AnnotationManger *to = viewer->annotationManager();
    std::shared_ptr<CameraManager> cameras = CameraManager::instance();
    if (!from || !to || cameras->GetCurrentCaptureIndex() != cameras->GetCurrentPreviewIndex())
        return;
    to->clear();
    // The annotations travel as JSON, so the still gets its own set and later edits in the live
    // view do not reach it. The factors 1.0 keep the coordinates unchanged.
    if (!to->service()->load(from->service()->toJson(), 1.0, 1.0))
        qWarning() << "OpenImageInTab: the live view's annotations were not copied";
    to->buildFromModel();
}

// Loads the annotation file of imagePath (complete base name + ".json")
// into viewer when it exists; one that does not load leaves none.
void loadAnnotations(UI::PictureViewer *viewer, const QString &imagePath)
{
    AnnotationManger *annotations = viewer->annotationManager();
    const QString file = UI::StillFileName::annotationPath(imagePath);
    if (annotations && QFileInfo::exists(file))
        annotations->onLoadButtonPressed(file);
}

QString tiffSavePathFilter()
{
    return UIManager::tr("BMP File(*.bmp);;JPEG File(*.jpg);;PNG File(*.png);;TIFF "
                         "File(*.tiff);;Images (*.bmp *.png *.jpg *.tiff)");
}

// This title is also a marker: UnsavedCaptureCount and SaveUnsavedCaptures find unsaved stills by
// comparing the tab text with it. Giving such a tab another title takes it out of both.
const QString kUnsavedStill = QStringLiteral("*NoName");

// A new still's name in the gallery by the naming rule (moves the counter).
QString galleryStillPath()
{
    auto settings = SettingsManager::instance();
    const QString folder =
        UI::StillFileName::saveFolder(settings->gallery_path, settings->gallery_sub_path);
    return UI::StillFileName::autoPath(folder, settings->name_rules, &settings->name_number,
                                       settings->custom_prefixes, settings->image_file_format);
}

// The target of a new save: the automatic gallery name with auto-save on,
// else the save dialog. Empty when the dialog was cancelled.
QString chooseSavePath(QWidget *parent)
{
    auto settings = SettingsManager::instance();
    if (settings->auto_save)
        return galleryStillPath();
    // Passed in as the preselected filter and changed by the dialog to the one the user picked. It
    // is stored only after the dialog was accepted, so cancelling leaves the old choice.
    QString filter = settings->default_ext_name;
    const QString path = UI::DialogSeam::getSaveFileName(parent, UIManager::tr("Save Image"),
                                                         settings->dialogFolder(),
                                                         tiffSavePathFilter(), &filter);
    if (path.isEmpty())
        return path;
    settings->default_ext_name = filter;
    // Remembers the folder for the next dialog: "/home/u/a.png" gives "/home/u". A slash at
    // position 0, or none at all, leaves last_folder as it was.
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash > 0)
        settings->last_folder = path.left(slash);
    return path;
}

// Makes an 8-bit gray image that fits the frame's size but keeps its own proportions: a 400 x 300
// display image for an 800 x 800 frame becomes 800 x 600. The exact frame size results only when
// the proportions agree.
QImage grayOfSize(const QImage &image, const KxData *frame)
{
    // The display image is top row first, as files store it: no mirroring.
    return image.convertToFormat(QImage::Format_Grayscale8)
        .scaled(frame->m_width, frame->m_height, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// A new image tab's viewer: wired to the manager, with the settings
// dialog's grid size for its grid; overlay (may be null) becomes its
// measurement overlay.
UI::PictureViewer *newImageViewer(UIManager *manager, MEASURE::OverlayerManager *overlay = nullptr)
{
    // Created without a parent. The caller has to put the viewer into the tab widget, which then
    // owns it.
    auto *viewer = new UI::PictureViewer(nullptr, overlay);
    QObject::connect(viewer, &UI::PictureViewer::OverlayerChanged, manager,
                     &UIManager::onOverlayerChanged);
    QObject::connect(viewer, &UI::PictureViewer::SetShapeType2Select, manager,
                     &UIManager::onDisableCreateShape);
    // The settings dialog may not exist yet; the viewer then keeps its own grid size.
    if (UI::SystemsettingsDlg *settings = manager->GetSettingsDlg())
        viewer->view()->onGridLineChanged(settings->GetMeasureProperty().gridSize);
    return viewer;
}

} // namespace

// Chooses the pixels by the viewer's state first and the frame's type second. A gray-scale view is
// therefore written as an ordinary image even when the frame holds 16-bit samples. With
// draw_overlay_on_picture on, the rendered view is written instead of the plain display image.
// False means that nothing was written under path.
bool UIManager::writeViewerImage(UI::PictureViewer *viewer, KxData *frame, const QString &path)
{
    if (!viewer || !frame)
        return false;
    const bool overlay = SettingsManager::instance()->draw_overlay_on_picture;
    if (viewer->isGrayScale())
        return writeImageFile(overlay ? viewer->RenderToPixmap().toImage()
                                      : grayOfSize(viewer->GetDisplayImage(), frame),
                              path);
    // Goes past QImage so that the samples keep their 16 bits.
    if (frame->m_type == GENERAL::IMAGE_GRAY16)
        return SaveGray16Tiff(frame, path);
    return writeImageFile(overlay ? viewer->RenderToPixmap().toImage() : viewer->GetDisplayImage(),
                          path);
}

// The result is dropped on purpose of the signature: a failed annotation file is logged by
// SaveAnnotations and does not turn a written image into a failed save.
void UIManager::writeViewerAnnotations(UI::PictureViewer *viewer, const QString &imagePath)
{
    SaveAnnotations(viewer, imagePath, QSizeF(1.0, 1.0));
}

// Lets code outside this file use the same choice of name as SaveCurrentImage. An empty result
// means the dialog was cancelled.
QString UIManager::newSavePath(QWidget *parent)
{
    return chooseSavePath(parent);
}

int UIManager::UnsavedCaptureCount() const
{
    int count = 0;
    // Starts at 1 because index 0 is the camera tab's place. The test of central_tab inside the
    // condition makes the count 0 when there are no tabs at all.
    for (int i = 1; central_tab && i < central_tab->count(); ++i)
        count += central_tab->tabText(i) == kUnsavedStill ? 1 : 0;
    return count;
}

bool UIManager::SaveUnsavedCaptures()
{
    if (!central_tab)
        return true;
    // Tabs are known by widget: a save's message box may run events.
    QList<QPointer<QWidget>> unsaved;
    // Collects first and saves afterwards, since a successful save changes the tab text that this
    // search relies on.
    for (int i = 1; i < central_tab->count(); ++i) {
        if (central_tab->tabText(i) == kUnsavedStill)
            unsaved.append(central_tab->widget(i));
    }
    bool all = true;
    for (const QPointer<QWidget> &widget : unsaved) {
        // The index is looked up anew for each save. A tab closed in the meantime gives a null
        // pointer or -1 and is skipped without counting as a failure.
        const int index = widget ? central_tab->indexOf(widget) : -1;
        // The save stands to the left of && so that it runs even after an earlier one failed. With
        // the operands swapped, the first failure would keep the remaining stills from being
        // saved.
        if (index >= 1)
            all = SaveViewerTab(index, galleryStillPath()) && all;
    }
    return all;
}

// Takes ownership of data on every path: without a tab widget it is deleted here and -1 is
// returned, otherwise it goes to the new viewer. The result is the index of the new tab.
int UIManager::AddViewerTab(KxData *data, QString path)
{
    if (!central_tab) {
        delete data;
        return -1;
    }
    auto *viewer = newImageViewer(this);
    QString label;
    if (path.isEmpty()) {
        // The title doubles as the file path. SaveCurrentImage recognises it and asks for a real
        // name instead of writing a file called "New*".
        label = tr("New*");
        viewer->setFilePath(label);
    } else {
        viewer->setFilePath(path);
        label = QFileInfo(path).fileName();
    }
    const int index = central_tab->addTab(viewer, label);
    central_tab->setTabToolTip(index, viewer->filePath());
    central_tab->setCurrentIndex(index);
    central_tab->setTabsClosable(true);
    UpdateViewerActions(viewer);
    viewer->setData(data, true);
    viewer->SetZoomMode(2);
    viewer->RefreshRender();
    return index;
}

// Shows image in a tab of its own and, when savePath is given, also writes it there. True means
// the file was already open, or the tab was made and any requested save worked. False can also
// come back with the tab in place, namely when only the write failed.
bool UIManager::OpenImageInTab(QImage image, QString path, bool reopen, bool withMeasureOverlay,
                               bool copyAdjustments, QString savePath)
{
    if (!central_tab)
        return false;
    auto settings = SettingsManager::instance();
    // Without reopen, a file that already has a tab is only brought to the front: no second viewer
    // is made and savePath is not used.
    if (!reopen && !path.isEmpty()) {
        for (int i = 0; i < central_tab->count(); ++i) {
            auto *viewer = qobject_cast<UI::PictureViewer *>(central_tab->widget(i));
            if (viewer && isSameFile(viewer->filePath(), path)) {
                central_tab->setCurrentIndex(i);
                return true;
            }
        }
    }
    GetMeasurePanel()->onSetShapeType2Select();

    // Converted before a viewer or tab exists, so an image that cannot be used leaves the tabs as
    // they are.
    std::unique_ptr<KxData> frame(UI::StillImage::toRgbFrame(image));
    if (!frame) {
        ExMessageBox::warningEx(parent, tr("waring"),
                                tr("The image is narrower than 4 pixels or too large"));
        return false;
    }
    // The copy goes through JSON, which gives the still its own overlay, separate from the live
    // view's. It stays null when no overlay is wanted or available.
    MEASURE::OverlayerManager *overlay = nullptr;
    if (withMeasureOverlay && camera_viewer && camera_viewer->overlayerManager())
        overlay = MEASURE::OverlayerManager::FromJson(camera_viewer->overlayerManager()->ToJson(), false);
    auto *viewer = newImageViewer(this, overlay);
    if (copyAdjustments && camera_viewer)
        viewer->copyAdjustmentsFrom(camera_viewer.data());
    if (!path.isEmpty())
        viewer->setFilePath(path);

    // Right after the camera tab, or last while a plug-in viewer exists.
    const int at = plugin_viewer ? central_tab->count() : std::min(1, central_tab->count());
    const QString label = path.isEmpty() ? kUnsavedStill : QFileInfo(path).fileName();
    // With four tabs and no plug-in viewer the still goes in at 1 and pushes the older ones to the
    // right; with a plug-in viewer it goes in at 4, the end. An empty tab widget gives 0.
    const int index = central_tab->insertTab(at, viewer, label);
    // Only for a still without a path, and only when the overlay is not drawn into the picture
    // itself.
    if (path.isEmpty() && !settings->draw_overlay_on_picture && camera_viewer)
        copyCameraAnnotations(camera_viewer.data(), viewer);
    central_tab->setTabToolTip(index, viewer->filePath());
    // Read now because release() below empties the pointer, while the scene rectangle still needs
    // both values.
    const int width = frame->m_width;
    const int height = frame->m_height;
    // With keep_in_preview on, tab 0 stays in front. The viewer actions are then left alone too,
    // as they should match the tab that is showing.
    central_tab->setCurrentIndex(settings->keep_in_preview ? 0 : index);
    central_tab->setTabsClosable(true);
    if (!settings->keep_in_preview)
        UpdateViewerActions(viewer);
    viewer->SetSceneRect(QRectF(0, 0, width, height));
    // The viewer takes the frame over here; up to this point the unique_ptr would have deleted it
    // on an early return.
    viewer->setData(frame.release(), true);
    if (withMeasureOverlay && !path.isEmpty())
        loadAnnotations(viewer, path);

    bool saved = true;
    if (!savePath.isEmpty()) {
        const QString suffix = QFileInfo(savePath).suffix();
        // For PNG the quality value sets only the compression effort, not a loss: 100 means the
        // least compression. Other formats get their default through -1.
        const bool png = suffix == QLatin1String("png") || suffix == QLatin1String("PNG");
        saved = writeImageFile(image, savePath, png ? 100 : -1);
        if (!saved) {
            // Nothing was written: the tab stays an unsaved still.
            viewer->setFilePath(QString());
            const int now = central_tab->indexOf(viewer);
            central_tab->setTabText(now, kUnsavedStill);
            central_tab->setTabToolTip(now, QString());
        }
    }
    viewer->SetZoomMode(2);
    viewer->RefreshRender();
    viewer->update();
    return saved;
}

// Tries the possible readers in a fixed order: a tab that is already open, a raw frame, a TIFF,
// then any other image; the first that fits ends the search. Two JSON files may lie beside the
// image: for "a.png" the measurement overlay is "a.png.json", while the annotations are "a.json".
void UIManager::OpenImageFile(QString path)
{
    qDebug() << "OpenImageFile:" << path;
    if (path.isEmpty() || !central_tab)
        return;
    GetMeasurePanel()->onSetShapeType2Select();
    // Deleted unless a viewer adopts it.
    std::unique_ptr<MEASURE::OverlayerManager> overlay(readMeasureOverlay(path + QStringLiteral(".json")));
    for (int i = 0; i < central_tab->count(); ++i) {
        auto *open = qobject_cast<UI::PictureViewer *>(central_tab->widget(i));
        if (open && isSameFile(open->filePath(), path)) {
            central_tab->setCurrentIndex(i);
            return;
        }
    }

    auto settings = SettingsManager::instance();
    // withParameters: the annotation and image parameter files beside a file
    // this program writes (TIFF and image files, not raw frames).
    auto showFrame = [&](KxData *frame, bool multiPage, bool fit, bool withParameters) {
        // release() hands the overlay to this viewer, which leaves the pointer null. That works
        // because each route below calls showFrame once and then ends.
        auto *viewer = newImageViewer(this, overlay.release());
        viewer->setFilePath(path);
        if (multiPage)
            viewer->LoadMultiFrameTiff(path);
        if (withParameters) {
            // A malformed annotation or ".ocam" file is left out.
            loadAnnotations(viewer, path);
            // Keeps the image's own suffix: "/d/a.tif" leads to "/d/a.tif.ocam", the name that
            // saving uses.
            const QFileInfo info(path);
            viewer->LoadImageParameter(info.path() + QLatin1Char('/') + info.fileName()
                                       + QStringLiteral(".ocam"));
        }
        const int index = central_tab->addTab(viewer, QFileInfo(path).fileName());
        central_tab->setTabToolTip(index, path);
        central_tab->setCurrentIndex(index);
        central_tab->setTabsClosable(true);
        UpdateViewerActions(viewer);
        // The frame's size is read before setData takes the frame over.
        viewer->SetSceneRect(QRectF(0, 0, frame->m_width, frame->m_height));
        if (fit)
            viewer->SetZoomMode(2);
        viewer->setData(frame, true);
        viewer->RefreshRender();
        if (withParameters)
            viewer->SetZoomMode(2);
    };

    if (KxData *raw = ReadRawFile(path)) {
        std::fputs("sfc_data:\n", stdout);
        // A raw frame is fitted to the window only if the setting says so, whereas the TIFF and
        // image routes pass true for it.
        showFrame(raw, false, settings->fit2window, false);
        return;
    }

    GENERAL::TiffFileReader reader(path);
    const int pages = reader.GetPageCount();
    // One page or more settles that the file is a TIFF. If its first page then cannot be read, the
    // user gets a message and the general image reader is not tried.
    if (pages > 0) {
        KxData *first = reader.ReadFirst();
        if (!first) {
            ExMessageBox::warningEx(parent, tr("waring"), tr("This format file is not supported"));
            return;
        }
        // The first page is shown at once; LoadMultiFrameTiff is needed only when there are
        // further pages.
        showFrame(first, pages > 1, true, true);
        return;
    }

    const QImage image = readImageFromPath(path);
    if (image.isNull()) {
        ExMessageBox::warningEx(parent, QString(), tr("Please Check the image is correct!"));
        return;
    }
    qDebug() << "image load" << image;
    // The frame belongs to this method until showFrame passes it to the viewer. Null means that
    // the image loaded but could not be turned into a frame.
    KxData *frame = UI::StillImage::toRgbFrame(image);
    if (!frame) {
        ExMessageBox::warningEx(parent, QString(), tr("Please Check the image is correct!"));
        return;
    }
    showFrame(frame, false, true, true);
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash > 0)
        settings->last_folder = path.left(slash);
}

// A missing file is normal and gives null silently. A file that cannot be opened, or that
// readBoundedFile refuses under the limit kMaxTextBytes, gives null with a warning. The caller
// owns the returned overlay.
MEASURE::OverlayerManager *UIManager::readMeasureOverlay(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        return nullptr;
    QByteArray bytes;
    QString reason;
    if (!file.open(QIODevice::ReadOnly)
        || !readBoundedFile(file, MEASURE::OverlayerManager::kMaxTextBytes, bytes, reason)) {
        qWarning() << "measurement overlay" << path << "not read:" << (reason.isEmpty() ? file.errorString() : reason);
        return nullptr;
    }
    return MEASURE::OverlayerManager::FromJson(QString::fromUtf8(bytes), true);
}

// Null tells OpenImageFile to go on with the next reader; a returned frame belongs to the caller.
KxData *UIManager::ReadRawFile(QString path)
{
    return GENERAL::readRawFrameFile(path);
}

bool UIManager::ReadIniBool(QString file, QString group, QString key)
{
    QSettings ini(file, QSettings::IniFormat);
    // A missing file, group or key gives an invalid value, which reads as false. So do the texts
    // "0" and "false".
    return ini.value(group + QLatin1Char('/') + key).toBool();
}

// Needs an existing gallery view; the folder shown is put together from the two path settings, and
// the tree is rebuilt after it.
void UIManager::UpdateGalleryPath()
{
    auto settings = SettingsManager::instance();
    if (gallery_view) {
        gallery_view->showFolder(
            UI::StillFileName::joinFolder(settings->gallery_path, settings->gallery_sub_path));
        gallery_view->buildFolderTree();
    }
}

// Uses the algorithm library when it is loaded and falls back to Qt's own reader whenever that
// yields no image: a failed call, too few results, a size of zero or less, or a pixel type not
// handled below.
QImage UIManager::readImageFromPath(const QString &path)
{
    if (!algorithm)
        return QImage(path);
    qDebug() << "m_alg";
    OrvikSignal call;
    call.filePaths.push_back(path.toLocal8Bit().toStdString());
    // One empty output slot for the call to fill; it is still null if no pixels were delivered.
    call.outputs.push_back(nullptr);
    QImage image;
    // The tests run from left to right, so the result list and the output slot are known to be
    // filled before they are read.
    if (algorithm->OrvikAlogrithmLiteProcess(&call, ORVIK_ALG_READ_IMAGE) == 1
        && call.intResults.size() >= 4 && !call.outputs.empty() && call.outputs[0]) {
        // Height comes before width in the results, and entry 3 selects the pixel format, which is
        // why at least four entries are required.
        const int height = call.intResults[0];
        const int width = call.intResults[1];
        const uchar *pixels = call.outputs[0];
        if (width > 0 && height > 0) {
            // The row length is passed in each case because the rows are taken as packed. Five
            // pixels of three bytes take 15 bytes, while Qt would assume 16 without it. The pixels
            // belong to the call, so image must hold its own copy before completion runs.
            switch (call.intResults[3]) {
            case 0:
                image = QImage(pixels, width, height, width, QImage::Format_Grayscale8).copy();
                break;
            case 2:
                image = QImage(pixels, width, height, width * 2, QImage::Format_Grayscale16).copy();
                break;
            case 16:
                // The bytes arrive with red and blue exchanged. rgbSwapped() corrects that and at
                // the same time yields an image with its own pixels, so no copy() is needed.
                image = QImage(pixels, width, height, width * 3, QImage::Format_RGB888)
                            .rgbSwapped();
                break;
            case 24:
                image = QImage(pixels, width, height, width * 4, QImage::Format_RGBA8888)
                            .rgbSwapped();
                break;
            default:
                break;
            }
        }
    }
    // Called after a failure as well as a success, and only when no QImage refers to the call's
    // buffer any more.
    if (call.completion)
        call.completion(ORVIK_ALG_READ_IMAGE);
    return image.isNull() ? QImage(path) : image;
}

// Gives null unless the camera viewer is previewing. Any value of adjusted other than 0 asks for
// the adjusted data.
KxData *UIManager::GetCameraFrame(int adjusted)
{
    if (camera_viewer && camera_viewer->IsPreviewing())
        return camera_viewer->GetPreviewData(adjusted != 0);
    return nullptr;
}

void UIManager::onUnplugCam()
{
    qDebug() << "onUnplugCam start";
    // The local pointer keeps the camera manager alive until this method ends.
    std::shared_ptr<CameraManager> cameras = CameraManager::instance();
    if (!cameras->IsNull())
        qDebug() << cameras->GetName();
    // The camera is closed first here, before its viewer; closeCameraTab, which ends a camera
    // still in use, does it the other way round.
    cameras->Close();
    CloseCameraViewer();
    ResetPanels();
}

void UIManager::ShowRoi(bool show)
{
    // With no open camera and a viewer that is not in movie mode, the request is refused, and the
    // tool bar button is unchecked again so that it does not show a state that was not reached.
    if (current_viewer && !current_viewer->isMovieMode() && CameraManager::instance()->IsNull()) {
        CustomToolbar::instance()->setChecked(18, false);
        return;
    }
    if (current_viewer)
        current_viewer->ShowRoi(show);
}

// Starts the preview, then tells the dock that the camera is open and enables broadcasting.
// Without a camera viewer none of this happens.
void UIManager::StartCameraViewer(QString name)
{
    if (!camera_viewer)
        return;
    camera_viewer->StartPreview();
    // Renames tab 0 only if it really holds the camera viewer, so another tab's title is not
    // overwritten.
    if (central_tab && central_tab->indexOf(camera_viewer.data()) == 0)
        central_tab->setTabText(0, name);
    cameraDockOpened();
    GetMeasurePanel()->onSetShapeType2Select();
    if (actionBroadcast)
        actionBroadcast->setEnabled(true);
}

bool UIManager::StartRecord(QString file)
{
    // The tests run in order, so StartRecord is reached only while a preview is running; otherwise
    // the answer is false.
    return camera_viewer && camera_viewer->IsPreviewing() && camera_viewer->StartRecord(file);
}

void UIManager::StopRecord()
{
    if (camera_viewer)
        camera_viewer->StopRecord();
}

// The pattern for the setters down to SetGrayScale: the value goes to the current viewer, and into
// the settings only when CheckCameraViewer(nullptr) is true. Otherwise the change stays with that
// one viewer. Without a current viewer neither is touched.
void UIManager::SetBrightness(int value)
{
    if (!current_viewer)
        return;
    current_viewer->setBrightness(value);
    if (CheckCameraViewer(nullptr))
        SettingsManager::instance()->brightness = value;
}

void UIManager::SetContrast(int value)
{
    if (!current_viewer)
        return;
    current_viewer->setContrast(value);
    if (CheckCameraViewer(nullptr))
        SettingsManager::instance()->contrast = value;
}

void UIManager::SetHue(int value)
{
    if (!current_viewer)
        return;
    current_viewer->setHue(value);
    if (CheckCameraViewer(nullptr))
        SettingsManager::instance()->hue = value;
}

void UIManager::SetSaturation(int value)
{
    if (!current_viewer)
        return;
    current_viewer->setSaturation(value);
    if (CheckCameraViewer(nullptr))
        SettingsManager::instance()->saturation = value;
}

void UIManager::SetRGBScale(int r, int g, int b)
{
    if (!current_viewer)
        return;
    current_viewer->setRGBScale(r, g, b);
    // The three factors are stored together, so the settings do not mix old and new channels.
    if (CheckCameraViewer(nullptr)) {
        auto settings = SettingsManager::instance();
        settings->red_scale = r;
        settings->green_scale = g;
        settings->blue_scale = b;
    }
}

void UIManager::SetFlip(bool set)
{
    if (!current_viewer)
        return;
    current_viewer->setFlip(set);
    if (CheckCameraViewer(nullptr))
        SettingsManager::instance()->flip = set;
}

void UIManager::SetMirror(bool set)
{
    if (!current_viewer)
        return;
    current_viewer->setMirror(set);
    if (CheckCameraViewer(nullptr))
        SettingsManager::instance()->mirror = set;
}

void UIManager::SetInvert(bool set)
{
    if (!current_viewer)
        return;
    current_viewer->setInvert(set);
    if (CheckCameraViewer(nullptr))
        SettingsManager::instance()->invert = set;
}

void UIManager::SetGrayScale(bool set)
{
    if (!current_viewer)
        return;
    current_viewer->setGrayScale(set);
    if (CheckCameraViewer(nullptr))
        SettingsManager::instance()->gray = set;
}

void UIManager::SetHistogramChannel(int channel)
{
    if (current_viewer)
        current_viewer->setHistogramChannel(channel);
}

// Unlike the adjustments above, the histogram channel and levels are not written to the settings;
// they last only in the viewer.
void UIManager::SetLevels(int left, int right, double gamma)
{
    if (current_viewer)
        current_viewer->setHistogramRange(left, right, gamma);
}

// The setting is stored before the viewer is looked at, so the choice is kept even when no viewer
// is open. SetShowMagnifier works in the same order.
void UIManager::SetShowRuler(bool show)
{
    SettingsManager::instance()->show_ruler_bar = show;
    if (!current_viewer)
        return;
    current_viewer->OnRule(show);
    current_viewer->RefreshRender();
}

void UIManager::SetShowMagnifier(bool show)
{
    SettingsManager::instance()->show_magnifying = show;
    if (current_viewer)
        current_viewer->SetMagnifier(show);
}

// Clearing fit2window also affects later files: OpenImageFile reads it to decide whether a raw
// frame is fitted to the window.
void UIManager::ShowOriginalSize()
{
    SettingsManager::instance()->fit2window = false;
    if (current_viewer)
        current_viewer->SetZoomMode(1);
}

QString UIManager::SetAnnotationTool(int type)
{
    return current_viewer ? current_viewer->setAnnotationTool(type) : QString();
}

void UIManager::SetCalibrationMode(bool on)
{
    if (!current_viewer)
        return;
    current_viewer->StartCalibration(on);
    GetMeasurePanel()->onSetShapeType2Select();
}

void UIManager::AddCalibration()
{
    if (current_viewer)
        current_viewer->OnAddCalibration();
}

void UIManager::UpdateCalibration()
{
    GetMeasurePanel()->updateCalibration();
}

void UIManager::Undo()
{
    if (current_viewer)
        current_viewer->Undo();
}

void UIManager::Redo()
{
    if (current_viewer)
        current_viewer->Redo();
}

void UIManager::SetShowPropertyBar(bool show)
{
    // Only the choice is stored here; no viewer is changed.
    SettingsManager::instance()->show_property_bar = show;
}

// Writes the tab's image, then the files beside it, and updates the titles last. False has two
// readings that failedPath tells apart: it stays empty when there was nothing to save or the
// dialog was cancelled, and holds the target when the write failed.
bool UIManager::SaveCurrentImage(bool isSaveAs, int tabIndex, QString *failedPath)
{
    if (failedPath)
        failedPath->clear();
    qDebug() << "11111111isSaveAs:" << isSaveAs;
    if (!central_tab)
        return false;
    // -1 stands for the tab in front.
    if (tabIndex == -1)
        tabIndex = central_tab->currentIndex();
    // A tab with another kind of widget, or an index out of range, gives null and ends in the
    // return below.
    auto *viewer = qobject_cast<UI::PictureViewer *>(central_tab->widget(tabIndex));
    KxData *frame = viewer ? viewer->currentData() : nullptr;
    if (!frame)
        return false;
    auto settings = SettingsManager::instance();

    QString path = viewer->filePath();
    // Tabs of processing results and new frames carry a title, not a file.
    if (!path.isEmpty() && !isSaveAs
        && (path == tr("Stitch") + QLatin1Char('*') || path == tr("EDF") + QLatin1Char('*')
            || path == QLatin1String("count_viewer") || path == tr("New*")))
        isSaveAs = true;
    // Kept so that a failed write can put it back; the viewer already gets the new path before the
    // image is written.
    const QString previousPath = viewer->filePath();
    if (path.isEmpty() || isSaveAs) {
        path = chooseSavePath(parent);
        if (path.isEmpty())
            return false;
        viewer->setFilePath(path);
    }

    // A failed write changes nothing: the tab keeps its unsaved title and
    // the next save asks again.
    if (!writeViewerImage(viewer, frame, path)) {
        viewer->setFilePath(previousPath);
        if (failedPath)
            *failedPath = path;
        return false;
    }
    const bool written = true;
    // Annotations get their own file only when they are not drawn into the picture.
    if (!settings->draw_overlay_on_picture)
        writeViewerAnnotations(viewer, path);
    SaveCameraParameter(path + QStringLiteral(".ocam"));
    emit centralTabUpdate();
    // Tab 0 keeps its title, since it is the camera's place and not named after a file.
    if (tabIndex > 0) {
        central_tab->setTabText(tabIndex, QFileInfo(path).fileName());
        central_tab->setTabToolTip(tabIndex, path);
    }
    // The new file may lie in the gallery folder, so the view is asked to show that folder again.
    if (gallery_view)
        gallery_view->showFolder(
            UI::StillFileName::joinFolder(settings->gallery_path, settings->gallery_sub_path));
    return written;
}

// Saves the current viewer under a given path without any dialog. In contrast to SaveCurrentImage,
// the viewer gets the new path only after the write has succeeded, so there is nothing to restore
// on failure.
bool UIManager::SaveCurrentImageAs(QString path)
{
    UI::PictureViewer *viewer = current_viewer.data();
    KxData *frame = viewer ? viewer->currentData() : nullptr;
    if (!frame || !central_tab)
        return false;
    auto settings = SettingsManager::instance();
    const bool tiff = path.endsWith(QLatin1String(".tif")) || path.endsWith(QLatin1String(".tiff"));

    bool written = false;
    // The order of these tests decides: a gray-scale view comes before the frame type, and 16-bit
    // samples are kept only for a name ending in ".tif" or ".tiff". The remaining cases write the
    // rendered view or the plain display image.
    if (viewer->isGrayScale()) {
        written = writeImageFile(grayOfSize(viewer->RenderToPixmap().toImage(), frame), path);
    } else if (tiff && frame->m_type == GENERAL::IMAGE_GRAY16) {
        written = SaveGray16Tiff(frame, path);
    } else if (tiff || settings->draw_overlay_on_picture) {
        written = writeImageFile(viewer->RenderToPixmap().toImage(), path);
    } else {
        written = writeImageFile(viewer->GetDisplayImage(), path);
    }
    // A failed write leaves the tab unsaved under its old name.
    if (!written)
        return false;
    if (!settings->draw_overlay_on_picture)
        writeViewerAnnotations(viewer, path);
    SaveCameraParameter(path + QStringLiteral(".ocam"));
    emit centralTabUpdate();

    viewer->setFilePath(path);
    frame->ClearProcessedFlag();
    if (viewer->isMovieMode()) {
        const int index = central_tab->indexOf(viewer);
        if (index >= 0) {
            QString name = QFileInfo(viewer->filePath()).fileName();
            if (frame->IsProcessed())
                name = name.isEmpty() ? tr("New*") : name + QLatin1Char('*');
            central_tab->setTabText(index, name);
            central_tab->setTabToolTip(index, viewer->filePath());
        }
        viewer->RefreshRender();
    }
    return written;
}

bool UIManager::SaveAnnotations(UI::PictureViewer *viewer, const QString &imagePath,
                                const QSizeF &scale)
{
    AnnotationManger *annotations = viewer ? viewer->annotationManager() : nullptr;
    if (!annotations)
        return false;
    // The image's last suffix is replaced: "/d/a.b.png" gives "/d/a.b.json".
    const QString target = UI::StillFileName::annotationPath(imagePath);
    // The width and height of scale are used as the horizontal and vertical factors; 1.0 for both
    // stores the coordinates as they are.
    const bool saved = annotations->saveToFile(target, scale.width(), scale.height());
    if (!saved)
        qWarning() << "SaveAnnotations: cannot write" << target;
    return saved;
}

// Exports a picture without making it the tab's file: path, title and annotation file stay as they
// were. False covers a missing viewer or frame, a cancelled dialog and a failed write.
bool UIManager::SaveImageWithOverlay()
{
    if (!current_viewer)
        return false;
    // Works on a copy that is deleted on return, so the frame on the screen is not altered.
    std::unique_ptr<KxData> copy(current_viewer->copyCurrentData(true));
    if (!copy)
        return false;
    const QString path = chooseSavePath(parent);
    if (path.isEmpty())
        return false;
    if (copy->m_type == GENERAL::IMAGE_GRAY16)
        return SaveGray16Tiff(copy.get(), path);
    QImage image = UI::StillImage::toImage(copy.get());
    if (image.isNull())
        return false;
    // Draws into the local image, which is then the one written.
    current_viewer->RenderWithOverlay(image, true);
    return writeImageFile(image, path);
}

// Writes the samples unchanged into a temporary file and moves it to path only when complete, so a
// failure leaves an existing file as it was.
bool UIManager::SaveGray16Tiff(KxData *frame, QString path)
{
    // The buffer must hold two bytes per pixel: 2048 x 1536 needs 6291456. The product is formed
    // in 64 bits because 50000 x 50000 x 2 is 5000000000, more than 32 bits can hold. Null, a size
    // of zero or less, and an empty path are refused first.
    if (!frame || frame->m_type != GENERAL::IMAGE_GRAY16 || !frame->m_data || frame->m_width <= 0
        || frame->m_height <= 0 || path.isEmpty()
        || uint64_t(frame->m_width) * uint64_t(frame->m_height) * 2 > frame->m_capacity)
        return false;
    const QFileInfo target(path);
    // Placed in the target's own folder so that the rename stays within one file system.
    QTemporaryFile temporary(target.absolutePath() + QLatin1Char('/')
                             + QStringLiteral(".tv_XXXXXX.tif"));
    if (!temporary.open())
        return false;
    // Qt creates temporary files for the owner only. Since this very file becomes the saved image,
    // it gets the usual read rights for group and others.
    temporary.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner
                             | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    // The name is taken and the Qt handle closed first, because libtiff opens the file itself by
    // name. The object still removes the file when it goes out of scope.
    const QByteArray temporaryName = QFile::encodeName(temporary.fileName());
    temporary.close();

    TIFF *tiff = TIFFOpen(temporaryName.constData(), "w");
    if (!tiff)
        return false;
    // The first tag that cannot be set makes ok false, and then no row is written. The tags
    // describe one 16-bit channel, top row first, uncompressed.
    bool ok = TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(frame->m_width))
              && TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(16))
              && TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1))
              && TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG))
              && TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_MINISBLACK))
              && TIFFSetField(tiff, TIFFTAG_ORIENTATION, uint16_t(ORIENTATION_TOPLEFT))
              && TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 96.0f)
              && TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 96.0f)
              && TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, uint16_t(RESUNIT_INCH))
              && TIFFSetField(tiff, TIFFTAG_IMAGEDESCRIPTION, "Talmer Microscop image")
              && TIFFSetField(tiff, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_NONE));
    // Rows follow each other without padding: at a width of 2048 each takes 4096 bytes, so row 3
    // starts at byte 12288. size_t keeps the offset from overflowing an int in large frames.
    const size_t rowBytes = size_t(frame->m_width) * 2;
    for (int row = 0; ok && row < frame->m_height; ++row)
        ok = TIFFWriteScanline(tiff, frame->m_data + size_t(row) * rowBytes, uint32_t(row), 0) == 1;
    // Flushed explicitly because TIFFClose returns no result, so a full disk would otherwise go
    // unnoticed. The flush stands first so that it runs even when ok is already false.
    ok = TIFFFlush(tiff) == 1 && ok;
    TIFFClose(tiff);
    // Only after TIFFClose, when the file is complete. The success of the rename decides the
    // result.
    if (ok)
        ok = std::rename(temporaryName.constData(), QFile::encodeName(target.absoluteFilePath())
                                                        .constData())
             == 0;
    if (!ok) {
        QFile::remove(temporary.fileName());
        qWarning() << "SaveGray16Tiff: cannot write" << path;
    }
    return ok;
}

} // namespace GLOBAL
} // namespace ORVIK
