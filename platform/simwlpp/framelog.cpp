/*
 * Turns session events, received frames and free-form entries into compact JSON lines and appends
 * them through one writer. Times count from construction until sessionStarted() restarts the
 * clock, so with several sessions they begin again at each accept. While no file is open, the
 * calls do everything but write.
 */
#include "framelog.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace wlppcam {

FrameLog::~FrameLog()
{
    if (m_file)
        std::fclose(m_file);
}

bool FrameLog::open(const std::string &path)
{
    if (path.empty())
        return true;
    m_file = std::fopen(path.c_str(), "w");
    return m_file != nullptr;
}

long long FrameLog::elapsedMs() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start).count();
}

// The flush after each line lets a reader follow the log live and keeps finished lines if the
// process is killed.
void FrameLog::writeLine(const std::string &line)
{
    if (!m_file)
        return;
    std::fputs(line.c_str(), m_file);
    std::fputc('\n', m_file);
    std::fflush(m_file);
}

void FrameLog::sessionStarted()
{
    // The clock restarts before the event is written, so the accept line itself is stamped at
    // about 0.
    m_start = std::chrono::steady_clock::now();
    event("accept");
}

void FrameLog::event(const char *name)
{
    const QJsonObject line{{"ms", double(elapsedMs())}, {"event", QString::fromLatin1(name)}};
    writeLine(QJsonDocument(line).toJson(QJsonDocument::Compact).toStdString());
}

void FrameLog::line(QJsonObject fields)
{
    // insert() replaces an existing key, so a caller's own "ms" would be overwritten.
    fields.insert("ms", double(elapsedMs()));
    writeLine(QJsonDocument(fields).toJson(QJsonDocument::Compact).toStdString());
}

void FrameLog::frame(const FrameHeader &header, const std::string &headerBytes, const std::string &body)
{
    QJsonObject line{{"ms", double(elapsedMs())},
                     {"header", QString::fromStdString(toHex(headerBytes))},
                     {"version", header.version},
                     {"kind", header.kind},
                     {"type", header.type},
                     {"length", double(header.length)},
                     {"sub", header.sub}};
    if (header.type == kTypeText) {
        line.insert("text", QString::fromUtf8(body.data(), int(body.size())));
    } else if (header.type == kTypeMedia) {
        if (body.size() >= kMediaHeaderSize) {
            // Unsigned bytes avoid sign extension when shifted. The length is little-endian: 10 27
            // 00 00 in hex gives 0x2710, which is 10000. It is logged as the header claims it,
            // whatever the body's real size.
            const auto *p = reinterpret_cast<const std::uint8_t *>(body.data());
            line.insert("subcode", p[2]);
            line.insert("data_length", double(std::uint32_t(p[4]) | std::uint32_t(p[5]) << 8 |
                                              std::uint32_t(p[6]) << 16 | std::uint32_t(p[7]) << 24));
        }
        line.insert("body", QString::fromStdString(toHex(body, 64)));
    }
    writeLine(QJsonDocument(line).toJson(QJsonDocument::Compact).toStdString());
}

} // namespace wlppcam
