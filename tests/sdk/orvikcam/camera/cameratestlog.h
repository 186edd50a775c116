#pragma once

// Shared by the camera-object tests: the SDK's log lines kept in memory, and
// a bounded wait on a condition (generous, in real time).

#include <QElapsedTimer>
#include <QThread>

#include <mutex>
#include <string>
#include <vector>

namespace cameratest {

inline std::mutex &logMutex()
{
    static std::mutex m;
    return m;
}

inline std::vector<std::string> &logLines()
{
    static std::vector<std::string> lines;
    return lines;
}

// The log sink (orvikcam::setLogSink).
inline void keepLog(const char *line)
{
    std::lock_guard<std::mutex> lock(logMutex());
    logLines().emplace_back(line);
}

inline void clearLog()
{
    std::lock_guard<std::mutex> lock(logMutex());
    logLines().clear();
}

inline bool logHas(const std::string &text)
{
    std::lock_guard<std::mutex> lock(logMutex());
    for (const auto &l : logLines())
        if (l.find(text) != std::string::npos)
            return true;
    return false;
}

template <typename Pred>
bool waitUntil(Pred pred, int ms = 30000)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > ms)
            return false;
        QThread::msleep(2);
    }
    return true;
}

} // namespace cameratest
