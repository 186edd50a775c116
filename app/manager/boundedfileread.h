#pragma once

#include <QByteArray>
#include <QString>

class QFile;

namespace ORVIK {
namespace GLOBAL {

// Reads the rest of an open file by its real size, never more than maxBytes:
// a small file costs its own size, a file that grows while read is read on
// in chunks up to the bound. False with a reason ("larger than N bytes", or
// the device's error) when the file is over the bound or cannot be read;
// bytes then holds nothing.
bool readBoundedFile(QFile &file, qint64 maxBytes, QByteArray &bytes, QString &reason);

} // namespace GLOBAL
} // namespace ORVIK
