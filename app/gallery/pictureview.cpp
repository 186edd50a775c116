/*
 * Fits the scene rectangle and the grid of a GalleyScene to the view's width from within the
 * resize event.
 */
#include "pictureview.h"

#include "galleyscene.h"

#include <QResizeEvent>

#include <cmath>

namespace ORVIK {
namespace UI {

PictureView::PictureView(QWidget *parent)
    : QGraphicsView(parent)
{
}

void PictureView::resizeEvent(QResizeEvent *event)
{
    auto *gallery = qobject_cast<GalleyScene *>(scene());
    if (gallery && event->size() != size()) {
        const int columns = GalleyScene::columnsFor(width());
        const int count = gallery->items().size();
        // 7 items in 3 columns need ceil(2.33) = 3 rows; an empty scene keeps one.
        const int rows = std::max(1, int(std::ceil(double(count) / columns)));
        gallery->setSceneRect(0, 0, columns * GalleyScene::kCellWidth,
                              rows * GalleyScene::kCellHeight);
        gallery->reflow(columns);
    }
    QGraphicsView::resizeEvent(event);
}

} // namespace UI
} // namespace ORVIK
