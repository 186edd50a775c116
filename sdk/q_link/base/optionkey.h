#pragma once

namespace qlink {

// True when key equals the option name after ASCII lower-casing of both; a
// null key (or option) is never equal.
bool optionKeyEquals(const char *key, const char *option);

} // namespace qlink
