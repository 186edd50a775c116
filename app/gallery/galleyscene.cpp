/*
 * Lists one folder's images newest first, has their thumbnails painted on pool threads and lays
 * the results out as a grid of scene items. showFolder drives it: it stops the previous job,
 * raises the generation, clears the scene, reads the folder and starts a mapped job over the
 * loader. The loader's signals come back to the GUI thread, where updateThumbnail positions an
 * item and onUpdateItemImage adds it to the scene. The generation number lets late deliveries of a
 * superseded job be told apart. A directory watch with a delay timer leads back into showFolder.
 */
#include "galleyscene.h"

#include "component/dialogseam.h"
#include "galleryfiles.h"
#include "pictureitem.h"
#include "settingsmanager.h"
#include "stillfilename.h"
#include "thumbnailloader.h"
#include "uimanager.h"

#include <QApplication>
#include <QClipboard>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileSystemWatcher>
#include <QFutureWatcher>
#include <QGraphicsSceneContextMenuEvent>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QMenu>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>
#include <vector>

using ORVIK::GLOBAL::SettingsManager;
using ORVIK::UI::PictureItem;

namespace {

using Entry = std::pair<int, QFileInfo>;

const QStringList kImageFilters = {
    QStringLiteral("*.bmp"), QStringLiteral("*.jpeg"), QStringLiteral("*.jpg"),
    QStringLiteral("*.png"), QStringLiteral("*.tiff"), QStringLiteral("*.tif"),
    QStringLiteral("*.ico")};

// The entries of dir newest first, equal times by name (QDir::Time order).
// QDir's own time sort converts the times at every comparison, which makes
// a folder of thousands of files take seconds.
QFileInfoList newestFirst(QDir dir)
{
    dir.setSorting(QDir::Unsorted);
    const QFileInfoList entries = dir.entryInfoList();
    std::vector<std::pair<qint64, int>> keys;
    keys.reserve(size_t(entries.size()));
    for (int i = 0; i < entries.size(); ++i)
        keys.emplace_back(entries[i].lastModified().toMSecsSinceEpoch(), i);
    // Equal times fall back to the name, so b (300), c (100), a (300) become a, b, c. std::sort is
    // not stable; without the tie-break two listings of an unchanged folder could differ and
    // onFolderChanged would relist for nothing.
    std::sort(keys.begin(), keys.end(), [&entries](const auto &a, const auto &b) {
        if (a.first != b.first)
            return a.first > b.first;
        return entries[a.second].fileName() < entries[b.second].fileName();
    });
    QFileInfoList sorted;
    sorted.reserve(entries.size());
    for (const auto &key : keys)
        sorted.append(entries[key.second]);
    return sorted;
}

// What a listing of the folder shows: each entry's path and modification time.
QStringList listingOf(const QFileInfoList &entries)
{
    QStringList listing;
    listing.reserve(entries.size());
    for (const QFileInfo &entry : entries)
        listing << entry.filePath() + QLatin1Char('|')
                       + QString::number(entry.lastModified().toMSecsSinceEpoch());
    return listing;
}

// QDir matches name filters without regard to case, so "A.TIF" is listed too. A folder with a
// matching name also passes; insertThumbnail turns it down later.
QDir imageFolder(const QString &folder)
{
    QDir dir(folder);
    dir.setNameFilters(kImageFilters);
    return dir;
}

// Deletes regular files and links (never a link's target); folders stay.
void deletePaths(const QStringList &paths)
{
    for (const QString &path : paths) {
        const QFileInfo file(path);
        // isFile() follows links, so a link with a missing target is only caught by the
        // isSymLink() test.
        if (file.isSymLink() || file.isFile())
            QFile::remove(path);
    }
}

} // namespace

GalleyScene::GalleyScene()
    : m_fileTime(&GalleyScene::defaultFileTime)
{
    ThumbnailLoader::ensureResources();
    auto settings = SettingsManager::instance();
    // A negative number of days switches the clean-up off even when the setting is on.
    m_autoClean = settings->enable_auto_clean_data && settings->clean_data_items >= 0;
    if (m_autoClean) {
        m_startDate = QDate::currentDate();
        m_cleanLimit = settings->clean_data_items;
    }
    m_loader = new ThumbnailLoader;
    // The loader emits from pool threads while the scene lives in the GUI thread, so these
    // automatic connections queue the calls and the slots may touch the scene.
    connect(m_loader, &ThumbnailLoader::requiresItemRefresh, this, &GalleyScene::updateThumbnail);
    connect(m_loader, &ThumbnailLoader::updateItemImage, this, &GalleyScene::onUpdateItemImage);
    m_watcher = new QFutureWatcher<void>;
    connect(m_watcher, &QFutureWatcher<void>::finished, m_watcher,
            [this] { onJobFinished(); }, Qt::DirectConnection);
    m_folderWatch = new QFileSystemWatcher(this);
    m_relistTimer = new QTimer(this);
    m_relistTimer->setSingleShot(true);
    m_relistTimer->setInterval(kRelistDelayMs);
    // Each change restarts the single-shot timer: changes at 0, 100 and 200 ms give one timeout at
    // 500 ms.
    connect(m_folderWatch, &QFileSystemWatcher::directoryChanged, m_relistTimer,
            QOverload<>::of(&QTimer::start));
    connect(m_relistTimer, &QTimer::timeout, this, &GalleyScene::onFolderChanged);
}

GalleyScene::~GalleyScene()
{
    // The job's function holds a bare pointer to the loader, so the job must have ended before the
    // loader is deleted.
    stopJob();
    // Items the scene holds are its own; those still travelling go with the
    // loader.
    delete m_loader;
    m_cleanList.clear();
    delete m_watcher;
}

// The fraction of a cell is dropped: 500 gives 4 columns, and 119 gives 1 rather than 0, which
// cellOrigin would divide by.
int GalleyScene::columnsFor(qreal width)
{
    return std::max(1, int(width) / kCellWidth);
}

// Cell 7 of 3 columns lies in column 1 of row 2, at (120, 200). columns must not be 0.
QPointF GalleyScene::cellOrigin(int cell, int columns)
{
    return QPointF((cell % columns) * kCellWidth, (cell / columns) * kCellHeight);
}

// An empty source selects the default, so m_fileTime can be called without a test.
void GalleyScene::setFileTimeSource(FileTimeSource source)
{
    m_fileTime = source ? std::move(source) : FileTimeSource(&GalleyScene::defaultFileTime);
}

QDateTime GalleyScene::defaultFileTime(const QFileInfo &file)
{
    const QDateTime birth = file.birthTime();
    return birth.isValid() ? birth : file.lastModified();
}

// With a limit of 7 and a start date of the 10th, a file of the 3rd is expired (7 days) and one of
// the 4th is not (6). The start date does not move on while the program runs. Ask only while
// m_autoClean is on: otherwise the date is unset and the limit 0.
bool GalleyScene::isExpired(const QFileInfo &file) const
{
    const QDateTime created = m_fileTime(file);
    if (!created.isValid())
        return false;
    return created.date().daysTo(m_startDate) >= m_cleanLimit;
}

bool GalleyScene::isJobRunning() const
{
    return !m_watcher->isFinished();
}

bool GalleyScene::waitForJob(int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!m_watcher->isFinished() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The watcher's finished and the last deliveries come queued.
    QCoreApplication::processEvents();
    return m_watcher->isFinished();
}

// Cancelling keeps further entries from starting, and the wait covers those already being painted.
// Afterwards no pool thread uses the loader, but signals already queued still arrive, which is why
// the generation is checked on arrival.
void GalleyScene::stopJob()
{
    if (!m_watcher->isFinished()) {
        m_watcher->cancel();
        m_watcher->waitForFinished();
    }
}

void GalleyScene::refreshAutoClean()
{
    if (!SettingsManager::instance()->enable_auto_clean_data)
        m_autoClean = false;
}

// Looks at names matching "*.*", not just at the image types, so other files expire as well. Paths
// are appended to what an earlier, cancelled listing left; a path listed twice does no harm, as
// deletePaths looks at the file again before removing it.
void GalleyScene::collectExpired()
{
    const QFileInfoList entries =
        newestFirst(QDir(m_currentFolder, QStringLiteral("*.*"), QDir::Unsorted));
    for (const QFileInfo &entry : entries) {
        if (isExpired(entry))
            m_cleanList.append(entry.absoluteFilePath());
    }
}

void GalleyScene::showFolder(QString folder)
{
    refreshAutoClean();
    stopJob();
    // Raised before the new job starts: items still on their way carry the old number and are
    // dropped.
    ++m_generation;
    clear();
    update();
    m_currentFolder = folder;
    // The watch is set before the folder is read, so a file that appears in between still causes a
    // new listing.
    watchFolder(folder);
    if (m_autoClean)
        collectExpired();

    QList<Entry> jobs;
    const QFileInfoList entries = newestFirst(imageFolder(folder));
    // Taken from all entries, including the expired ones hidden below, because onFolderChanged
    // compares with an unfiltered listing. A filtered one would differ at every change while
    // hidden files exist.
    m_listing = listingOf(entries);
    for (const QFileInfo &entry : entries) {
        if (m_autoClean && isExpired(entry))
            continue;
        // The index counts the entries kept, so hidden files leave no gaps in the grid.
        jobs.append(Entry(jobs.size(), entry));
    }

    const int columns = columnsFor(sceneRect().width());
    // 10 pictures in 3 columns need ceil(3.33) = 4 rows, giving a scene of 360 x 400. An empty
    // folder keeps one row.
    const int rows = jobs.isEmpty() ? 1 : int(std::ceil(double(jobs.size()) / columns));
    setSceneRect(0, 0, columns * kCellWidth, rows * kCellHeight);

    // The function runs on pool threads, so it gets copies of the pointer and the number and does
    // not reach into the scene, whose m_generation may change meanwhile.
    ThumbnailLoader *loader = m_loader;
    const quint64 generation = m_generation;
    std::function<bool(const Entry &)> make = [loader, generation](const Entry &entry) {
        return loader->insertThumbnail(entry, generation);
    };
    m_watcher->setFuture(QtConcurrent::mapped(jobs, make));
}

void GalleyScene::watchFolder(const QString &folder)
{
    // The caller is about to list the folder anyway, so a pending relist would only repeat that
    // work.
    m_relistTimer->stop();
    const QStringList watched = m_folderWatch->directories();
    // Canonical paths make two spellings of one folder equal. The isDir() test is needed because a
    // missing folder has an empty canonical path. Once a folder watched through its parent exists,
    // the paths differ and the watch moves to the folder itself.
    if (watched.size() == 1 && QFileInfo(folder).isDir()
        && QFileInfo(watched.first()).canonicalFilePath() == QFileInfo(folder).canonicalFilePath())
        return;
    if (!watched.isEmpty())
        m_folderWatch->removePaths(watched);
    // A capture folder not made yet is seen through its parent's change.
    const QFileInfo info(folder);
    if (info.isDir())
        m_folderWatch->addPath(folder);
    else if (!folder.isEmpty() && info.dir().exists())
        m_folderWatch->addPath(info.dir().path());
}

void GalleyScene::onFolderChanged()
{
    if (m_currentFolder.isEmpty())
        return;
    // Relisting clears the scene and with it the selection, so it is done only when an image's
    // path or time changed, not when some other file was written.
    if (listingOf(newestFirst(imageFolder(m_currentFolder))) == m_listing)
        return;
    showFolder(m_currentFolder);
}

void GalleyScene::onJobFinished()
{
    update();
    // The pool function works on its own copy, so the member can be emptied at once and filled by
    // the next listing while files are still being deleted.
    const QStringList paths = m_cleanList;
    m_cleanList.clear();
    QtConcurrent::run([paths] { deletePaths(paths); });
}

// Measures the first view's viewport in scene coordinates, so a scaled view counts with the width
// it really shows. Without a view there is one column.
int GalleyScene::visibleColumns() const
{
    const QList<QGraphicsView *> all = views();
    if (all.isEmpty())
        return 1;
    QGraphicsView *view = all.first();
    const QRectF visible = view->mapToScene(view->viewport()->rect()).boundingRect();
    return columnsFor(visible.width());
}

// Runs before onUpdateItemImage for the same item, since both signals come from one thread in that
// order. The item is not in the scene yet and is still owned by the loader, so a stale one is left
// alone here and deleted there.
void GalleyScene::updateThumbnail(int index, PictureItem *item)
{
    if (!item || item->generation() != m_generation)
        return;
    // Items of earlier jobs never enter the scene, so nothing is taken out
    // of the cell: a thumbnail of this job stays, also after a re-flow.
    item->setPos(cellOrigin(index, visibleColumns()));
}

void GalleyScene::onUpdateItemImage(PictureItem *item, const QImage &img)
{
    // A successful release hands the item over: from here on it must either be added to the scene
    // or deleted. A failed one means the loader no longer holds it, so the pointer must not be
    // used.
    if (!item || !m_loader->release(item))
        return;
    if (item->generation() != m_generation) {
        delete item;
        return;
    }
    addItem(item);
    // The pool threads paint on a QImage; the conversion to QPixmap is left to the GUI thread.
    item->setPixmap(QPixmap::fromImage(img));
}

// items() returns stacking order, so the listing order has to be restored through the index.
QList<PictureItem *> GalleyScene::pictureItems() const
{
    QList<PictureItem *> pictures;
    const QList<QGraphicsItem *> all = items();
    for (QGraphicsItem *item : all) {
        if (auto *picture = dynamic_cast<PictureItem *>(item))
            pictures.append(picture);
    }
    std::sort(pictures.begin(), pictures.end(),
              [](PictureItem *a, PictureItem *b) { return a->index() < b->index(); });
    return pictures;
}

QList<PictureItem *> GalleyScene::selectedPictures() const
{
    QList<PictureItem *> pictures;
    const QList<QGraphicsItem *> selected = selectedItems();
    for (QGraphicsItem *item : selected) {
        if (auto *picture = dynamic_cast<PictureItem *>(item))
            pictures.append(picture);
    }
    return pictures;
}

PictureItem *GalleyScene::pictureAt(const QPointF &pos) const
{
    return dynamic_cast<PictureItem *>(itemAt(pos, QTransform()));
}

void GalleyScene::reflow(int columns)
{
    const QList<PictureItem *> pictures = pictureItems();
    // The place in the sorted list decides the cell, not the index: after index 1 of 0, 1, 2 is
    // removed, item 2 moves to cell 1.
    for (int i = 0; i < pictures.size(); ++i)
        pictures[i]->setPos(cellOrigin(i, columns));
}

void GalleyScene::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    // Other buttons leave the selection alone, so a right click on several selected pictures still
    // finds them selected when the menu opens.
    if (event->button() != Qt::LeftButton)
        return;
    // With exactly Ctrl held the picture is added to the selection; a second Ctrl click does not
    // take it out again.
    if (event->modifiers() != Qt::ControlModifier)
        clearSelection();
    if (PictureItem *item = pictureAt(event->scenePos()))
        item->setSelected(true);
}

// The selection is settled on press; the empty override keeps the default handling from running on
// release.
void GalleyScene::mouseReleaseEvent(QGraphicsSceneMouseEvent *) {}

void GalleyScene::mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event)
{
    if (PictureItem *item = pictureAt(event->scenePos()))
        ORVIK::GLOBAL::UIManager::instance()->OpenImageFile(item->filePath());
}

void GalleyScene::contextMenuEvent(QGraphicsSceneContextMenuEvent *event)
{
    QMenu menu(event->widget());
    QAction *remove = menu.addAction(tr("Remove"));
    QAction *rename = menu.addAction(tr("Rename"));
    QAction *open = menu.addAction(tr("Open"));
    QAction *copy = menu.addAction(tr("Copy"));
    QAction *paste = menu.addAction(tr("Paste"));
    QAction *refresh = menu.addAction(tr("Refresh"));
    rename->setEnabled(selectedItems().size() <= 1);
    // An existing selection is what the menu acts on, wherever the click lands. The picture under
    // the cursor is selected only when there is none, so the count tested for Rename stays at most
    // 1.
    if (selectedItems().isEmpty()) {
        if (PictureItem *item = pictureAt(event->scenePos()))
            item->setSelected(true);
    }
    connect(remove, &QAction::triggered, this, &GalleyScene::onRemove);
    connect(rename, &QAction::triggered, this, &GalleyScene::onRename);
    connect(open, &QAction::triggered, this, &GalleyScene::onOpen);
    connect(copy, &QAction::triggered, this, &GalleyScene::onCopy);
    connect(paste, &QAction::triggered, this, &GalleyScene::onPaste);
    connect(refresh, &QAction::triggered, this, &GalleyScene::onRefresh);
    menu.exec(event->screenPos());
}

void GalleyScene::onOpen()
{
    const QList<PictureItem *> pictures = selectedPictures();
    for (PictureItem *item : pictures)
        ORVIK::GLOBAL::UIManager::instance()->OpenImageFile(item->filePath());
}

void GalleyScene::onRemove()
{
    if (ORVIK::UI::GalleryFiles::message(tr("Remove Files"), tr("Do you want remove seletecd files?"), 4)
        != QMessageBox::Yes)
        return;
    QStringList kept;
    // Read after the question is answered, since the folder may be relisted, and its items
    // deleted, while the dialog is open.
    const QList<PictureItem *> pictures = selectedPictures();
    for (PictureItem *item : pictures) {
        qDebug() << "remove file:" << item->filePath();
        QFile::remove(item->filePath());
        // The disk decides, not the result of remove(): a file that was already gone counts as
        // removed. exists() follows links, so a remaining link without a target needs the second
        // test.
        if (QFileInfo::exists(item->filePath()) || QFileInfo(item->filePath()).isSymLink()) {
            kept.append(item->filePath());
            continue;
        }
        removeItem(item);
        delete item;
    }
    reflow(visibleColumns());
    if (!kept.isEmpty())
        ORVIK::UI::GalleryFiles::message(tr("Remove Files"),
                    tr("These files could not be removed:") + QLatin1Char('\n')
                        + kept.join(QLatin1Char('\n')),
                    2);
}

void GalleyScene::onRename()
{
    const QList<PictureItem *> pictures = selectedPictures();
    if (pictures.isEmpty())
        return;
    PictureItem *item = pictures.first();
    // The text before the first dot is offered and the text after the last dot is kept:
    // "scan.01.tif" offers "scan", and the answer "probe" gives "probe.tif".
    const QStringList parts = item->fileName().split(QLatin1Char('.'));
    bool ok = false;
    const QString text = ORVIK::UI::DialogSeam::getText(
        nullptr, tr("Rename picture file"), tr("Please input a new file name:"), QLineEdit::Normal,
        parts.first(), &ok);
    if (ok) {
        const QString newName = text + QLatin1Char('.') + parts.last();
        // Cutting the name off the path keeps the final slash: "/g/a/scan.tif" leaves "/g/a/".
        const QString prefix = item->filePath().left(item->filePath().size()
                                                     - item->fileName().size());
        // The typed text is checked before the disk is touched, and QFile::rename does not
        // overwrite an existing file. The item takes the new name only after success, so it keeps
        // pointing at a real file.
        if (ORVIK::UI::GalleryFiles::isSafeName(text) && QFile::rename(item->filePath(), prefix + newName)) {
            item->setFileName(newName);
            item->setFilePath(prefix + newName);
        } else {
            qDebug() << "rename refused or failed:" << item->filePath() << text;
        }
    }
    update();
}

void GalleyScene::onCopy()
{
    const QList<PictureItem *> pictures = selectedPictures();
    if (pictures.isEmpty())
        return;
    QList<QUrl> urls;
    for (PictureItem *item : pictures)
        urls.append(QUrl::fromLocalFile(item->filePath()));
    auto *data = new QMimeData;
    data->setUrls(urls);
    // The clipboard takes ownership of data. With nothing selected the function has returned above
    // and the clipboard keeps its content.
    QApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
}

void GalleyScene::onCut()
{
    onCopy();
}

void GalleyScene::onPaste()
{
    // The result is used as a count: each failure gets its own message, and the folder is listed
    // again in any case.
    const int failed = ORVIK::UI::GalleryFiles::pasteInto(m_currentFolder);
    for (int i = 0; i < failed; ++i)
        ORVIK::UI::GalleryFiles::message(tr("Error"), tr("Paste file failed!"), 2);
    showFolder(m_currentFolder);
}

QString GalleyScene::captureFolder()
{
    auto settings = SettingsManager::instance();
    return ORVIK::UI::StillFileName::joinFolder(settings->gallery_path,
                                                QLatin1Char('/') + settings->gallery_sub_path);
}

// Goes to the capture folder of the current settings, which may differ from the folder shown;
// onPaste and onFolderChanged relist the shown one.
void GalleyScene::onRefresh()
{
    showFolder(captureFolder());
}
