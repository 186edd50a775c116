#pragma once

// The SDK's log lines kept for a test, and a bounded wait on a condition.

#include <QElapsedTimer>
#include <QThread>

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

inline std::mutex g_logMutex;
inline std::vector<std::string> g_log;

// The log sink of the tests.
inline void keepLog(const char *line)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_log.emplace_back(line);
}

// Lines holding text, in the order logged.
inline std::vector<std::size_t> logLinesWith(const std::string &text)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < g_log.size(); ++i)
        if (g_log[i].find(text) != std::string::npos)
            at.push_back(i);
    return at;
}

inline bool logHas(const std::string &text) { return !logLinesWith(text).empty(); }
inline int logCount(const std::string &text) { return int(logLinesWith(text).size()); }

// Every line kept, for a failure message.
inline std::string logText()
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    std::string text;
    for (const std::string &line : g_log)
        text += line;
    return text;
}

inline void clearLog()
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_log.clear();
}

// Waits on real time with a generous bound.
template <typename Pred>
bool waitUntil(Pred pred, int ms = 20000)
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
