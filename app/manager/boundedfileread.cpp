/*
 * Reads a file into memory under a size limit, first by its reported size and then in chunks for
 * what lies beyond it.
 */
#include "boundedfileread.h"

#include <QFile>

#include <algorithm>

namespace ORVIK {
namespace GLOBAL {

namespace {

constexpr qint64 kChunkBytes = 64 * 1024;

} // namespace

bool readBoundedFile(QFile &file, qint64 maxBytes, QByteArray &bytes, QString &reason)
{
    bytes.clear();
    const auto tooLarge = [&] {
        bytes.clear();
        reason = QStringLiteral("larger than %1 bytes").arg(maxBytes);
        return false;
    };
    const qint64 left = file.size() - file.pos();
    if (left > maxBytes)
        return tooLarge();
    if (left > 0)
        bytes = file.read(left);
    while (!file.atEnd()) {
        // Asks for at most one byte over the limit, enough to notice an excess: with a limit of 10
        // and 10 bytes held it requests 1, and receiving it means too large.
        const QByteArray chunk = file.read(std::min(kChunkBytes, maxBytes + 1 - qint64(bytes.size())));
        if (chunk.isEmpty())
            break;
        bytes += chunk;
        if (bytes.size() > maxBytes)
            return tooLarge();
    }
    if (file.error() != QFileDevice::NoError) {
        bytes.clear();
        reason = file.errorString();
        return false;
    }
    return true;
}

} // namespace GLOBAL
} // namespace ORVIK
