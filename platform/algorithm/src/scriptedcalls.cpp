/*
 * Replaces chosen calls with prepared answers and appends a line per call to a log, both steered
 * by environment variables that are read on each call. Answers wait in one queue per id and are
 * used up in file order. One mutex guards the queues and the log file.
 */
#include "scriptedcalls.h"

#include "orvikalgorithm.h"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>

namespace ORVIK {
namespace ALGORITHM {

namespace {

std::mutex g_mutex;
std::string g_scriptPath;
std::map<int, std::deque<ScriptedAnswer>> g_answers;

void reloadIfChanged()
{
    const char *path = std::getenv("TV_ALG_SCRIPT");
    const std::string current = path ? path : "";
    // The path alone is compared, so edits to the same file go unnoticed. Unsetting the variable
    // drops the answers left over.
    if (current == g_scriptPath)
        return;
    g_scriptPath = current;
    g_answers.clear();
    if (current.empty())
        return;
    std::ifstream file(current);
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream words(line);
        int id = 0;
        ScriptedAnswer answer;
        // Blank lines and lines that do not start with two integers are skipped.
        if (!(words >> id >> answer.result))
            continue;
        double value = 0;
        while (words >> value)
            answer.doubles.push_back(value);
        g_answers[id].push_back(answer);
    }
}

template <typename T>
std::string joined(const std::vector<T> &values)
{
    std::ostringstream out;
    for (size_t i = 0; i < values.size(); ++i)
        out << (i ? "," : "") << values[i];
    return out.str();
}

} // namespace

bool takeScriptedAnswer(int id, ScriptedAnswer *answer)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    reloadIfChanged();
    auto it = g_answers.find(id);
    // A used-up queue stays in the map, so empty counts as no answer.
    if (it == g_answers.end() || it->second.empty())
        return false;
    *answer = it->second.front();
    it->second.pop_front();
    return true;
}

void logCall(int id, const OrvikSignal *record, int result)
{
    const char *path = std::getenv("TV_ALG_LOG");
    if (!path || !*path)
        return;
    std::ostringstream line;
    line << "id=" << id;
    if (!record) {
        line << " null";
    } else {
        line << " h=" << record->height << " w=" << record->width << " ch=" << record->inChannels
             << " outch=" << record->outChannels << " bits=" << record->bitsPerSample
             << " flag=" << int(record->flag) << " in=" << record->inCount
             << " out=" << record->outCount << " ints=" << joined(record->intParams)
             << " outbytes=" << joined(record->outputBytes) << " paths=" << record->filePaths.size();
    }
    line << " result=" << result << '\n';
    // The text is built before locking; the lock keeps lines of concurrent calls from mixing.
    std::lock_guard<std::mutex> lock(g_mutex);
    if (FILE *file = std::fopen(path, "a")) {
        std::fputs(line.str().c_str(), file);
        std::fclose(file);
    }
}

} // namespace ALGORITHM
} // namespace ORVIK
