/*
 * Translates between unit list entries, unit codes and suffixes, and between colours and 32-bit
 * words, without keeping state.
 */
#include "measureproperty.h"

namespace ORVIK {
namespace GENERAL {

namespace {
// Swapping 1 and 3 is the sole change, which is why unitEntryOfCode can reuse the same table.
const int kUnitCodes[] = {0, 3, 2, 1, 4};
}

int unitCodeOfEntry(int entry)
{
    return entry >= 0 && entry < 5 ? kUnitCodes[entry] : 0;
}

int unitEntryOfCode(int code)
{
    return unitCodeOfEntry(code);
}

QString unitSuffixOfEntry(int entry)
{
    switch (entry) {
    case 0:
        return QStringLiteral(" pixel");
    case 1:
        return QStringLiteral(" \u03bcm");
    case 2:
        return QStringLiteral(" mm");
    case 3:
        return QStringLiteral(" cm");
    case 4:
        return QStringLiteral(" inch");
    default:
        return QString();
    }
}

qint32 colorWord(const QColor &color)
{
    // The parts are made unsigned before shifting, since alpha 255 shifted by 24 does not fit a
    // signed int.
    const quint32 word = (quint32(color.alpha()) << 24) | (quint32(color.red()) << 16)
                         | (quint32(color.green()) << 8) | quint32(color.blue());
    return qint32(word);
}

QColor opaqueColorOfWord(qint64 word)
{
    // The mask drops the sign extension of a negative word: -1 becomes 0xffffffff and gives white.
    const quint32 bits = quint32(word & 0xffffffff);
    return QColor((bits >> 16) & 0xff, (bits >> 8) & 0xff, bits & 0xff);
}

} // namespace GENERAL
} // namespace ORVIK
