/*
 * Plays the camera's side of a session: for each received frame it returns the frames to send
 * back, while the caller owns the connection. sessionStarted() resets the session, then
 * frameReceived() answers commands from a table of JSON answers, or in code for login, streaming
 * and upgrade. Between frames dueFrames() yields the video that has come due, msUntilNextFrame()
 * the time to wait and wantsClose() whether to hang up. Video is either loaded access units or a
 * pattern encoded on the fly. Commands can change the knobs and the answers, and sessionStarted()
 * doesn't undo that.
 */
#include "cameramodel.h"

#include "framelog.h"
#include "h264encoder.h"

#include <QCryptographicHash>

#include <QFile>

#include <chrono>
#include <fstream>
#include <sstream>
#include <QJsonArray>
#include <QJsonDocument>

namespace wlppcam {

// The live stream: the SDK-side encoder over a pattern that moves one step
// a frame, its colours drawn from the seed.
class LiveEncoder
{
public:
    // setStream() calls this again on a running encoder. The pixel buffer is sized anew here, four
    // bytes a pixel, so it fits what encode() writes.
    bool open(int width, int height, int bitRate, unsigned seed)
    {
        m_width = width;
        m_height = height;
        m_seed = seed;
        m_frame.assign(std::size_t(width) * std::size_t(height) * 4, 0);
        return m_encoder.Open(std::uint32_t(width), std::uint32_t(height), std::uint32_t(bitRate), 25, 25);
    }
    // One access unit; an IDR one carries the parameter sets in front.
    std::string encode(std::size_t index, bool *key)
    {
        // The multiplication spreads neighbouring seeds to very different colours and wraps on
        // overflow. The low three bytes become the band's colour; seed 0 gives black.
        unsigned colour = m_seed * 2654435761u;
        for (int y = 0; y < m_height; ++y) {
            for (int x = 0; x < m_width; ++x) {
                std::uint8_t *p = &m_frame[(std::size_t(y) * std::size_t(m_width) + std::size_t(x)) * 4];
                // A checkerboard of 32-pixel squares that shifts by 4 pixels a frame, so after 8
                // frames it has moved by one square. The other squares hold a gradient of x, y and
                // index, each cut to a byte.
                const bool band = ((x + int(index) * 4) / 32 + y / 32) % 2 == 0;
                p[0] = std::uint8_t(band ? colour : x);
                p[1] = std::uint8_t(band ? colour >> 8 : y);
                p[2] = std::uint8_t(band ? colour >> 16 : index * 3);
                p[3] = 255;
            }
        }
        *key = index % 25 == 0;
        // Unit 0 and then each 25th is requested as a key frame. streamCommand() starts the
        // encoder at unit 0, so a live stream begins with one.
        const std::vector<std::uint8_t> packet = m_encoder.Encode(m_frame.data(), std::uint32_t(m_width),
                                                                  std::uint32_t(m_height), std::int64_t(index), *key);
        std::string unit;
        // An empty packet gives an empty unit even for a key frame: the header isn't sent alone,
        // and dueFrames() skips the unit.
        if (*key && !packet.empty()) {
            const std::vector<std::uint8_t> &header = m_encoder.GetHeader();
            unit.assign(header.begin(), header.end());
        }
        unit.append(packet.begin(), packet.end());
        return unit;
    }

private:
    ffmpeg::H264Encoder m_encoder;
    std::vector<std::uint8_t> m_frame;
    int m_width = 0;
    int m_height = 0;
    unsigned m_seed = 1;
};

// Works on copies of both, since setStream() changes the knobs and frameReceived() may rewrite an
// answer.
CameraModel::CameraModel(const CameraKnobs &knobs, const QJsonObject &answers) : m_knobs(knobs), m_answers(answers)
{
}

CameraModel::~CameraModel() = default;

// On failure *why tells the reason and *answers keeps its old value.
bool CameraModel::loadAnswers(const QString &path, QJsonObject *answers, QString *why)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *why = path + QStringLiteral(": ") + file.errorString();
        return false;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    // A valid document that holds an array is refused too, as answers are looked up by command
    // name.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        *why = path + QStringLiteral(": not a JSON object: ") + error.errorString();
        return false;
    }
    *answers = document.object();
    return true;
}

QJsonObject CameraModel::defaultAnswers()
{
    // The keys are what answerFor() looks up: the request's cmd, or its whole text if it has none,
    // so a bare hello is answered as well. login and the upgrade commands have no entry, because
    // one would take the place of their handling in code.
    return QJsonObject{{QStringLiteral("hello"), QJsonObject{{"cmd", "hello"}, {"result", 0}}},
                       {QStringLiteral("logout"), QJsonObject{{"cmd", "logout"}, {"code", 0}}},
                       {QStringLiteral("open_stream"), QJsonObject{{"cmd", "open_stream"}, {"code", 0}}},
                       {QStringLiteral("close_stream"), QJsonObject{{"cmd", "close_stream"}, {"code", 0}}},
                       {QStringLiteral("set_stream"), QJsonObject{{"cmd", "set_stream"}, {"code", 0}}},
                       {QStringLiteral("set_stream_pic"), QJsonObject{{"cmd", "set_stream_pic"}, {"code", 0}}},
                       {QStringLiteral("stream_pic"),
                        QJsonObject{{"cmd", "stream_pic"}, {"code", 0}, {"wh", "2592x1944"},
                                    {"range", QJsonObject{{"wh", QJsonArray{"2592x1944", "1920x1080"}}}}}},
                       {QStringLiteral("system"), QJsonObject{{"cmd", "system"}, {"code", 0}}},
                       {QStringLiteral("img_meexposure"),
                        QJsonObject{{"cmd", "img_meexposure"},
                                    {"code", 0},
                                    {"img_meexposure",
                                     QJsonObject{{"expo_type", 0},
                                                 {"shuttertime", 10},
                                                 {"a_gain", 1},
                                                 {"range", QJsonObject{{"a_gain", QJsonObject{{"min", 1}, {"max", 16}}},
                                                                       {"shuttertime",
                                                                        QJsonObject{{"min", 1}, {"max", 1000}}}}}}}}},
                       {QStringLiteral("set_img_exposure"), QJsonObject{{"cmd", "set_img_exposure"}, {"code", 0}}},
                       // No accessory on the camera: an empty message. Left
                       // unanswered, it would take the answer of the next
                       // command (answers go to the oldest pending one).
                       {QStringLiteral("comdmicx"),
                        QJsonObject{{"cmd", "comdmicx"},
                                    {"code", 0},
                                    {"comdmicx", QJsonObject{{"msg_str", ""}, {"msg_len", 0}}}}}};
}

QJsonObject CameraModel::cameraAnswers()
{
    // An answer inserted under an existing key replaces the default. That happens to stream_pic,
    // whose sizes are then written with * in place of x.
    QJsonObject answers = defaultAnswers();
    const auto answer = [&answers](const char *cmd, const QJsonObject &member) {
        // The data goes into a member named after the command, so image gives cmd, code and an
        // object called image. An empty member is left out, which makes a plain acknowledgement.
        QJsonObject reply{{"cmd", cmd}, {"code", 0}};
        if (!member.isEmpty())
            reply.insert(QLatin1String(cmd), member);
        answers.insert(QLatin1String(cmd), reply);
    };
    answer("stream", QJsonObject{{"wh", "640*480"},
                                 {"range", QJsonObject{{"wh", QJsonArray{"640*480", "1280*720", "1920*1080"}}}}});
    answer("stream_pic", QJsonObject{{"wh", "2592*1944"},
                                     {"range", QJsonObject{{"wh", QJsonArray{"2592*1944", "1280*720"}}}}});
    answer("info_img_ae", QJsonObject{{"a_gain", 1}, {"shuttertime", 10}});
    answer("img_exposure", QJsonObject{{"compensation", 128}});
    answer("img_awb", QJsonObject{{"awb", "auto"}});
    answer("info_img_awb", QJsonObject{{"r", 256}, {"gr", 256}, {"gb", 256}, {"b", 256}});
    answer("image", QJsonObject{{"bright", 50}, {"contrast", 50}, {"saturation", 50}, {"hue", 50}});
    answer("img_mirror_flip", QJsonObject{{"flip", false}, {"mirror", false}});
    for (const char *cmd : {"set_img_meexposure", "set_img_awb", "set_image", "set_img_mirror_flip"})
        answer(cmd, QJsonObject());
    return answers;
}

std::string CameraModel::textFrame(const std::string &text, std::uint8_t kind) const
{
    FrameHeader header;
    header.kind = kind;
    header.type = kTypeText;
    header.length = std::uint32_t(text.size());
    header.sub = m_knobs.sub;
    return encodeFrame(header, text);
}

std::vector<std::string> CameraModel::sessionStarted()
{
    // Clears what belongs to one session. A live encoder may remain, but with m_streaming false
    // dueFrames() takes nothing from it until open_stream replaces it.
    m_framesReceived = 0;
    m_loggedOut = false;
    m_upgrading = false;
    m_closeNow = false;
    m_blocks.clear();
    m_received.clear();
    m_streaming = false;
    std::vector<std::string> frames;
    // Comes after the resets, so a silent camera still counts frames from zero and can close after
    // closeAfter of them.
    if (m_knobs.silent)
        return frames;
    FrameHeader header;
    header.sub = m_knobs.sub;
    if (m_knobs.keepAlive) {
        header.type = kTypeKeepAlive;
        frames.push_back(encodeFrame(header, std::string()));
    }
    const std::string probe = "{\"bad\":1}";
    // Adds at most one malformed frame, and none for an unknown name. The cases are a wrong
    // version, a wrong kind, and a keep-alive that carries five bytes.
    if (m_knobs.badHeader == "version2") {
        FrameHeader bad = header;
        bad.version = 2;
        bad.type = kTypeText;
        bad.length = std::uint32_t(probe.size());
        frames.push_back(encodeFrame(bad, probe));
    } else if (m_knobs.badHeader == "kind4") {
        frames.push_back(textFrame(probe, 4));
    } else if (m_knobs.badHeader == "kind1") {
        frames.push_back(textFrame(probe, 1));
    } else if (m_knobs.badHeader == "type14-length") {
        FrameHeader bad = header;
        bad.type = kTypeKeepAlive;
        bad.length = 5;
        frames.push_back(encodeFrame(bad, std::string(5, '\0')));
    }
    for (int i = 0; i < m_knobs.count; ++i) {
        if (m_knobs.textSize >= 0) {
            // {"pad":"xxx…"} of exactly textSize bytes where it fits.
            const std::size_t wanted = std::size_t(m_knobs.textSize);
            // The wrapping takes 10 characters, so textSize 12 leaves room for two x. Below 10 the
            // text is only spaces, which is not JSON.
            std::string text = wanted >= 10 ? "{\"pad\":\"" + std::string(wanted - 10, 'x') + "\"}"
                                            : std::string(wanted, ' ');
            frames.push_back(textFrame(text));
        }
        if (m_knobs.mediaSize >= 0) {
            const std::size_t size = std::size_t(m_knobs.mediaSize);
            // dataLength makes the media body announce another length than its real size, while
            // the frame's own length below still matches the body.
            const std::uint32_t claimed = m_knobs.dataLength >= 0 ? std::uint32_t(m_knobs.dataLength)
                                                                   : std::uint32_t(size);
            FrameHeader media = header;
            media.type = kTypeMedia;
            // Only the first one is marked as a key frame. Timestamps are in microseconds and
            // 40000 apart, which is 25 frames a second.
            const std::string body = mediaBody(std::uint8_t(m_knobs.subCode), i == 0, claimed,
                                               std::int64_t(i) * 40000, size);
            media.length = std::uint32_t(body.size());
            frames.push_back(encodeFrame(media, body));
        }
    }
    return frames;
}

std::string CameraModel::answerFor(const std::string &request) const
{
    // Text that isn't JSON gives a document without an object, and the raw request stays the key.
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(request));
    QString key = QString::fromStdString(request);
    if (document.isObject() && document.object().value("cmd").isString())
        key = document.object().value("cmd").toString();
    const QJsonValue answer = m_answers.value(key);
    // A string goes out as it stands, so the table can hold replies that aren't JSON. Objects and
    // arrays are written compactly. A missing key or another type gives an empty string, which
    // frameReceived() takes as no reply.
    if (answer.isString())
        return answer.toString().toStdString();
    if (answer.isObject())
        return QJsonDocument(answer.toObject()).toJson(QJsonDocument::Compact).toStdString();
    if (answer.isArray())
        return QJsonDocument(answer.toArray()).toJson(QJsonDocument::Compact).toStdString();
    return std::string();
}

std::vector<std::string> CameraModel::frameReceived(const FrameHeader &header, const std::string &body)
{
    // Counts each frame, whatever its type and whether or not it is answered; wantsClose()
    // compares the number with closeAfter.
    ++m_framesReceived;
    std::vector<std::string> frames;
    // Media frames are upgrade data once an upgrade command was accepted, and get no reply of
    // their own. At other times the next test drops them.
    if (header.type == kTypeMedia && m_upgrading) {
        upgradeBlock(body);
        return frames;
    }
    if (m_knobs.silent || header.type != kTypeText)
        return frames;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(body));
    if (document.isObject()) {
        const QString cmd = document.object().value("cmd").toString();
        // An entry in the table wins over the built-in upgrade handling, and the same holds for
        // login below.
        if ((cmd == QLatin1String("upgrade") || cmd == QLatin1String("upgrade_packs")
             || cmd == QLatin1String("upgrade_ok"))
            && !m_answers.contains(cmd))
            return upgradeFrame(header, document.object());
    }
    const bool login = document.isObject() && document.object().value("cmd").toString() == QLatin1String("login")
        && !m_answers.contains(QStringLiteral("login"));
    if (login) {
        const std::string answer = loginAnswer(document.object());
        if (!answer.empty())
            frames.push_back(textFrame(answer));
        // The unsolicited text follows a refused login as well as an accepted one, but not an
        // ignored one.
        if (!answer.empty() && !m_knobs.unsolicited.empty())
            frames.push_back(textFrame(m_knobs.unsolicited));
        return frames;
    }
    if (document.isObject()) {
        const QString cmd = document.object().value("cmd").toString();
        // Takes effect whatever the table answers, even if it holds a refusal.
        if (cmd == QLatin1String("set_stream"))
            setStream(document.object());
        // Puts the live size, such as 1280*720, into the stored answer, so the client reads back
        // what an earlier set_stream chose. The other members, range among them, are kept.
        if (m_knobs.reportLiveSize && cmd == QLatin1String("stream") && m_answers.value(cmd).toObject().value(cmd).isObject()) {
            QJsonObject answer = m_answers.value(cmd).toObject();
            QJsonObject member = answer.value(cmd).toObject();
            member.insert(QStringLiteral("wh"), QStringLiteral("%1*%2").arg(m_knobs.liveWidth).arg(m_knobs.liveHeight));
            answer.insert(cmd, member);
            m_answers.insert(cmd, answer);
        }
        // The command is carried out first, but its frames wait in stream so that the answer goes
        // out ahead of a still picture.
        if (cmd == QLatin1String("open_stream") || cmd == QLatin1String("close_stream")) {
            std::vector<std::string> stream;
            streamCommand(document.object(), &stream);
            const std::string answer = answerFor(body);
            if (!answer.empty())
                frames.push_back(textFrame(answer));
            frames.insert(frames.end(), stream.begin(), stream.end());
            return frames;
        }
    }
    // A camera ends the session after answering its logout.
    if (document.isObject() && document.object().value("cmd").toString() == QLatin1String("logout"))
        m_loggedOut = true;
    // nonJson replaces the reply to each command that gets this far, even one without an entry.
    // Built-in login and upgrade and the two stream commands have returned before and keep their
    // answers.
    const std::string answer = m_knobs.nonJson ? std::string("not json {") : answerFor(body);
    if (!answer.empty())
        frames.push_back(textFrame(answer));
    return frames;
}

std::string CameraModel::loginAnswer(const QJsonObject &request) const
{
    // An empty string means no reply at all, so the client is left waiting.
    if (m_knobs.loginMode == "ignore")
        return std::string();
    const QString session = QString::fromStdString(m_knobs.session);
    const QJsonObject login = request.value("login").toObject();
    // Only the mode "check" can accept, and both session values, the user and the password must
    // all match. Any mode other than "check" and "ignore" ends in refuseCode.
    const bool accepted = m_knobs.loginMode == "check" && request.value("llssid").toString() == session
        && request.value("llauth").toString() == session
        && login.value("username").toString() == QString::fromStdString(m_knobs.user)
        && login.value("passwd").toString() == QString::fromStdString(m_knobs.password);
    QJsonObject answer{{"cmd", "login"}, {"code", accepted ? 0 : m_knobs.refuseCode}};
    if (accepted)
        answer.insert("login", QJsonObject{{"llssid", session}, {"llauth", session}});
    return QJsonDocument(answer).toJson(QJsonDocument::Compact).toStdString();
}

std::string CameraModel::mediaFrame(std::uint8_t subCode, bool keyFrame, std::int64_t timestampUs,
                                    const std::string &data) const
{
    FrameHeader header;
    header.type = kTypeMedia;
    header.sub = m_knobs.sub;
    // The body states the data's size, and the data itself is appended after it. The header's
    // length must be taken last, to cover both.
    std::string body = mediaBody(subCode, keyFrame, std::uint32_t(data.size()), timestampUs, 0);
    body += data;
    header.length = std::uint32_t(body.size());
    return encodeFrame(header, body);
}

namespace {

long long monotonicMs()
{
    // The steady clock isn't moved by changes of the system time, so those neither stall nor flood
    // the stream. Its zero is arbitrary; only differences mean something.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Whether an access unit holds an IDR slice (NAL type 5).
bool holdsIdr(const std::string &unit)
{
    // Written as i + 3 < size() because size() - 3 would wrap on a shorter unit. The low five bits
    // of the byte after the start code are the type: 0x65 gives 5. A four-byte start code matches
    // from its second zero.
    for (std::size_t i = 0; i + 3 < unit.size(); ++i)
        if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1 && (unit[i + 3] & 0x1F) == 5)
            return true;
    return false;
}

} // namespace

void CameraModel::streamCommand(const QJsonObject &request, std::vector<std::string> *frames)
{
    // idx 0 addresses the live stream and 64 the still picture. A missing idx becomes -1 and does
    // nothing.
    const int idx = parameters(request).value("idx").toInt(-1);
    const bool open = request.value("cmd").toString() == QLatin1String("open_stream");
    if (idx == 0) {
        // Opening and closing both drop the old encoder, so a stream opened again starts with a
        // fresh one. It is made only when no access units were loaded.
        m_live.reset();
        if (open && m_knobs.accessUnits.empty()) {
            m_live = std::make_unique<LiveEncoder>();
            if (!m_live->open(m_knobs.liveWidth, m_knobs.liveHeight, m_knobs.liveBitRate, m_knobs.seed))
                m_live.reset();
        }
        // If the encoder can't be opened the stream stays off, though frameReceived() still sends
        // the table's answer.
        m_streaming = open && (!m_knobs.accessUnits.empty() || m_live);
        m_nextUnit = m_live ? 0 : m_knobs.firstUnit;
        // Set back in time so that the first unit is due at once: with firstUnit 10 and 40 ms a
        // frame the start lies 400 ms ago, and unit 10 falls due 400 ms after it.
        m_streamStartMs = monotonicMs() - (long long)m_nextUnit * m_knobs.frameIntervalMs;
    } else if (idx == 64 && open && !m_knobs.still.empty()) {
        frames->push_back(mediaFrame(std::uint8_t(m_knobs.stillSubCode), true, 0, m_knobs.still));
    }
}

std::vector<std::string> CameraModel::dueFrames(long long nowMs)
{
    std::vector<std::string> frames;
    // Takes all units that have come due, so a late call catches up: at 40 ms a frame, a first
    // call 100 ms after the start returns units 0, 1 and 2. nowMs must come from the same clock as
    // m_streamStartMs, the one nowMs() reads.
    while (m_streaming && (m_live || m_nextUnit < m_knobs.accessUnits.size())
           && nowMs >= m_streamStartMs + (long long)m_nextUnit * m_knobs.frameIntervalMs) {
        bool key = false;
        const std::string unit = m_live ? m_live->encode(m_nextUnit, &key) : m_knobs.accessUnits[m_nextUnit];
        if (!m_live)
            key = holdsIdr(unit);
        // An empty unit is skipped yet counted, which keeps the later ones on schedule. Timestamps
        // advance by 40000 a unit whatever frameIntervalMs is.
        if (!unit.empty())
            frames.push_back(mediaFrame(std::uint8_t(m_knobs.streamSubCode), key, std::int64_t(m_nextUnit) * 40000, unit));
        ++m_nextUnit;
    }
    // Loaded units play once; after the last one the stream is off until the next open_stream.
    if (!m_live && m_nextUnit >= m_knobs.accessUnits.size())
        m_streaming = false;
    return frames;
}

QJsonObject CameraModel::parameters(const QJsonObject &request)
{
    // Requests come in two shapes: the parameters in a member named after the command, or beside
    // cmd at the top. In the second case the request itself is returned.
    const QJsonValue member = request.value(request.value("cmd").toString());
    return member.isObject() ? member.toObject() : request;
}

void CameraModel::setStream(const QJsonObject &fullRequest)
{
    const QJsonObject request = parameters(fullRequest);
    const QString text = request.value("wh").toString();
    // Accepts 1280*720 and 1280x720. value() gives an empty string for a missing part, so a text
    // without a separator fails the checks below instead of reading past the list.
    const QStringList size = text.split(text.contains('*') ? '*' : 'x');
    bool wOk = false, hOk = false;
    const int width = size.value(0).toInt(&wOk), height = size.value(1).toInt(&hOk);
    // A size that is odd, out of range or unreadable is ignored as a whole and the previous one
    // stays: 641*480 changes neither number.
    if (size.size() == 2 && wOk && hOk && width >= 16 && height >= 16 && width <= 4096 && height <= 4096
        && width % 2 == 0 && height % 2 == 0) {
        m_knobs.liveWidth = width;
        m_knobs.liveHeight = height;
    }
    // A missing bitrate reads as 0 and, like anything below 10000, leaves the current one.
    const int bitRate = request.value("bitrate").toInt(0);
    if (bitRate >= 10000)
        m_knobs.liveBitRate = bitRate;
    // A running encoder is reopened to take the new values, and the stream ends if that fails.
    // Without one they wait in the knobs for the next open_stream.
    if (m_live && !m_live->open(m_knobs.liveWidth, m_knobs.liveHeight, m_knobs.liveBitRate, m_knobs.seed)) {
        m_live.reset();
        m_streaming = false;
    }
    // Moves the start so that the next unit is due now; the time spent reopening then doesn't come
    // out as a burst of late frames.
    if (m_live)
        m_streamStartMs = nowMs() - (long long)m_nextUnit * m_knobs.frameIntervalMs;
}

// Returns -1 when nothing is streaming, 0 when a unit is due or overdue, and otherwise the
// milliseconds left.
long long CameraModel::msUntilNextFrame(long long nowMs) const
{
    if (!m_streaming)
        return -1;
    const long long due = m_streamStartMs + (long long)m_nextUnit * m_knobs.frameIntervalMs;
    return due > nowMs ? due - nowMs : 0;
}

bool readWholeFile(const std::string &path, std::string *bytes, std::string *why)
{
    // Binary mode keeps the bytes as they are, with no translation of line ends. An empty file
    // counts as read and gives an empty string.
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        *why = path + ": cannot be read";
        return false;
    }
    std::ostringstream out;
    out << file.rdbuf();
    *bytes = out.str();
    return true;
}

// Splits an H.264 byte stream into units that each run from one delimiter to the next, or to the
// end of the file. Bytes before the first delimiter are dropped, and a file without any is an
// error.
bool loadAccessUnits(const std::string &path, std::vector<std::string> *units, std::string *why)
{
    std::string bytes;
    if (!readWholeFile(path, &bytes, why))
        return false;
    // Start codes (00 00 01, or 00 00 00 01) of delimiters.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i + 3 < bytes.size(); ++i) {
        // Type 9 is the access unit delimiter. If a zero precedes the three-byte code, the unit
        // starts one byte earlier, so that zero doesn't end up at the tail of the unit before.
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && (bytes[i + 3] & 0x1F) == 9)
            starts.push_back(i > 0 && bytes[i - 1] == 0 ? i - 1 : i);
    }
    units->clear();
    for (std::size_t n = 0; n < starts.size(); ++n) {
        const std::size_t end = n + 1 < starts.size() ? starts[n + 1] : bytes.size();
        units->push_back(bytes.substr(starts[n], end - starts[n]));
    }
    if (units->empty())
        *why = path + ": no access unit delimiter";
    return !units->empty();
}

long long CameraModel::nowMs()
{
    return monotonicMs();
}

std::string CameraModel::upgradeAnswer(const FrameHeader &received, const QJsonObject &answer) const
{
    FrameHeader header;
    header.type = kTypeText;
    // Replies with the sub of the received frame, where textFrame() uses the one from the knobs.
    header.sub = received.sub;
    const std::string text = QJsonDocument(answer).toJson(QJsonDocument::Compact).toStdString();
    header.length = std::uint32_t(text.size());
    return encodeFrame(header, text);
}

std::vector<std::string> CameraModel::upgradeFrame(const FrameHeader &header, const QJsonObject &request)
{
    const QString cmd = request.value("cmd").toString();
    const QJsonObject member = request.value(cmd).toObject();
    std::vector<std::string> frames;
    if (cmd == QLatin1String("upgrade")) {
        const QString session = QString::fromStdString(m_knobs.session);
        const bool login = request.value("llssid").toString() == session && request.value("llauth").toString() == session
            && member.value("username").toString() == QString::fromStdString(m_knobs.user)
            && member.value("passwd").toString() == QString::fromStdString(m_knobs.password);
        // refuseUpgrade wins over the login check, so a refusal can be had with correct
        // credentials. Otherwise a mismatch in any of the four values gives 4099, and only code 0
        // starts the upgrade.
        const int code = m_knobs.refuseUpgrade != 0 ? m_knobs.refuseUpgrade : login ? 0 : 4099;
        m_upgrading = code == 0;
        m_blocks.clear();
        m_received.clear();
        // Opened and closed at once, just to create or empty the file: upgradeBlock() only
        // appends, and would otherwise add to an earlier upload.
        if (m_upgrading && !m_knobs.upgradeFile.empty())
            std::ofstream(m_knobs.upgradeFile, std::ios::binary | std::ios::trunc);
        if (m_log)
            m_log->line(QJsonObject{{"event", "upgrade"}, {"code", code}});
        frames.push_back(upgradeAnswer(header, QJsonObject{{"cmd", "upgrade"}, {"upgrade", QJsonObject{{"code", code}}}}));
    } else if (cmd == QLatin1String("upgrade_packs")) {
        // Blocks of 1000, 1000 and 500 bytes are reported as packs 3 and bits 2500, so bits counts
        // bytes here. wrongCounts makes packs one too high.
        const double packs = double(m_blocks.size()) + (m_knobs.wrongCounts ? 1 : 0);
        frames.push_back(upgradeAnswer(
            header, QJsonObject{{"cmd", "upgrade_packs"},
                                {"upgrade_packs",
                                 QJsonObject{{"code", 0}, {"packs", packs}, {"bits", double(m_received.size())}}}}));
    } else if (m_upgrading) {
        // Reached by upgrade_ok during an accepted upgrade; without one the command gets no reply.
        // The block sizes are logged as one text, such as 1000 1000 500.
        QString sizes;
        for (std::size_t size : m_blocks)
            sizes += (sizes.isEmpty() ? QString() : QStringLiteral(" ")) + QString::number(qulonglong(size));
        // Hashes all blocks joined in order of arrival, so the log can be compared with the file
        // that was sent.
        const QByteArray hash =
            QCryptographicHash::hash(QByteArray::fromStdString(m_received), QCryptographicHash::Sha256).toHex();
        // all_packs and all_bits are the client's own totals. They are logged as received and
        // don't affect the answer.
        if (m_log)
            m_log->line(QJsonObject{{"event", "upgrade file"},
                                    {"sizes", sizes},
                                    {"sha256", QString::fromLatin1(hash)},
                                    {"all_packs", member.value("all_packs")},
                                    {"all_bits", member.value("all_bits")}});
        // Withholding drops only the reply; the log line above is written either way.
        if (!m_knobs.withholdOk)
            frames.push_back(
                upgradeAnswer(header, QJsonObject{{"cmd", "upgrade_ok"}, {"upgrade_ok", QJsonObject{{"code", 0}}}}));
    }
    return frames;
}

void CameraModel::upgradeBlock(const std::string &body)
{
    // Each block is kept in memory for the counts and the hash, and also appended to the file if
    // one is named. The file is closed after each block, so it holds all blocks so far even if the
    // session breaks off.
    m_blocks.push_back(body.size());
    m_received += body;
    if (!m_knobs.upgradeFile.empty())
        std::ofstream(m_knobs.upgradeFile, std::ios::binary | std::ios::app).write(body.data(), std::streamsize(body.size()));
    if (m_log)
        m_log->line(QJsonObject{{"event", "upgrade block"}, {"size", double(body.size())}});
    // Tested only when a block arrives, after it was stored, so 0 acts like 1. A negative value
    // never closes.
    if (m_knobs.closeAfterBlocks >= 0 && long(m_blocks.size()) >= m_knobs.closeAfterBlocks)
        m_closeNow = true;
}

bool CameraModel::wantsClose() const
{
    // Any of three reasons is enough: an answered logout, the block limit, or the frame limit.
    // closeAfter 0 holds before the first frame, and a negative one turns that limit off.
    return m_loggedOut || m_closeNow || (m_knobs.closeAfter >= 0 && m_framesReceived >= m_knobs.closeAfter);
}

} // namespace wlppcam
