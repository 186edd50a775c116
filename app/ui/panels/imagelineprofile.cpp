#include "imagelineprofile.h"

namespace ORVIK {
namespace UI {

ImageLineProfile::ImageLineProfile(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ImageLineProfile"));
}

ImageLineProfile::~ImageLineProfile() = default;

void ImageLineProfile::SetWindowsStyle(int style)
{
    m_style = style;
}

void ImageLineProfile::OnOverlayerChanged(QString json)
{
    m_overlay = json;
}

} // namespace UI
} // namespace ORVIK
