// Plover control channel and config: the stream splits into lines no longer
// than the bound, every line parses to a kind (Invalid says why), a play URL
// is used only for the camera's own address and scheme; the config file
// loads to defaults when it is not an object, and loading writes nothing.
//
// Input: the first byte picks the config (odd) or the stream (even); the
// stream is fed in pieces whose sizes come from the following bytes.

#include "fuzzkit.h"

#include "ploverconfig.h"
#include "plovercontrolpacket.h"
#include "ploverlinebuffer.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

using ORVIK::PLUGIN::PloverConfig;
using ORVIK::PLUGIN::PloverControlPacket;
using ORVIK::PLUGIN::PloverLineBuffer;

void writeSeeds(const QDir &seeds)
{
    QByteArray stream("\x02");
    stream += PloverControlPacket::getPlayUrl() + "\r\n";
    stream += "{\"method\":\"getPlayUrlResponse\",\"parameters\":{\"playUrl\":\"rtsp://127.0.0.1:8554/0/main\"}}\r\n";
    stream += "{\"method\":\"getPlayUrlResponse\",\"parameters\":{}}\r\n";
    stream += PloverControlPacket::apply(QStringLiteral("86903")) + "\r\n";
    stream += PloverControlPacket::setGain(7) + "\n" + PloverControlPacket::setIntegrationTime(300) + "\r\n";
    stream += "{\"method\":\"getPlayUrlResponse\",\"parameters\":{\"playUrl\":\"rtsp://user@10.0.0.1/x\"}}\n";
    TvFuzz::writeSeed(seeds, QStringLiteral("stream"), stream);

    PloverConfig config;
    config.ip = QStringLiteral("127.0.0.1");
    config.controlPort = 16789;
    const QString path = seeds.filePath(QStringLiteral("config.tmp"));
    TV_FUZZ_CHECK(config.save(path));
    TvFuzz::writeSeed(seeds, QStringLiteral("config"), QByteArray("\x01") + TvFuzz::readBytes(path));
    QFile::remove(path);
}

namespace {

void fuzzStream(const QByteArray &bytes)
{
    const QHostAddress camera(QStringLiteral("127.0.0.1"));
    PloverLineBuffer buffer;
    int at = 0;
    while (at < bytes.size()) {
        const int piece = 1 + uchar(bytes.at(at)) * 4;
        for (const QByteArray &line : buffer.append(bytes.mid(at + 1, piece))) {
            TV_FUZZ_CHECK(line.size() <= PloverLineBuffer::kMaxLineBytes);
            TV_FUZZ_CHECK(!line.contains('\n'));
            const PloverControlPacket::Reply reply = PloverControlPacket::parseReply(line);
            if (reply.kind == PloverControlPacket::Reply::Invalid)
                TV_FUZZ_CHECK(!reply.problem.isEmpty());
            if (reply.kind == PloverControlPacket::Reply::PlayUrl && !reply.noParameters) {
                QString why;
                if (PloverControlPacket::isAcceptablePlayUrl(reply.playUrl, camera, &why)) {
                    const QUrl url(reply.playUrl);
                    TV_FUZZ_CHECK(url.scheme() == QLatin1String("rtsp"));
                    TV_FUZZ_CHECK(QHostAddress(url.host()).isEqual(camera));
                    TV_FUZZ_CHECK(url.userInfo().isEmpty());
                } else {
                    TV_FUZZ_CHECK(!why.isEmpty());
                }
            }
        }
        at += 1 + piece;
    }
}

void fuzzConfig(const uint8_t *data, size_t size)
{
    TvFuzz::clearFolderExcept();
    const QString path = TvFuzz::writeInput(QString::fromLatin1(PloverConfig::kFileName), data, size);
    const QByteArray before = TvFuzz::readBytes(path);
    const PloverConfig config = PloverConfig::load(path);
    if (!QJsonDocument::fromJson(before).isObject())
        TV_FUZZ_CHECK(config.ip.isEmpty());
    TV_FUZZ_CHECK(config.controlPort >= 0 && config.controlPort <= 65535);
    TV_FUZZ_CHECK(config.rtspPort >= 0 && config.rtspPort <= 65535);
    TV_FUZZ_CHECK(TvFuzz::readBytes(path) == before);
    TV_FUZZ_CHECK(TvFuzz::folderFiles() == QStringList{QString::fromLatin1(PloverConfig::kFileName)});
}

} // namespace

void fuzzOne(const uint8_t *data, size_t size)
{
    if (size == 0)
        return;
    if (data[0] & 1)
        fuzzConfig(data + 1, size - 1);
    else
        fuzzStream(QByteArray(reinterpret_cast<const char *>(data + 1), int(size - 1)));
}

TV_FUZZ_TARGET
