#include "accessorymessage.h"

#include "airlinkrequest.h"

#include <algorithm>

namespace ORVIK {
namespace PLUGIN {

QString AccessoryMessage::inquiry()
{
    return QStringLiteral("8101010103FF");
}

QString AccessoryMessage::illumination(unsigned level)
{
    const unsigned byte = std::min(level, 255u);
    return QStringLiteral("81010202") + QString::number(byte, 16).rightJustified(2, QLatin1Char('0')).toUpper()
        + QString::number((byte + 5) & 0xFF, 16).rightJustified(2, QLatin1Char('0')) + QStringLiteral("FF");
}

QByteArray AccessoryMessage::carrier(const QString &message)
{
    AirlinkObject params;
    params.add("msg_str", message).add("msg_len", int(message.size()));
    return AirlinkRequest::command(QStringLiteral("comdmicx"), &params);
}

QList<int> AccessoryMessage::pieces(const QString &text, int length)
{
    QList<int> values;
    if (length <= 0)
        return values;
    const int count = length / 2 + length % 2;
    for (int i = 0; i < count; ++i) {
        const QString piece = text.mid(i * 2, 2);
        int value = 0;
        for (const QChar c : piece) {
            const ushort u = c.unicode();
            const int digit = (u >= '0' && u <= '9') ? u - '0'
                : (u >= 'a' && u <= 'f')             ? u - 'a' + 10
                : (u >= 'A' && u <= 'F')             ? u - 'A' + 10
                                                     : -1;
            if (digit < 0) {
                value = 0;
                break;
            }
            value = value * 16 + digit;
        }
        values.append(value);
    }
    return values;
}

AccessoryMessage::Info AccessoryMessage::readInfo(const QString &text, int length)
{
    Info info;
    // A longer claimed length only gives pieces that read 0.
    const QList<int> bytes = pieces(text, std::min(length, int(text.size()) + 14));
    if (bytes.size() < 7 || bytes.at(0) != 0x81 || bytes.at(1) != 0x01 || bytes.at(3) != 0xA1)
        return info;
    info.valid = true;
    info.brightness = QStringLiteral("%1").arg(unsigned(bytes.at(4)), 0, 10);
    info.magnification = QStringLiteral("%1").arg(double(bytes.at(5) + bytes.at(6) / 100), 0, 'g', 6);
    return info;
}

} // namespace PLUGIN
} // namespace ORVIK
