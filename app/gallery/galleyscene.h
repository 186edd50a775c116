#pragma once

#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>

template <typename T>
class QFutureWatcher;
class ThumbnailLoader;
class QFileSystemWatcher;
class QTimer;

namespace ORVIK {
namespace UI {
class PictureItem;
}
} // namespace ORVIK

// The gallery's thumbnail grid over one folder. Cell k of C columns has its
// top-left corner at ((k mod C) * 120, (k div C) * 100); the items are the
// model (no list of their own). Thumbnails are made by a job on the global
// thread pool and arrive queued. Each listing is a new generation: items of
// an earlier, cancelled job are deleted on arrival, never placed.
//
// Automatic clean-up: when "ganeral/enable_auto_clean_data" is on at
// construction, files of a listed folder whose creation date lies at least
// "ganeral/clean_data_items" days before the start date are hidden and
// deleted on the pool after the job ends. It goes off for good at the first
// listing after the switch became false.
//
// The shown folder is watched: files added, removed, renamed or replaced in
// it are listed again kRelistDelayMs after the last change, without a manual
// refresh; a change that leaves the listing as it was does nothing. GUI thread
// only.
class GalleyScene : public QGraphicsScene
{
    Q_OBJECT

public:
    static constexpr int kCellWidth = 120;
    static constexpr int kCellHeight = 100;
    static constexpr int kRelistDelayMs = 300;

    // The time a file counts as created (tests inject their own ages).
    using FileTimeSource = std::function<QDateTime(const QFileInfo &)>;

    GalleyScene();
    ~GalleyScene() override;

    void showFolder(QString folder);
    QString currentFolder() const { return m_currentFolder; }
    // Gallery path + "/" + gallery sub path, one "/" between them (the "/"
    // stays when the sub path is empty).
    static QString captureFolder();

    // Columns for a width: width div 120, at least 1.
    static int columnsFor(qreal width);
    static QPointF cellOrigin(int cell, int columns);
    // The items sorted by index move to cells 0, 1, 2 ... of columns.
    void reflow(int columns);
    bool isJobRunning() const;
    // Waits (bounded) until the thumbnail job has ended; true when it has.
    bool waitForJob(int timeoutMs);

    bool isAutoCleanOn() const { return m_autoClean; }
    void setStartDate(const QDate &date) { m_startDate = date; }
    void setFileTimeSource(FileTimeSource source);
    // Creation time, or the last modification when that is unknown; a file
    // with neither never expires.
    static QDateTime defaultFileTime(const QFileInfo &file);
    bool isExpired(const QFileInfo &file) const;

public slots:
    void onOpen();
    void onRemove();
    void onRename();
    void onCopy();
    void onCut();
    void onPaste();
    void onRefresh();
    void updateThumbnail(int index, ORVIK::UI::PictureItem *item);
    void onUpdateItemImage(ORVIK::UI::PictureItem *item, const QImage &img);

protected:
    void contextMenuEvent(QGraphicsSceneContextMenuEvent *event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event) override;

private:
    void refreshAutoClean();
    void collectExpired();
    void onJobFinished();
    void stopJob();
    void watchFolder(const QString &folder);
    void onFolderChanged();
    int visibleColumns() const;
    QList<ORVIK::UI::PictureItem *> pictureItems() const;
    ORVIK::UI::PictureItem *pictureAt(const QPointF &pos) const;
    QList<ORVIK::UI::PictureItem *> selectedPictures() const;

    QString m_currentFolder;
    ThumbnailLoader *m_loader = nullptr;
    QFutureWatcher<void> *m_watcher = nullptr;
    bool m_autoClean = false;
    QDate m_startDate;
    qint64 m_cleanLimit = 0;
    QStringList m_cleanList;
    quint64 m_generation = 0;
    FileTimeSource m_fileTime;
    QFileSystemWatcher *m_folderWatch = nullptr;
    QTimer *m_relistTimer = nullptr;
    QStringList m_listing; // "path|modified ms" of each entry of the last listing
};
