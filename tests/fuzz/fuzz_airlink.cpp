// HD Wi-Fi camera replies, accessory answers and "wifi_camera.config": an
// accessory answer is read only when it starts 81 01; a reply member is an
// object (empty for text that is not an object holding it); size texts read
// 0 x 0 without "*"; a config that is not an object gives an empty address
// and bit rate 0 and is kept whole as ".bak", a sound one is left as it is;
// a still's bytes give no frame or one of the decoded (or scaled) size.
//
// Input: the first byte picks the config (odd), a still (4) or a reply
// (other even values).

#include "fuzzkit.h"

#include "accessorymessage.h"
#include "airlinkconfig.h"
#include "airlinkrequest.h"
#include "airlinkstill.h"
#include "kxdata.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

using ORVIK::PLUGIN::AirlinkConfig;
using ORVIK::PLUGIN::AirlinkObject;
using ORVIK::PLUGIN::AirlinkRequest;

void writeSeeds(const QDir &seeds)
{
    TvFuzz::writeSeed(seeds, QStringLiteral("reply"),
                      QByteArray("\x02") + R"({"cmd":"stream","stream":{"code":0,"wh":"1920*1080",)"
                                           R"("range":{"wh":["2592*1944","1280*720"]}}})");
    TvFuzz::writeSeed(seeds, QStringLiteral("accessory"), QByteArray("\x02" "810107A13204C8FF"));
    TvFuzz::writeSeed(seeds, QStringLiteral("nosepiece"), QByteArray("\x02" "81010BA2011904000A001400280012FF"));
    TvFuzz::writeSeed(seeds, QStringLiteral("exposure"),
                      QByteArray("\x02") + R"({"cmd":"img_meexposure","img_meexposure":{"expo_type":1,)"
                                           R"("range":{"a_gain":{"min":1,"max":16}}}})");
    QImage picture(64, 48, QImage::Format_RGB888);
    picture.fill(QColor(10, 200, 30));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    TV_FUZZ_CHECK(picture.save(&buffer, "JPG", 80));
    TvFuzz::writeSeed(seeds, QStringLiteral("still"), QByteArray("\x04") + jpeg);
    AirlinkConfig config;
    config.ip = QStringLiteral("127.0.0.1");
    const QString path = seeds.filePath(QStringLiteral("config.tmp"));
    TV_FUZZ_CHECK(config.save(path));
    TvFuzz::writeSeed(seeds, QStringLiteral("config"), QByteArray("\x01") + TvFuzz::readBytes(path));
    QFile::remove(path);
}

namespace {

void fuzzReply(const QByteArray &bytes)
{
    for (const char *command : {"stream", "img_meexposure", "image"}) {
        const QJsonObject member = AirlinkRequest::replyMember(bytes, QString::fromLatin1(command));
        const QJsonDocument document = QJsonDocument::fromJson(bytes);
        if (!document.isObject())
            TV_FUZZ_CHECK(member.isEmpty());
        const QString wh = member.value(QStringLiteral("wh")).toString();
        int width = -1;
        int height = -1;
        ORVIK::PLUGIN::parseSizeText(wh, &width, &height);
        if (!wh.contains(QLatin1Char('*')))
            TV_FUZZ_CHECK(width == 0 && height == 0);
    }
    // An accessory answer: valid only as 81 01 xx A1 with seven pieces.
    const QString text = QString::fromLatin1(bytes);
    for (const int length : {int(text.size()), 14, 0, -1, 1 << 30}) {
        const ORVIK::PLUGIN::AccessoryMessage::Info info = ORVIK::PLUGIN::AccessoryMessage::readInfo(text, length);
        if (info.valid) {
            TV_FUZZ_CHECK(text.startsWith(QLatin1String("8101"), Qt::CaseInsensitive));
            bool ok = false;
            TV_FUZZ_CHECK(info.brightness.toUInt(&ok) <= 255 && ok);
            TV_FUZZ_CHECK(info.magnification.toDouble(&ok) <= 257 && ok);
        }
    }
    // A nosepiece answer: never more holes than the text holds pairs for.
    for (const int length : {int(text.size()), 32, 0, 1 << 30}) {
        const QJsonArray table = ORVIK::PLUGIN::AccessoryMessage::readTable(text, length);
        TV_FUZZ_CHECK(table.size() <= qMax(0, ((int(text.size()) + 1) / 2 - 4) / 2));
        for (const QJsonValue &hole : table) {
            const double m = hole.toObject().value(QStringLiteral("magnification")).toDouble(-1);
            TV_FUZZ_CHECK(m >= 0 && m <= 258);
        }
        QString message;
        QString why;
        if (ORVIK::PLUGIN::AccessoryMessage::tableWrite(table, &message, &why))
            TV_FUZZ_CHECK(message.size() == 32 && message.startsWith(QLatin1String("81010B07")));
    }
    // Any text goes into a request as one JSON string.
    AirlinkObject object;
    object.add("t", QString::fromUtf8(bytes));
    const QJsonDocument request = QJsonDocument::fromJson(object.toJson());
    TV_FUZZ_CHECK(request.isObject());
    TV_FUZZ_CHECK(request.object().value(QStringLiteral("t")).toString() == QString::fromUtf8(bytes));
}

void fuzzStill(const uint8_t *data, size_t size)
{
    for (const QSize &asked : {ORVIK::PLUGIN::kAirlinkScaledStill, QSize(64, 48)}) {
        std::unique_ptr<ORVIK::GENERAL::KxData> still(ORVIK::PLUGIN::airlinkStillFrame(data, int(size), asked));
        if (!still)
            continue;
        const QImage image = QImage::fromData(data, int(size), "jpg");
        TV_FUZZ_CHECK(!image.isNull());
        const QSize made(still->m_width, still->m_height);
        TV_FUZZ_CHECK(made == image.size() || made == ORVIK::PLUGIN::kAirlinkScaledStill);
    }
}

void fuzzConfig(const uint8_t *data, size_t size)
{
    TvFuzz::clearFolderExcept();
    const QString path = TvFuzz::writeInput(QString::fromLatin1(AirlinkConfig::kFileName), data, size);
    const QByteArray before = TvFuzz::readBytes(path);
    const AirlinkConfig config = AirlinkConfig::load(path);
    if (QJsonDocument::fromJson(before).isObject()) {
        TV_FUZZ_CHECK(TvFuzz::readBytes(path) == before);
        TV_FUZZ_CHECK(TvFuzz::folderFiles() == QStringList{QString::fromLatin1(AirlinkConfig::kFileName)});
    } else {
        TV_FUZZ_CHECK(config.ip.isEmpty() && config.bitRate == 0 && config.gain == 1);
        TV_FUZZ_CHECK(TvFuzz::readBytes(path + QStringLiteral(".bak")) == before);
        TV_FUZZ_CHECK(TvFuzz::takeWarnings() > 0);
    }
}

} // namespace

void fuzzOne(const uint8_t *data, size_t size)
{
    if (size == 0)
        return;
    if (data[0] & 1)
        fuzzConfig(data + 1, size - 1);
    else if (data[0] == 4)
        fuzzStill(data + 1, size - 1);
    else
        fuzzReply(QByteArray(reinterpret_cast<const char *>(data + 1), int(size - 1)));
}

TV_FUZZ_TARGET
