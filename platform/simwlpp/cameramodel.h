#pragma once

// The fake camera's model, apart from its fronts: the JSON answer table, the
// session state and the fault knobs. A front asks it for the frames to send
// when a client connects and for the answers to each received frame; every
// frame it returns is whole and already encoded.

#include "wlppcam_packet.h"

#include <QJsonObject>
#include <QString>

#include <memory>
#include <string>
#include <vector>

namespace wlppcam {

// Fault and traffic knobs (see README.md for the command line and defaults).
struct CameraKnobs {
    // One malformed frame sent on connect: "version2" (version 2), "kind4"
    // (a text of kind 4), "kind1" (a text of kind 1: dropped on a media
    // connection, bad on an upgrade one), "type14-length" (a keep-alive
    // claiming 5 bytes); empty for none.
    std::string badHeader;
    long textSize = -1;       // a text frame of this many bytes on connect; -1 none
    long mediaSize = -1;      // a media frame with this many data bytes on connect; -1 none
    int subCode = 65;         // media header sub-code
    long long dataLength = -1; // media header data length field; -1: the real size
    int count = 1;            // how many of each text and media frame
    bool keepAlive = false;   // a keep-alive frame first on connect
    bool silent = false;      // sends nothing at all, answers included
    long closeAfter = -1;     // closes the connection after this many received frames; -1 never
    bool byteByByte = false;  // the front sends every byte on its own
    bool fullBacklog = false; // the front never accepts and fills its accept queue: SYNs are dropped
    std::uint16_t sub = 0;    // sub-protocol written in bytes 10-11
    // Login: the session value and the credentials it accepts; "check"
    // answers by them, "refuse" refuses every login with refuseCode, "ignore"
    // never answers one.
    std::string session = "807391";
    std::string user = "vesko";
    std::string password = "807391";
    std::string loginMode = "check";
    int refuseCode = 4099;
    long answerDelayMs = 0;   // the front waits this long before each answer
    std::string unsolicited;  // a text sent right after each login answer
    bool nonJson = false;     // answers other requests with a body that is not JSON
    // Streams: "open_stream" idx 0 sends these access units (one per media
    // frame, sub-code streamSubCode, every frameIntervalMs); idx 64 sends the
    // still (sub-code stillSubCode) once.
    std::vector<std::string> accessUnits;
    int streamSubCode = 1;
    long frameIntervalMs = 40;
    std::size_t firstUnit = 0; // the file's stream starts at this unit
    std::string still;
    int stillSubCode = 65;
    // Without an H.264 file: a live H.264 stream of a moving pattern drawn
    // from the seed, at the "set_stream" size ("wh") and bit rate.
    int liveWidth = 640;
    int liveHeight = 480;
    int liveBitRate = 1000000;
    unsigned seed = 1;
    // Upgrades ("upgrade" on any connection): accepted when the login
    // matches user and password, unless refuseUpgrade is set (the code);
    // the blocks are written to upgradeFile. The "upgrade_packs" answer
    // counts one block more with wrongCounts; "upgrade_ok" is answered
    // unless withholdOk; closeAfterBlocks closes after that many blocks.
    int refuseUpgrade = 0;
    std::string upgradeFile;
    bool wrongCounts = false;
    bool withholdOk = false;
    long closeAfterBlocks = -1;
    // A "stream" answer with a "stream" member reports the live size in
    // its "wh" (the camera the plug-in serves); off, it stands as written.
    bool reportLiveSize = false;
};

// Splits an Annex-B H.264 stream at its access unit delimiters (NAL type 9);
// false when the file cannot be read or holds no delimiter.
bool loadAccessUnits(const std::string &path, std::vector<std::string> *units, std::string *why);
bool readWholeFile(const std::string &path, std::string *bytes, std::string *why);

class LiveEncoder;
class FrameLog;

class CameraModel
{
public:
    CameraModel(const CameraKnobs &knobs, const QJsonObject &answers);
    ~CameraModel();

    // An answer table from a JSON object file: request "cmd" (or the whole
    // request text) -> answer (an object, or a text sent as it stands).
    static bool loadAnswers(const QString &path, QJsonObject *answers, QString *why);
    static QJsonObject defaultAnswers();
    // The defaults and an answer to every other command of the HD camera's
    // settings (stream sizes, exposure, white balance, image, mirror and
    // flip): the table of the camera the plug-in serves itself.
    static QJsonObject cameraAnswers();

    const CameraKnobs &knobs() const { return m_knobs; }
    // Where upgrade events go ("upgrade block" sizes, "upgrade file" with the
    // sizes and the file's sha256).
    void setLog(FrameLog *log) { m_log = log; }

    // A new session: the counters start again; the frames to send first.
    std::vector<std::string> sessionStarted();
    // A frame the client sent; the frames to send back.
    std::vector<std::string> frameReceived(const FrameHeader &header, const std::string &body);
    // Stream frames due at nowMs (monotonic milliseconds), and how long
    // until the next one (-1: none pending).
    std::vector<std::string> dueFrames(long long nowMs);
    long long msUntilNextFrame(long long nowMs) const;
    static long long nowMs();
    // True once the closing knob's frame count is reached, or after a logout.
    bool wantsClose() const;
    long framesReceived() const { return m_framesReceived; }

private:
    std::string textFrame(const std::string &text, std::uint8_t kind = 0) const;
    std::string mediaFrame(std::uint8_t subCode, bool keyFrame, std::int64_t timestampUs, const std::string &data) const;
    void streamCommand(const QJsonObject &request, std::vector<std::string> *frames);
    std::string answerFor(const std::string &request) const;
    // The answer to a login command (empty: none).
    std::string loginAnswer(const QJsonObject &request) const;

    CameraKnobs m_knobs;
    QJsonObject m_answers;
    long m_framesReceived = 0;
    bool m_loggedOut = false;
    std::string liveUnit(std::size_t index, bool *key);
    void setStream(const QJsonObject &request);
    // A request's parameters: the member named like its "cmd" when that is
    // an object (the camera's form), else the request itself.
    static QJsonObject parameters(const QJsonObject &request);

    std::vector<std::string> upgradeFrame(const FrameHeader &header, const QJsonObject &request);
    void upgradeBlock(const std::string &body);
    std::string upgradeAnswer(const FrameHeader &header, const QJsonObject &answer) const;

    FrameLog *m_log = nullptr;
    bool m_upgrading = false;
    std::vector<std::size_t> m_blocks;
    std::string m_received;
    long long m_receivedBytes = 0;
    bool m_closeNow = false;
    std::unique_ptr<LiveEncoder> m_live;
    bool m_streaming = false;
    std::size_t m_nextUnit = 0;
    long long m_streamStartMs = 0;
};

} // namespace wlppcam
