#pragma once

// The scripts stored in the library (generated from scripts/*.lua).

#include <cstddef>

namespace qlink {

struct EmbeddedScript {
    char name[72];
    const char *text;
    std::size_t size;
};

extern const EmbeddedScript kEmbeddedScripts[];
extern const int kEmbeddedScriptCount;

} // namespace qlink
