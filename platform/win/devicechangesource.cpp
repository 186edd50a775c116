#include "devicechangesource.h"

namespace TvWin {

bool parseUsbProduct(const QString &product, quint16 *vendorId, quint16 *productId)
{
    return Win::parseUsbProduct(product.toStdString(), vendorId, productId);
}

DeviceChangeSource::DeviceChangeSource(QObject *parent)
    : QObject(parent)
{
    // Queued connections (a source in another thread) copy the event.
    qRegisterMetaType<TvWin::DeviceChangeEvent>();
}

DeviceChangeSource::~DeviceChangeSource() = default;

} // namespace TvWin
