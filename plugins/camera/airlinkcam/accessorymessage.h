#pragma once

// Messages to the microscope accessory behind the HD Wi-Fi camera, carried
// as hex text in the camera command "comdmicx": 81 01 L command data...
// checksum FF, the checksum being the low byte of the sum of bytes 1 to 2+L.

#include <QByteArray>
#include <QList>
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
};

} // namespace PLUGIN
} // namespace ORVIK
