/*
 * Converts single values between memory and the JSON overlay text. Strings are escaped on the way
 * out, and the readers turn missing or unusable JSON into an empty text or the caller's fallback.
 * The functions share no state, so they can be called in any order.
 */
#include "overlaytext.h"

#include <QJsonObject>
#include <QJsonValue>

#include <cmath>
#include <cstdint>

namespace ORVIK {
namespace MEASURE {

QString overlayString(const QString &text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"': out += QLatin1String("\\\""); break;
        case '\\': out += QLatin1String("\\\\"); break;
        case '\b': out += QLatin1String("\\b"); break;
        case '\f': out += QLatin1String("\\f"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

QString readOverlayDescription(const QJsonObject &shape)
{
    const QJsonValue written = shape.value(QLatin1String(OverlayKey::kDescribe));
    // Presence decides, not content: a "discribe" member that is empty or not a string still gives
    // an empty text, and "describe" is not tried.
    if (!written.isUndefined())
        return written.toString();
    return shape.value(QLatin1String(OverlayKey::kDescribeAlternate)).toString();
}

int argbToSigned(quint32 argb)
{
    return static_cast<int>(static_cast<std::int32_t>(argb));
}

quint32 argbFromSigned(int value)
{
    return static_cast<quint32>(value);
}

quint32 readArgb(const QJsonValue &value, quint32 fallback)
{
    if (!value.isDouble())
        return fallback;
    const double d = value.toDouble();
    // The range test must precede the cast, because converting a double outside the target's range
    // is undefined.
    if (!std::isfinite(d) || std::trunc(d) != d || d < double(INT32_MIN) || d > double(UINT32_MAX))
        return fallback;
    // Going through 64 bits lets a negative number wrap: -1 becomes 0xFFFFFFFF.
    return static_cast<quint32>(static_cast<std::int64_t>(d));
}

} // namespace MEASURE
} // namespace ORVIK
