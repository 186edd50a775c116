// wlpp-fakecam: a fake WLPP camera on 127.0.0.1 for the link's tests. Prints
// "ready <port>" first and exits when its standard input closes. The knobs
// are listed in README.md.

#include "cameramodel.h"
#include "discoveryfront.h"
#include "framelog.h"
#include "sessionfront.h"

#include <QString>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

// Printed when a value is missing or an option is unknown. Nothing ties this text to the parsing
// in main, so a new option has to be added in both places.
const char kUsage[] =
    "usage: wlpp-fakecam [--port N] [--log FILE] [--answers FILE] [--sub N]\n"
    "                    [--bad-header version2|kind4|kind1|type14-length]\n"
    "                    [--text-size N] [--media SIZE] [--sub-code N] [--data-length N]\n"
    "                    [--count N] [--keepalive] [--silent] [--close-after N] [--byte-by-byte]\n"
    "                    [--full-backlog] [--session S] [--user U] [--passwd P]\n"
    "                    [--refuse-login CODE] [--ignore-login] [--answer-delay MS]\n"
    "                    [--unsolicited TEXT] [--non-json] [--h264-file FILE]\n"
    "                    [--stream-sub-code N] [--frame-interval MS] [--still FILE]\n"
    "                    [--still-sub-code N] [--seed N] [--first-unit N] [--comdmicx HEX]\n"
    "                    [--refuse-upgrade CODE] [--upgrade-file FILE] [--wrong-counts]\n"
    "                    [--withhold-ok] [--close-after-blocks N]\n"
    "                    [--discover-answer TEXT] [--discover-port N] [--discover-unicast]\n"
    "                    [--discover-noise N] [--discover-fault trailer|check|offset19|offset1369]\n"
    "                    [--discover-duplicate] [--discover-silent-after MS] [--discover-log FILE]\n";

// Accepts a decimal number only if it fills the whole text and lies within low and high, both
// included. An empty text fails because nothing was read, and "12x" fails because of the rest. On
// failure the caller's value stays as it was.
bool parseNumber(const char *text, long long low, long long high, long long *value)
{
    char *end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old error would
    // otherwise reject a good number.
    errno = 0;
    const long long v = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < low || v > high)
        return false;
    *value = v;
    return true;
}

} // namespace

// Exit status 2 stands for a bad command line, including an input file that cannot be loaded, and
// 1 for a log or socket that cannot be opened. Otherwise the status is what the session front's
// run() returns.
int main(int argc, char **argv)
{
    wlppcam::CameraKnobs knobs;
    wlppcam::DiscoveryKnobs discovery;
    std::string discoveryLogPath;
    long long port = 0;
    std::string logPath;
    // The default answers are in place before parsing, so --answers works on a filled object and
    // leaving it out still gives the camera something to say.
    QJsonObject answers = wlppcam::CameraModel::defaultAnswers();
    QString comdmicx;
    // A flag of its own, so that --comdmicx with an empty text still counts as given.
    bool hasComdmicx = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // Null when the option is the last argument. The options without a value are handled
        // before this is looked at, so they may stand last.
        const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
        long long n = 0;
        bool ok = true;
        // Each option without a value ends in continue, which leaves the next argument to be read
        // as an option.
        if (option == "--keepalive") {
            knobs.keepAlive = true;
            continue;
        }
        if (option == "--silent") {
            knobs.silent = true;
            continue;
        }
        if (option == "--byte-by-byte") {
            knobs.byteByByte = true;
            continue;
        }
        if (option == "--ignore-login") {
            // --refuse-login writes the same field, so the later of the two on the command line
            // wins.
            knobs.loginMode = "ignore";
            continue;
        }
        if (option == "--non-json") {
            knobs.nonJson = true;
            continue;
        }
        if (option == "--full-backlog") {
            knobs.fullBacklog = true;
            continue;
        }
        if (option == "--wrong-counts" || option == "--withhold-ok" || option == "--discover-unicast"
            || option == "--discover-duplicate") {
            // One branch serves four options, so each field is combined with its old value; a
            // plain assignment would clear a flag set by an earlier option.
            knobs.wrongCounts = knobs.wrongCounts || option == "--wrong-counts";
            knobs.withholdOk = knobs.withholdOk || option == "--withhold-ok";
            discovery.unicast = discovery.unicast || option == "--discover-unicast";
            discovery.duplicate = discovery.duplicate || option == "--discover-duplicate";
            continue;
        }
        if (!value) {
            std::fprintf(stderr, "wlpp-fakecam: %s needs a value\n%s", option.c_str(), kUsage);
            return 2;
        }
        // The next argument is taken as the value whatever it looks like: "--user --silent" sets
        // the user to "--silent" and does not switch on silence.
        ++i;
        if (option == "--port") {
            // 0 is allowed and is the default. The ready line prints the port the front reports,
            // not this value, so a caller should take the port from there.
            ok = parseNumber(value, 0, 65535, &port);
        } else if (option == "--log") {
            logPath = value;
        } else if (option == "--answers") {
            QString why;
            if (!wlppcam::CameraModel::loadAnswers(QString::fromLocal8Bit(value), &answers, &why)) {
                std::fprintf(stderr, "wlpp-fakecam: %s\n", why.toLocal8Bit().constData());
                return 2;
            }
        } else if (option == "--comdmicx") {
            comdmicx = QString::fromLocal8Bit(value);
            hasComdmicx = true;
        } else if (option == "--bad-header") {
            knobs.badHeader = value;
            ok = knobs.badHeader == "version2" || knobs.badHeader == "kind4" || knobs.badHeader == "kind1" ||
                 knobs.badHeader == "type14-length";
        } else if (option == "--text-size" && (ok = parseNumber(value, 0, 0xFFFFFF, &n))) {
            // In this and the similar branches the condition itself stores the result of the parse
            // in ok. With "--sub-code 300" the name matches but ok becomes false, no later name
            // matches, the unknown-option branch is passed over because it needs ok, and the check
            // after the chain reports a bad value.
            knobs.textSize = long(n);
        } else if (option == "--media" && (ok = parseNumber(value, 0, 0xFFFFFF - 32, &n))) {
            knobs.mediaSize = long(n);
        } else if (option == "--sub-code" && (ok = parseNumber(value, 0, 255, &n))) {
            knobs.subCode = int(n);
        } else if (option == "--data-length" && (ok = parseNumber(value, 0, 0xFFFFFFFFll, &n))) {
            // The upper bound 4294967295 does not fit a 32-bit int, so this value is stored
            // without the cast to int that its neighbours use.
            knobs.dataLength = n;
        } else if (option == "--count" && (ok = parseNumber(value, 0, 100000, &n))) {
            knobs.count = int(n);
        } else if (option == "--close-after" && (ok = parseNumber(value, -1, 1000000, &n))) {
            knobs.closeAfter = long(n);
        } else if (option == "--h264-file") {
            std::string why;
            // Loaded while parsing, so an unreadable clip ends the program before any port is
            // opened or the ready line is printed.
            if (!wlppcam::loadAccessUnits(value, &knobs.accessUnits, &why)) {
                std::fprintf(stderr, "wlpp-fakecam: %s\n", why.c_str());
                return 2;
            }
        } else if (option == "--still") {
            std::string why;
            if (!wlppcam::readWholeFile(value, &knobs.still, &why)) {
                std::fprintf(stderr, "wlpp-fakecam: %s\n", why.c_str());
                return 2;
            }
        } else if (option == "--stream-sub-code" && (ok = parseNumber(value, 0, 255, &n))) {
            knobs.streamSubCode = int(n);
        } else if (option == "--still-sub-code" && (ok = parseNumber(value, 0, 255, &n))) {
            knobs.stillSubCode = int(n);
        } else if (option == "--first-unit" && (ok = parseNumber(value, 0, 1000000, &n))) {
            knobs.firstUnit = std::size_t(n);
        } else if (option == "--seed" && (ok = parseNumber(value, 0, 0xFFFFFFFFll, &n))) {
            knobs.seed = unsigned(n);
        } else if (option == "--frame-interval" && (ok = parseNumber(value, 1, 10000, &n))) {
            knobs.frameIntervalMs = long(n);
        } else if (option == "--session") {
            knobs.session = value;
        } else if (option == "--user") {
            knobs.user = value;
        } else if (option == "--passwd") {
            knobs.password = value;
        } else if (option == "--unsolicited") {
            knobs.unsolicited = value;
        } else if (option == "--refuse-login" && (ok = parseNumber(value, -0x7FFFFFFFll, 0x7FFFFFFF, &n))) {
            // One option sets both the mode and the code. The range is the same on both sides of
            // zero, from -2147483647 to 2147483647, so the cast to int keeps the value.
            knobs.loginMode = "refuse";
            knobs.refuseCode = int(n);
        } else if (option == "--answer-delay" && (ok = parseNumber(value, 0, 60000, &n))) {
            knobs.answerDelayMs = long(n);
        } else if (option == "--refuse-upgrade" && (ok = parseNumber(value, -0x7FFFFFFFll, 0x7FFFFFFF, &n))) {
            knobs.refuseUpgrade = int(n);
        } else if (option == "--upgrade-file") {
            knobs.upgradeFile = value;
        } else if (option == "--close-after-blocks" && (ok = parseNumber(value, 0, 100000, &n))) {
            knobs.closeAfterBlocks = long(n);
        } else if (option == "--discover-answer") {
            discovery.answer = value;
        } else if (option == "--discover-port" && (ok = parseNumber(value, 1, 65535, &n))) {
            discovery.port = std::uint16_t(n);
        } else if (option == "--discover-noise" && (ok = parseNumber(value, 0, 100, &n))) {
            discovery.noise = std::size_t(n);
        } else if (option == "--discover-silent-after" && (ok = parseNumber(value, 0, 100000000, &n))) {
            discovery.silentAfterMs = long(n);
        } else if (option == "--discover-log") {
            discoveryLogPath = value;
        } else if (option == "--discover-fault") {
            const std::string fault = value;
            using wlppcam::BroadcastFault;
            // An unknown name becomes None, and the next statement turns that into a bad value. A
            // new fault therefore needs its name here as well as in the usage text.
            discovery.fault = fault == "trailer" ? BroadcastFault::Trailer
                : fault == "check"               ? BroadcastFault::Check
                : fault == "offset19"            ? BroadcastFault::Offset19
                : fault == "offset1369"          ? BroadcastFault::Offset1369
                                                 : BroadcastFault::None;
            ok = discovery.fault != BroadcastFault::None;
        } else if (option == "--sub" && (ok = parseNumber(value, 0, 65535, &n))) {
            knobs.sub = std::uint16_t(n);
        } else if (ok) {
            // Reached only while ok is still true, that is, when no branch knew the name. A known
            // option with a bad number has made ok false and falls through to the check below.
            std::fprintf(stderr, "wlpp-fakecam: unknown option %s\n%s", option.c_str(), kUsage);
            return 2;
        }
        // Shared by the numbers out of range and the names that --bad-header and --discover-fault
        // do not know.
        if (!ok) {
            std::fprintf(stderr, "wlpp-fakecam: bad value for %s: %s\n", option.c_str(), value);
            return 2;
        }
    }

    // Declared before the model and the front that are given it, so it is destroyed after both of
    // them.
    wlppcam::FrameLog log;
    if (!log.open(logPath)) {
        std::fprintf(stderr, "wlpp-fakecam: cannot write %s: %s\n", logPath.c_str(), std::strerror(errno));
        return 1;
    }
    // Done after the loop, so that this text replaces a "comdmicx" entry from the answers file
    // whichever option came first. The length is worked out from the text: "AB12" gives a msg_len
    // of 4.
    if (hasComdmicx)
        answers.insert(QStringLiteral("comdmicx"),
                       QJsonObject{{"cmd", "comdmicx"},
                                   {"code", 0},
                                   {"comdmicx", QJsonObject{{"msg_str", comdmicx}, {"msg_len", comdmicx.size()}}}});
    wlppcam::CameraModel model(knobs, answers);
    model.setLog(&log);
    wlppcam::SessionFront front(model, log);
    std::string why;
    // Listening starts before the ready line is printed, so a client that waits for that line can
    // connect at once.
    if (!front.listen(std::uint16_t(port), &why)) {
        std::fprintf(stderr, "wlpp-fakecam: cannot listen on %s\n", why.c_str());
        return 1;
    }
    wlppcam::FrameLog discoveryLog;
    if (!discoveryLog.open(discoveryLogPath)) {
        std::fprintf(stderr, "wlpp-fakecam: cannot write %s: %s\n", discoveryLogPath.c_str(), std::strerror(errno));
        return 1;
    }
    // Built even when discovery is not wanted; its socket is opened only if --discover-answer gave
    // a text.
    wlppcam::DiscoveryFront responder(discovery, discoveryLog);
    // The responder thread uses this flag, the responder and its log by reference, so the thread
    // has to be joined before main returns.
    std::atomic<bool> stop{false};
    std::thread responderThread;
    if (!discovery.answer.empty()) {
        // Opened here and not in the thread, so that a failure can still end the program with a
        // message and no thread is left unjoined. It also means that discovery is open before the
        // ready line appears.
        if (!responder.open(&why)) {
            std::fprintf(stderr, "wlpp-fakecam: cannot answer discovery on %s\n", why.c_str());
            return 1;
        }
        responderThread = std::thread([&] { responder.run(stop); });
    }
    std::printf("ready %u\n", unsigned(front.port()));
    // Standard output to a pipe is buffered, so without the flush a parent process could wait for
    // the ready line while it sits in the buffer.
    std::fflush(stdout);
    // Runs the sessions on the main thread and blocks until they end; the discovery responder
    // works beside it until then.
    const int status = front.run();
    // The flag must be set before the join, which waits for run() to return. Without discovery no
    // thread was started and the join is left out.
    stop.store(true);
    if (responderThread.joinable())
        responderThread.join();
    return status;
}
