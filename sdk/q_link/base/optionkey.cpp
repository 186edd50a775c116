/*
 * Compares two names byte by byte, folding only A to Z, so the locale has no influence on the
 * result.
 */
#include "optionkey.h"

namespace qlink {

bool optionKeyEquals(const char *key, const char *option)
{
    if (!key || !option)
        return false;
    auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : char(c); };
    for (;; ++key, ++option) {
        if (lower(*key) != lower(*option))
            return false;
        if (*key == 0)
            return true;
    }
}

} // namespace qlink
