/*
 * Routes a call record to the operation for its id, unless a scripted answer is taken in its
 * place. The operation gets the record and the object's state inside the guard, and both routes
 * log their result.
 */
#include "algorithmlite.h"

#include "algorithmresult.h"
#include "callguard.h"
#include "operationtable.h"
#include "scriptedcalls.h"

namespace ORVIK {
namespace ALGORITHM {

int AlgorithmLite::OrvikAlogrithmLiteProcess(OrvikSignal *signal, OrvikSignalID id)
{
    const OperationEntry *operation = findOperation(id);
    if (!operation)
        return kUnknownId;
    if (!signal && !operation->acceptsNullRecord)
        return kBadArguments;
    ScriptedAnswer scripted;
    // Comes after the id and null checks, so a scripted call still fails on an unknown id or a
    // refused null record.
    if (takeScriptedAnswer(id, &scripted)) {
        if (signal) {
            signal->completion = [](int) {};
            signal->doubleResults = scripted.doubles;
        }
        logCall(id, signal, scripted.result);
        return scripted.result;
    }
    const int result = runGuarded([&]() {
        if (!signal) {
            OrvikSignal empty;
            empty.completion = [](int) {};
            return operation->run(empty, m_state);
        }
        // Frees what an earlier call on this record allocated.
        signal->completion = [](int) {};
        return operation->run(*signal, m_state);
    });
    logCall(id, signal, result);
    return result;
}

} // namespace ALGORITHM
} // namespace ORVIK

int OrvikLiteExport(void **algorithm)
{
    using namespace ORVIK::ALGORITHM;
    if (!algorithm)
        return kBadArguments;
    *algorithm = nullptr;
    // The pointer is stored only once construction has succeeded, so a throwing new leaves the
    // caller with null and a non-zero code.
    return runGuarded([algorithm]() {
        COrvikAlgorithmDllLite *object = new AlgorithmLite;
        *algorithm = object;
        return kExportSuccess;
    });
}
