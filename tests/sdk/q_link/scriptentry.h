#pragma once

// A script lookup for tests of the embedded scripts: the entry script
// "test.entry" (its text set with setEntryScript) and every embedded one.

#include "ncmcommand.h"

#include <cstddef>
#include <cstring>

namespace QlinkTest {

inline const char *&entryScript()
{
    static const char *text = "";
    return text;
}

inline void setEntryScript(const char *text)
{
    entryScript() = text;
}

inline std::size_t lookupWithEntry(const char *name, const char **text)
{
    if (std::strcmp(name, "test.entry") == 0) {
        *text = entryScript();
        return std::strlen(*text);
    }
    return qlink::findEmbeddedScript(name, text);
}

} // namespace QlinkTest
