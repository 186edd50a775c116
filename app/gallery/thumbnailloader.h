#pragma once

#include <QFileInfo>
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QRect>
#include <QSet>

#include <utility>

namespace ORVIK {
namespace UI {
class PictureItem;
}
} // namespace ORVIK

// Makes the gallery's thumbnail items. insertThumbnail runs on pool threads,
// several at a time; each call works on its own item, image and TIFF reader.
// The thumbnail is painted into a QImage there (pixmaps belong to the GUI
// thread) and becomes a pixmap when the scene receives it.
//
// Ownership: an item belongs to the loader from its birth until the scene
// takes it (release) or drops it; items never released are deleted with the
// loader, so deliveries lost in the event queue do not leak.
class ThumbnailLoader : public QObject
{
    Q_OBJECT

public:
    static constexpr int kWidth = 100;
    static constexpr int kHeight = 80;

    ThumbnailLoader() = default;
    ~ThumbnailLoader() override;

    // (index, file) of one listed entry. False for an entry that is no file
    // (no item, no signal) and for a TIFF whose first page cannot be read.
    // generation is stored in the item.
    bool insertThumbnail(std::pair<int, QFileInfo> entry, quint64 generation = 0);

    // Paints the thumbnail of the file at path into image (100 x 80). False
    // when a TIFF could not be read (image stays the grey placeholder).
    static bool paintThumbnail(const QString &path, QImage *image);
    // Where an image of w x h goes inside the 100 x 80 thumbnail.
    static QRect targetRect(int w, int h);
    // Files whose name's last four characters hold "tif" in any case.
    static bool isTiffName(const QString &fileName);

    // Registers the badge and folder pictures (any thread, once).
    static void ensureResources();

    // The scene takes item over (true) or it was not one of ours (false).
    bool release(ORVIK::UI::PictureItem *item);

signals:
    void requiresItemRefresh(int index, ORVIK::UI::PictureItem *item);
    void updateItemImage(ORVIK::UI::PictureItem *item, const QImage &img);

private:
    QMutex m_mutex;
    QSet<ORVIK::UI::PictureItem *> m_pending;
};
