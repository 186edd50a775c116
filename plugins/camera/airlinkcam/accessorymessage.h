#pragma once

// Messages to the microscope accessory behind the HD Wi-Fi camera, carried
// as hex text in the camera command "comdmicx": 81 01 L command data...
// checksum FF, the checksum being the low byte of the sum of bytes 1 to 2+L.

#include <QByteArray>
#include <QJsonArray>
#include <QList>
#include <QPair>
#include <QString>

namespace ORVIK {
namespace PLUGIN {

class AccessoryMessage
{
public:
    // "8101010103FF": the illumination level and magnification.
    static QString inquiry();
    // "81010202" LL cc "FF": the level (clamped to 0..255) in upper-case
    // hex, its checksum (level + 5, low byte) in lower case.
    static QString illumination(unsigned level);
    // {"cmd":"comdmicx","comdmicx":{"msg_str":message,"msg_len":length}}.
    static QByteArray carrier(const QString &message);

    // The answer's bytes: half of length (rounded up) two-digit pieces of
    // text, each read as hex digits; a piece past the text or holding any
    // other character (a blank, a sign) reads 0.
    static QList<int> pieces(const QString &text, int length);

    struct Info
    {
        bool valid = false;
        QString magnification;
        QString brightness;
    };
    // The inquiry's answer: at least seven pieces starting 81 01 xx A1;
    // piece 4 the brightness, piece 5 plus piece 6 / 100 the magnification.
    static Info readInfo(const QString &text, int length);

    // The nosepiece table: one {"hole": k, "magnification": m} per hole.
    // "8101010608FF": asks for it.
    static QString tableInquiry();
    // Its answer, 81 01 L A2 then (whole, hundredths) pairs: (L - 1) / 2
    // holes, as many as the text holds; empty for another header.
    static QJsonArray readTable(const QString &text, int length);
    // "81010B07", two bytes (whole, hundredths) for each of the holes 0 to
    // 4, the checksum (low byte) and "FF", upper case. Refused (false, why
    // says it) unless all five holes are in the table, each with a whole
    // part of 0 to 255.
    static bool tableWrite(const QJsonArray &table, QString *message, QString *why);

    // The objective list (a JSON object of name -> {"magnification": m,
    // ...}) as (name, magnification), by magnification, then by name;
    // empty for text that is not an object. defaultObjectives() is the list
    // used when none is set.
    static QList<QPair<QString, double>> objectives(const QByteArray &json);
    static QByteArray defaultObjectives();
};

} // namespace PLUGIN
} // namespace ORVIK
