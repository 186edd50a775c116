#pragma once

// Test support, off unless the environment asks for it:
// - TV_ALG_SCRIPT names a text file of answers, one per line, "<id> <result>
//   [<double> ...]": the next call with that id does not run its operation
//   but answers result, with the doubles as doubleResults. Ids without a line
//   left run as usual. The file is read again when the variable names
//   another file.
// - TV_ALG_LOG names a file that gets one line per call: id, the record's
//   fields (or "null") and the result.

#include <vector>

struct OrvikSignal;

namespace ORVIK {
namespace ALGORITHM {

struct ScriptedAnswer
{
    int result = 0;
    std::vector<double> doubles;
};

// The scripted answer for the next call of id, if any (consumed).
bool takeScriptedAnswer(int id, ScriptedAnswer *answer);
void logCall(int id, const OrvikSignal *record, int result);

} // namespace ALGORITHM
} // namespace ORVIK
