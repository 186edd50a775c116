#pragma once

// JSON-lines log of the fake camera: one object per line, flushed at once.
// Frames received: {"ms", "header" (12 bytes in hex), "version", "kind",
// "type", "length", "sub"} plus "text" for text frames and, for media
// frames, "subcode", "data_length" and "body" (the first 64 bytes in hex).
// Session events: {"ms", "event": "accept" | "closed by peer" | "closed"}.
// "ms" counts milliseconds of the camera's steady clock since the accept.

#include "wlppcam_packet.h"

#include <QJsonObject>

#include <chrono>
#include <cstdio>
#include <string>

namespace wlppcam {

class FrameLog
{
public:
    FrameLog() = default;
    ~FrameLog();
    FrameLog(const FrameLog &) = delete;
    FrameLog &operator=(const FrameLog &) = delete;

    // Empty path: nothing is logged.
    bool open(const std::string &path);
    void sessionStarted();
    void event(const char *name);
    void frame(const FrameHeader &header, const std::string &headerBytes, const std::string &body);
    // Any other line; "ms" is added.
    void line(QJsonObject fields);

private:
    long long elapsedMs() const;
    void writeLine(const std::string &line);

    std::FILE *m_file = nullptr;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

} // namespace wlppcam
