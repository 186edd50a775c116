/*
 * Packs a dotted version into one integer so that versions compare as numbers; as text, "5.9"
 * would sort after "5.15".
 */
#include "qtversioncheck.h"

#include <QString>
#include <QStringList>

namespace ORVIK {
namespace GLOBAL {

int qtVersionNumber(const QString &version)
{
    const QStringList parts = version.split('.');
    int value = 0;
    for (int i = 0; i < 3; ++i) {
        const int part = i < parts.size() ? parts.at(i).toInt() : 0;
        // "5.15.2" goes through 5 and 1295 to 331522.
        value = value * 256 + part;
    }
    return value;
}

bool isQtVersionSupported(const QString &runtime, const QString &required)
{
    return qtVersionNumber(runtime) >= qtVersionNumber(required);
}

} // namespace GLOBAL
} // namespace ORVIK
