/*
 * Shows an image inside the frame that BoxShape manages. The image comes from the built-in icon,
 * the OnImageSelected slot or a file picked on double click, and DrawOutline scales it at each
 * paint.
 */
#include "picture.h"

#include "ioverlayermanager.h"
#include "measuresettingssource.h"

#include <QDebug>
#include <QPainter>


namespace ORVIK {
namespace MEASURE {
namespace SHAPE {

namespace {

Picture::FileChooser &fileChooser()
{
    // One chooser serves all pictures; it is created empty on first use.
    static Picture::FileChooser chooser;
    return chooser;
}

} // namespace

void Picture::SetFileChooser(FileChooser chooser)
{
    fileChooser() = std::move(chooser);
}

Picture::Picture(QPoint point, INTERFACES::IOverlayerManager *manager, bool showHandles)
    : BoxShape(point, manager, showHandles, SHAPE_PICTURE)
    , m_image(QStringLiteral(":/new/icon_files/resource/hi_dpi/measure_icon/picture_normal.png"))
{
}

void Picture::OnImageSelected(QImage image, QString)
{
    m_image = image;
}

void Picture::OnMouseRelease(QPoint point)
{
    BoxShape::OnMouseRelease(point);
    if (m_labelHit)
        ClampLabel();
}

void Picture::OnMouseDoubleClick(QPoint)
{
    const FileChooser &chooser = fileChooser();
    // Calling an empty std::function would throw.
    if (!chooser) {
        qDebug("picture shape: no file dialog installed");
        return;
    }
    const QString path = chooser(tr("Open Image File"), MeasureSettingsSource::current().pictureFolder(),
                                 tr("Images (*.png *.bmp *.jpg *.tiff *.tif *.ico)"));
    if (path.isEmpty())
        return;
    m_image = QImage(path);
    if (m_image.isNull())
        qWarning() << "picture shape: cannot read" << path;
}

// Left empty on purpose of the display: a picture adds no measurements to the label.
void Picture::FillLabel(MeasureLabel *, double, double) const {}

void Picture::DrawOutline(QPainter *painter, const QRect &frame) const
{
    const int fw = frame.width(), fh = frame.height();
    if (!m_image.isNull() && m_image.width() > 0 && m_image.height() > 0 && fw > 0 && fh > 0) {
        int w = fw, h = fh;
        // The side that is too long is shortened and the rest centred: a square image in a 200x100
        // frame becomes 100x100, 50 from the left.
        if (m_property.keepRatio) {
            const float ratio = float(m_image.width()) / float(m_image.height());
            if (float(fw) / float(fh) > ratio)
                w = int(fh * ratio);
            else
                h = int(fw / ratio);
        }
        const QRect target(frame.x() + (fw - w) / 2, frame.y() + (fh - h) / 2, w, h);
        // The value acts as opacity: 255 is opaque, 0 invisible.
        painter->setOpacity(m_property.transparent / 255.0);
        painter->drawImage(target, m_image);
        painter->drawText(target.topLeft(),
                          QString::asprintf("%.1f%%", double(float(w) / float(m_image.width()) * 100)));
        // Full opacity returns before the frame is drawn.
        painter->setOpacity(1.0);
    }
    painter->drawRect(frame);
}

} // namespace SHAPE
} // namespace MEASURE
} // namespace ORVIK
