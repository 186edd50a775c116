// KxDataViewer: the stitching mosaic preview and the depth-of-field preview.

#include "kxdataviewer.h"

#include "algorithmlibrary.h"
#include "cedfpreviewitem.h"
#include "component/exmessagebox.h"
#include "cstitchpixitem.h"
#include "kxdata.h"
#include "orvikalgorithm.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QPainter>
#include <QPainterPath>
#include <QThreadPool>
#include <QWheelEvent>
#include <QtConcurrent/QtConcurrentRun>

#include <cstring>
#include <new>
#include <vector>

namespace ORVIK {
namespace UI {

using GENERAL::KxData;

namespace {

// The live tile lies above the placed ones, so the moving tile stays visible over the mosaic.
constexpr double kLiveTileZ = 200;
constexpr double kPlacedTileZ = 100;
constexpr double kEdfPreviewZ = 200;

// Tight rows of width x 3 bytes (QImage pads its lines to 4 bytes).
std::vector<unsigned char> packRows(const QImage &image)
{
    // A tile 5 pixels wide has 15 bytes per row here, against 16 in the QImage.
    const size_t row = size_t(image.width()) * 3;
    std::vector<unsigned char> bytes(row * size_t(image.height()));
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(bytes.data() + size_t(y) * row, image.constScanLine(y), row);
    return bytes;
}

// Inverse of packRows: the image must have the size the bytes were packed from, as nothing is
// checked here.
void unpackRows(const std::vector<unsigned char> &bytes, QImage *image)
{
    const size_t row = size_t(image->width()) * 3;
    for (int y = 0; y < image->height(); ++y)
        std::memcpy(image->scanLine(y), bytes.data() + size_t(y) * row, row);
}

} // namespace

// Shows the tile at an offset from the scene's centre and, when place is set, also fixes a copy of
// it into the mosaic. The offset refers to the tile's centre. A null or empty image changes
// nothing in the scene.
void KxDataViewer::addStitchItem(QImage &image, QPointF offset, QColor colour, bool place)
{
    // The viewer keeps a deep copy; the caller's image is released.
    QImage tile;
    if (!image.isNull() && image.width() > 0 && image.height() > 0)
        tile = image.convertToFormat(QImage::Format_RGB888).copy();
    image = QImage();
    if (tile.isNull())
        return;
    const int w = tile.width();
    const int h = tile.height();
    QPixmap pixmap = QPixmap::fromImage(tile);
    const QRectF sceneBefore = m_scene->sceneRect();
    const QPointF centre = sceneBefore.center();

    // A missing live tile marks the start of a new mosaic, because finishStitch deletes it. The
    // bounds therefore restart here.
    if (!m_liveTile) {
        QWheelEvent zoomIn(QPointF(0, 0), QPointF(0, 0), QPoint(), QPoint(0, 1), Qt::NoButton,
                           Qt::NoModifier, Qt::NoScrollPhase, false);
        wheelEvent(&zoomIn);
        m_mosaicBounds = QRect();
        m_liveTile = new CStitchPixItem(pixmap, colour);
        m_liveTile->setShapeMode(QGraphicsPixmapItem::BoundingRectShape);
        m_liveTile->setZValue(kLiveTileZ);
        m_scene->addItem(m_liveTile);
        // The tried flag limits loading to one attempt, so a missing library does not cost a new
        // attempt with each mosaic.
        if (m_stitchMergeEnabled && !m_stitchLibrary && !m_stitchLibraryTried) {
            m_stitchLibraryTried = true;
            // A library that cannot be loaded is logged by the loader; tiles
            // are then placed unblended.
            m_stitchLibrary = GENERAL::AlgorithmLibrary::create();
        }
    }
    m_liveTile->setPixmap(pixmap);
    m_liveTile->setColour(colour);
    // From the wanted centre to the top-left corner: with the scene centre at (1000, 1000), offset
    // (200, 0) and a 400 x 300 tile, the tile goes to (1000, 850).
    m_liveTile->setPos(centre + offset - QPointF(w / 2, h / 2));

    if (place) {
        QImage background(w, h, QImage::Format_RGB888);
        QImage mask(w, h, QImage::Format_RGB888);
        background.fill(Qt::white);
        mask.fill(Qt::white);
        const QPointF at = m_liveTile->pos();
        // The live tile covers exactly the area being rendered. Hidden, it leaves only the mosaic
        // beneath it in the background; empty places stay white.
        m_liveTile->hide();
        {
            QPainter painter(&background);
            m_scene->render(&painter, QRectF(0, 0, w, h), QRectF(at, QSizeF(w, h)),
                            Qt::KeepAspectRatio);
        }
        m_liveTile->show();

        // The mask is black where the new tile overlaps tiles already placed and white elsewhere.
        QPainterPath placed;
        for (QGraphicsPixmapItem *item : m_placedTiles)
            if (m_liveTile->collidesWithItem(item))
                placed = placed.united(item->mapToScene(item->shape()));
        if (!placed.isEmpty()) {
            const QPainterPath overlap = m_liveTile->mapToScene(m_liveTile->shape()).intersected(placed);
            QPainter painter(&mask);
            // The overlap is in scene coordinates; shifting by the tile's position brings it into
            // the mask's own pixels.
            painter.translate(-at);
            painter.fillPath(overlap, Qt::black);
        }

        if (m_stitchMergeEnabled && m_stitchLibrary) {
            std::vector<unsigned char> tileBytes = packRows(tile);
            std::vector<unsigned char> backgroundBytes = packRows(background);
            std::vector<unsigned char> maskBytes = packRows(mask);
            OrvikSignal record;
            record.inputs = {tileBytes.data(), backgroundBytes.data(), maskBytes.data()};
            // The output is the same buffer as the first input, so the blended tile replaces the
            // packed one. The three vectors must outlive the call, as the record holds only
            // pointers to them.
            record.outputs = {tileBytes.data()};
            record.inChannels = 3;
            record.inCount = 3;
            record.height = h;
            record.width = w;
            record.flag = 1;
            record.intParams = {0};
            const int result = m_stitchLibrary->OrvikAlogrithmLiteProcess(&record, ORVIK_ALG_BLEND_TILE);
            // Only a result of 1 counts as success. Otherwise the pixmap made at the top is used
            // and the tile is placed unblended.
            if (result == 1) {
                unpackRows(tileBytes, &tile);
                pixmap = QPixmap::fromImage(tile);
            } else {
                qWarning() << "failed" << result;
            }
        }

        auto *placedTile = new QGraphicsPixmapItem(pixmap);
        placedTile->setShapeMode(QGraphicsPixmapItem::BoundingRectShape);
        placedTile->setZValue(kPlacedTileZ);
        placedTile->setPos(at);
        m_scene->addItem(placedTile);
        m_placedTiles.append(placedTile);
        m_mosaicBounds |= placedTile->sceneBoundingRect().toRect();
        centerOn(m_liveTile);
    }

    growSceneForTile(QRectF(centre + offset, QSizeF(w, h)), w, h);
}

// Doubles the scene's width or height when the tile comes within about one tile of an edge. Needs
// a live tile, which it moves along with the placed ones.
void KxDataViewer::growSceneForTile(const QRectF &tileRect, int w, int h)
{
    const QRectF before = m_scene->sceneRect();
    const bool growWidth = before.right() <= tileRect.right() + w || tileRect.left() - w <= 0;
    const bool growHeight = before.bottom() <= tileRect.bottom() + h || tileRect.top() - h <= 0;
    if (!growWidth && !growHeight)
        return;
    QRectF grown = before;
    if (growWidth)
        grown.setWidth(before.width() * 2);
    if (growHeight)
        grown.setHeight(before.height() * 2);
    m_scene->setSceneRect(grown);
    // Doubling keeps the top-left corner, so the centre moves: from 500 to 1000 for a scene 1000
    // wide starting at 0. All tiles shift by the same amount, because later offsets are measured
    // from the new centre.
    const QPointF shift = grown.center() - before.center();
    m_liveTile->moveBy(shift.x(), shift.y());
    m_mosaicBounds = QRect();
    for (QGraphicsPixmapItem *item : m_placedTiles) {
        item->moveBy(shift.x(), shift.y());
        m_mosaicBounds |= item->sceneBoundingRect().toRect();
    }
    const QPointF at = m_liveTile->sceneBoundingRect().center();
    // Shows an area of three by three tiles around the live one.
    fitInView(QRectF(at - QPointF(1.5 * w, 1.5 * h), QSizeF(3.0 * w, 3.0 * h)), Qt::KeepAspectRatio);
    centerOn(m_liveTile);
}

// Ends the mosaic: drops the live tile, renders the placed ones into a frame and passes that to
// setData. On the early returns below, the placed tiles stay in the scene.
void KxDataViewer::finishStitch()
{
    if (m_liveTile) {
        m_scene->removeItem(m_liveTile);
        delete m_liveTile;
        m_liveTile = nullptr;
    }
    // Nothing placed (also a second finish): no mosaic to show.
    if (m_placedTiles.isEmpty())
        return;
    // Both sides are rounded down to multiples of 4, so bounds of 1003 x 750 give a mosaic of 1000
    // x 748 and lose a few edge pixels.
    const QRect mosaic(m_mosaicBounds.topLeft(),
                       QSize(m_mosaicBounds.width() / 4 * 4, m_mosaicBounds.height() / 4 * 4));
    if (mosaic.width() <= 0 || mosaic.height() <= 0) {
        qWarning() << "finishStitch: mosaic" << m_mosaicBounds << "too small to render";
        return;
    }
    std::unique_ptr<KxData> frame;
    QImage target;
    try {
        frame.reset(new KxData(mosaic.width(), mosaic.height(), GENERAL::IMAGE_RGB24));
    } catch (const std::bad_alloc &) {
        qWarning() << "finishStitch: no memory for a mosaic of" << mosaic.size();
        GLOBAL::ExMessageBox::warningEx(
            this, tr("Stitch"),
            tr("Not enough memory to build the %1 x %2 mosaic; the tiles are kept.")
                .arg(mosaic.width())
                .arg(mosaic.height()));
        return;
    }
    KxData *pixels = frame.get();
    QGraphicsScene *scene = m_scene;
    QtConcurrent::run(QThreadPool::globalInstance(), [pixels, scene, mosaic]() {
        QElapsedTimer timer;
        timer.start();
        // Areas that no tile covers stay black.
        std::memset(pixels->GetData(), 0, size_t(pixels->m_len));
        // This QImage wraps the frame's buffer without owning it, so the scene is painted straight
        // into the frame.
        QImage image(pixels->m_data, pixels->m_width, pixels->m_height, pixels->m_width * 3,
                     QImage::Format_RGB888);
        QPainter painter(&image);
        scene->render(&painter, QRectF(image.rect()), QRectF(mosaic), Qt::KeepAspectRatio);
        painter.end();
        qDebug() << "render time using:" << timer.elapsed();
    }).waitForFinished();

    // The tiles are deleted only after the render has finished. removeItem hands ownership back
    // from the scene, hence the explicit delete.
    for (QGraphicsPixmapItem *item : m_placedTiles) {
        m_scene->removeItem(item);
        delete item;
    }
    m_placedTiles.clear();
    m_scene->setSceneRect(0, 0, mosaic.width(), mosaic.height());
    fitInView(m_scene->sceneRect(), Qt::KeepAspectRatio);

    KxData *still = frame.release();
    // An earlier hand-over must finish before its future is overwritten, or nothing could wait for
    // it any more.
    waitForStitchResult();
    m_stitchResult = QtConcurrent::run(QThreadPool::globalInstance(),
                                       [this, still]() { setData(still, false); });
}

// Blocks until the last mosaic has been passed through setData; returns at once if none was
// started.
void KxDataViewer::waitForStitchResult()
{
    m_stitchResult.waitForFinished();
}

CStitchPixItem *KxDataViewer::liveTile() const { return m_liveTile; }
QList<QGraphicsPixmapItem *> KxDataViewer::placedTiles() const { return m_placedTiles; }
QRect KxDataViewer::mosaicBounds() const { return m_mosaicBounds; }
CEDFPreviewItem *KxDataViewer::edfPreview() const { return m_edfPreview; }
bool KxDataViewer::hasStitchLibrary() const { return bool(m_stitchLibrary); }

// The item is created once and then reused, with later calls only swapping its pixmap. It is shown
// each time because hideEDFPreview hides it without deleting it.
void KxDataViewer::SetEDFPreview(const QPixmap &pixmap)
{
    if (!m_edfPreview) {
        m_edfPreview = new CEDFPreviewItem(pixmap);
        m_edfPreview->setZValue(kEdfPreviewZ);
        m_scene->addItem(m_edfPreview);
    }
    m_edfPreview->setPixmap(pixmap);
    m_edfPreview->show();
    m_edfPreview->refresh();
}

void KxDataViewer::hideEDFPreview()
{
    if (m_edfPreview)
        m_edfPreview->hide();
}

void KxDataViewer::refreshEdfPreview()
{
    if (m_edfPreview)
        m_edfPreview->refresh();
}

} // namespace UI
} // namespace ORVIK
