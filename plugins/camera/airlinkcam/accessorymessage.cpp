/*
 * Builds the hex text sent to the accessory and turns its hex answers back into values, while the
 * sending itself is left to the caller. carrier() wraps a finished message in the JSON request for
 * the camera. readInfo() and readTable() split an answer with pieces() and match its header bytes
 * before they take a value from it. readTable() returns the same array form that tableWrite()
 * takes, so a nosepiece table can be read, changed and written back whole. The functions share no
 * state, and objectives() works on a separate JSON list of names.
 */
#include "accessorymessage.h"

#include "airlinkrequest.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace ORVIK {
namespace PLUGIN {

QString AccessoryMessage::inquiry()
{
    // The 03 before FF is the checksum: 01 + 01 + 01.
    return QStringLiteral("8101010103FF");
}

QString AccessoryMessage::illumination(unsigned level)
{
    // Clamping keeps the level to two hex digits, so the message length stays fixed.
    const unsigned byte = std::min(level, 255u);
    // The 5 is the sum of the fixed bytes 01, 02 and 02. Level 200 gives "81010202C8cdFF"; level
    // 255 wraps to the checksum 04.
    return QStringLiteral("81010202") + QString::number(byte, 16).rightJustified(2, QLatin1Char('0')).toUpper()
        + QString::number((byte + 5) & 0xFF, 16).rightJustified(2, QLatin1Char('0')) + QStringLiteral("FF");
}

QByteArray AccessoryMessage::carrier(const QString &message)
{
    AirlinkObject params;
    // msg_len counts hex characters, not bytes: 12 for the six-byte inquiry. pieces() halves its
    // length for the same reason.
    params.add("msg_str", message).add("msg_len", int(message.size()));
    return AirlinkRequest::command(QStringLiteral("comdmicx"), &params);
}

QList<int> AccessoryMessage::pieces(const QString &text, int length)
{
    QList<int> values;
    if (length <= 0)
        return values;
    // An odd length still counts its last character as a piece: 5 gives 3 pieces.
    const int count = length / 2 + length % 2;
    for (int i = 0; i < count; ++i) {
        // mid() returns an empty string past the end, so the inner loop is skipped and the value
        // stays 0.
        const QString piece = text.mid(i * 2, 2);
        int value = 0;
        for (const QChar c : piece) {
            const ushort u = c.unicode();
            const int digit = (u >= '0' && u <= '9') ? u - '0'
                : (u >= 'a' && u <= 'f')             ? u - 'a' + 10
                : (u >= 'A' && u <= 'F')             ? u - 'A' + 10
                                                     : -1;
            if (digit < 0) {
                // One bad character voids the whole piece, including a digit already read: "8 "
                // gives 0, not 8.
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
    // Info starts with valid false, so a refused answer returns empty texts. The 14 extra
    // characters are the seven pieces the header check needs: "810104A1" with a claimed length of
    // 14 is accepted, and its missing pieces read 0. The limit also keeps a huge claim from making
    // a huge list.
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

QString AccessoryMessage::tableInquiry()
{
    return QStringLiteral("8101010608FF");
}

QJsonArray AccessoryMessage::readTable(const QString &text, int length)
{
    QJsonArray table;
    // Only the pieces the text holds: a longer claim adds nothing.
    const QList<int> bytes = pieces(text, std::min(length, int(text.size())));
    if (bytes.size() < 4 || bytes.at(0) != 0x81 || bytes.at(1) != 0x01 || bytes.at(3) != 0xA2)
        return table;
    // The length byte counts the command byte too, hence the minus 1: 0B (11) means 5 holes. The
    // loop also stops before a pair whose second byte is absent.
    const int holes = (bytes.at(2) - 1) / 2;
    for (int k = 0; k < holes && 5 + 2 * k < bytes.size(); ++k) {
        const float magnification = float(bytes.at(4 + 2 * k)) + float(bytes.at(5 + 2 * k)) * 0.01f;
        table.append(QJsonObject{{QStringLiteral("hole"), k}, {QStringLiteral("magnification"), double(magnification)}});
    }
    return table;
}

bool AccessoryMessage::tableWrite(const QJsonArray &table, QString *message, QString *why)
{
    const auto tr = [](const char *text) { return QCoreApplication::translate("propertyexdlg", text); };
    int data[10] = {};
    bool present[5] = {};
    for (const QJsonValue &entry : table) {
        const QJsonObject object = entry.toObject();
        const int hole = object.value(QStringLiteral("hole")).toInt(-1);
        // An entry without a usable hole number reads -1 and is skipped. If a hole appears twice,
        // the later entry wins.
        if (hole < 0 || hole > 4)
            continue;
        const double magnification = object.value(QStringLiteral("magnification")).toDouble();
        const double whole = std::floor(magnification);
        // Written as a negated range test so that NaN, which fails both comparisons, is refused as
        // well.
        if (!(whole >= 0 && whole <= 255)) {
            *why = tr("The magnification %1 of hole %2 does not fit the microscope's table (0 to 255).")
                       .arg(magnification).arg(hole);
            return false;
        }
        // 1.25 is stored as the bytes 1 and 25, which become "0119" in the message.
        data[2 * hole] = int(whole);
        data[2 * hole + 1] = int((magnification - whole) * 100);
        present[hole] = true;
    }
    // The message carries ten data bytes at fixed positions, so a hole left out would be written
    // as magnification 0. Refusing leaves *message untouched.
    for (bool p : present) {
        if (!p) {
            *why = tr("The nosepiece table was not read from the microscope: nothing is written.");
            return false;
        }
    }
    const auto hex = [](int value) { return QString::number(value, 16).rightJustified(2, QLatin1Char('0')); };
    QString text;
    // 0x13 is the sum of the fixed bytes 01, 0B and 07 that precede the data.
    int sum = 0x13;
    for (int byte : data) {
        text += hex(byte);
        sum += byte;
    }
    *message = (QStringLiteral("81010B07") + text + hex(sum & 0xFF) + QStringLiteral("FF")).toUpper();
    return true;
}

QList<QPair<QString, double>> AccessoryMessage::objectives(const QByteArray &json)
{
    QList<QPair<QString, double>> list;
    // Text that does not parse gives a null document, whose object() is empty, so the list is
    // empty too.
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    for (auto it = object.begin(); it != object.end(); ++it)
        list.append({it.key(), it.value().toObject().value(QStringLiteral("magnification")).toDouble(0)});
    // The JSON object hands out its keys in text order, which puts "100X" before "10X"; sorting by
    // number corrects that. An entry without a magnification counts as 0 and comes first.
    std::stable_sort(list.begin(), list.end(), [](const QPair<QString, double> &a, const QPair<QString, double> &b) {
        return a.second < b.second || (a.second == b.second && a.first < b.first);
    });
    return list;
}

QByteArray AccessoryMessage::defaultObjectives()
{
    // objectives() reads the magnification and ignores holeindex. These indexes start at 1, while
    // the nosepiece table's holes start at 0.
    return QByteArrayLiteral("{\"1.25X\":{\"magnification\":1.25,\"holeindex\":1},"
                             "\"4X\":{\"magnification\":4,\"holeindex\":2},"
                             "\"10X\":{\"magnification\":10,\"holeindex\":3},"
                             "\"20X\":{\"magnification\":20,\"holeindex\":4},"
                             "\"40X\":{\"magnification\":40,\"holeindex\":5},"
                             "\"50X\":{\"magnification\":50,\"holeindex\":6},"
                             "\"60X\":{\"magnification\":60,\"holeindex\":7},"
                             "\"100X\":{\"magnification\":100,\"holeindex\":8}}");
}

} // namespace PLUGIN
} // namespace ORVIK
