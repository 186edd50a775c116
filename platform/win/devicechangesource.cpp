#include "devicechangesource.h"

#include <QVector>

namespace TvWin {

namespace {

bool parseHex16(const QStringRef &text, quint16 *value)
{
    if (text.isEmpty() || text.size() > 4)
        return false;
    quint16 result = 0;
    for (const QChar c : text) {
        const int digit = c >= '0' && c <= '9'   ? c.unicode() - '0'
                          : c >= 'a' && c <= 'f' ? c.unicode() - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c.unicode() - 'A' + 10
                                                 : -1;
        if (digit < 0)
            return false;
        result = quint16(result * 16 + digit);
    }
    *value = result;
    return true;
}

} // namespace

bool parseUsbProduct(const QString &product, quint16 *vendorId, quint16 *productId)
{
    *vendorId = 0;
    *productId = 0;
    const QVector<QStringRef> fields = product.splitRef(QLatin1Char('/'));
    quint16 vid = 0;
    quint16 pid = 0;
    quint16 bcd = 0;
    if (fields.size() != 3 || !parseHex16(fields[0], &vid) || !parseHex16(fields[1], &pid)
        || !parseHex16(fields[2], &bcd))
        return false;
    *vendorId = vid;
    *productId = pid;
    return true;
}

DeviceChangeSource::DeviceChangeSource(QObject *parent)
    : QObject(parent)
{
    // Queued connections (a source in another thread) copy the event.
    qRegisterMetaType<TvWin::DeviceChangeEvent>();
}

DeviceChangeSource::~DeviceChangeSource() = default;

} // namespace TvWin
