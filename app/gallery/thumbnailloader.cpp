/*
 * Turns image files into small framed pictures and hands each over with its scene item.
 * insertThumbnail runs on pool threads: it creates the item, records it as pending, announces it,
 * paints and then sends the image. A pending item belongs to the loader until release gives it
 * away, and a mutex guards that set.
 */
#include "thumbnailloader.h"

#include "kxdata.h"
#include "pictureitem.h"
#include "tifffile.h"

#include <QDebug>
#include <QImageReader>
#include <QMutexLocker>
#include <QPainter>

#include <memory>

using ORVIK::UI::PictureItem;

// Q_INIT_RESOURCE may not stand inside a namespace.
static bool initGalleryResources()
{
    Q_INIT_RESOURCE(gallery);
    return true;
}

namespace {

const QColor kBackground(200, 200, 200);
const QRect kBadge(75, 55, 20, 20);

void drawFrame(QPainter &painter)
{
    painter.setPen(QPen());
    painter.setBrush(Qt::NoBrush);
    // A one pixel outline reaches one pixel beyond the given size, hence the minus 1.
    painter.drawRect(0, 0, ThumbnailLoader::kWidth - 1, ThumbnailLoader::kHeight - 1);
}

} // namespace

// No insertThumbnail may still be running; the scene ends its job first.
ThumbnailLoader::~ThumbnailLoader()
{
    QMutexLocker lock(&m_mutex);
    qDeleteAll(m_pending);
    m_pending.clear();
}

// Fits a picture into the thumbnail centred, keeping its proportions. In 100 x 80, a 200 x 100
// picture has r = 2 and lands at (0, 15) with 100 x 50.
QRect ThumbnailLoader::targetRect(int w, int h)
{
    if (w <= 0 || h <= 0)
        return QRect();
    const float r = float(w) / float(h);
    const int width = r > 1.25f ? kWidth : int(r * float(kHeight));
    const int height = r < 1.25f ? kHeight : int(float(kWidth) / r);
    return QRect((kWidth - width) / 2, (kHeight - height) / 2, width, height);
}

bool ThumbnailLoader::isTiffName(const QString &fileName)
{
    return fileName.right(4).contains(QLatin1String("tif"), Qt::CaseInsensitive);
}

void ThumbnailLoader::ensureResources()
{
    static const bool registered = initGalleryResources();
    Q_UNUSED(registered);
}

bool ThumbnailLoader::paintThumbnail(const QString &path, QImage *image)
{
    ensureResources();
    *image = QImage(kWidth, kHeight, QImage::Format_RGB32);
    image->fill(kBackground);
    if (!isTiffName(QFileInfo(path).fileName())) {
        QImageReader reader(path);
        QSize size = reader.size();
        if (size.isValid()) {
            size.scale(kWidth, kHeight, Qt::KeepAspectRatio);
            // A 10000 x 20 picture scales to 100 x 0; at least one pixel is kept so that it can be
            // read.
            reader.setScaledSize(size.expandedTo(QSize(1, 1)));
        }
        const QImage picture = reader.read();
        QPainter painter(image);
        if (!picture.isNull())
            painter.drawImage(targetRect(picture.width(), picture.height()), picture);
        drawFrame(painter);
        // An unreadable picture still counts as painted and shows an empty frame, whereas a TIFF
        // without a first page returns false below.
        return true;
    }
    qDebug() << "tiffReader" << path;
    ORVIK::GENERAL::TiffFileReader reader(path);
    const int source = reader.GetImageSource();
    qDebug() << "source" << source;
    std::unique_ptr<ORVIK::GENERAL::KxData> page(reader.ReadFirstPage());
    if (!page)
        return false;
    const QImage picture = page->ToQImage(false);
    QPainter painter(image);
    drawFrame(painter);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    if (!picture.isNull())
        painter.drawImage(targetRect(picture.width(), picture.height()), picture);
    if (source == 2)
        painter.drawImage(kBadge, QImage(QStringLiteral(":/resource/zstackImageIcon.png")));
    else if (source == 1)
        painter.drawImage(kBadge, QImage(QStringLiteral(":/resource/timeImageIcon.png")));
    drawFrame(painter);
    return true;
}

bool ThumbnailLoader::insertThumbnail(std::pair<int, QFileInfo> entry, quint64 generation)
{
    const QFileInfo &file = entry.second;
    if (!file.isFile())
        return false;
    auto *item = new PictureItem(file.filePath(), file.fileName(), entry.first);
    item->setToolTip(file.filePath());
    item->setGeneration(generation);
    {
        // Recorded before the first signal, so that release finds the item. The lock ends before
        // emitting, as release takes the same mutex.
        QMutexLocker lock(&m_mutex);
        m_pending.insert(item);
    }
    emit requiresItemRefresh(entry.first, item);
    QImage image;
    const bool read = paintThumbnail(file.filePath(), &image);
    // Sent even when reading failed, otherwise the item would stay pending. The receiver may
    // delete the item, so it is not used afterwards.
    emit updateItemImage(item, image);
    return read;
}

// True just once per item, which makes the caller its sole owner.
bool ThumbnailLoader::release(PictureItem *item)
{
    QMutexLocker lock(&m_mutex);
    return m_pending.remove(item);
}
