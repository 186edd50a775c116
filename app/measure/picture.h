#pragma once

#include "boxshape.h"

#include <QImage>

#include <functional>

namespace ORVIK {
namespace MEASURE {
namespace SHAPE {

// A picture fitted into a frame (type 15) with its display zoom in per cent;
// the frame is the box of BoxShape, dragged and adjusted as the rectangle's. The image is not in the overlay text: a picture read
// from it shows the default icon. An image that is empty or has a zero side
// gives the frame only.
class Picture : public BoxShape
{
    Q_OBJECT

public:
    // Asks for an image file: (title, start folder, filter) -> path, empty
    // when cancelled. The shell installs one over its dialogs; without it a
    // double click chooses nothing.
    using FileChooser = std::function<QString(const QString &, const QString &, const QString &)>;
    static void SetFileChooser(FileChooser chooser);

    Picture(QPoint point, INTERFACES::IOverlayerManager *manager, bool showHandles);

    QImage Image() const { return m_image; }

    // Ends the drag as the rectangle does, then keeps a dragged label inside
    // the image.
    void OnMouseRelease(QPoint point) override;
    // Chooses a new image file; a cancelled choice keeps the image, a file
    // that does not load leaves it empty.
    void OnMouseDoubleClick(QPoint point) override;
public slots:
    void OnImageSelected(QImage image, QString name);

protected:
    void DrawOutline(QPainter *painter, const QRect &view) const override;
    void FillLabel(MeasureLabel *label, double w, double h) const override;

private:

    QImage m_image;
};

} // namespace SHAPE
} // namespace MEASURE
} // namespace ORVIK
