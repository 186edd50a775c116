#include "galleryview.h"

namespace ORVIK {
namespace UI {

GalleryView::GalleryView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("GalleryView"));
    setMinimumHeight(40);
}

GalleryView::~GalleryView() = default;

void GalleryView::showFolder(const QString &folder)
{
    m_folder = folder;
}

} // namespace UI
} // namespace ORVIK
