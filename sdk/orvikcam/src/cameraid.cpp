/*
 * Reduces a camera id to its bare form: "@abc;x" becomes "abc", "$$a" becomes "$a", and "@;x"
 * becomes empty.
 */
#include "cameraid.h"

namespace orvikcam {

std::u16string cleanCameraId(const char16_t *id)
{
    if (!id)
        return std::u16string();
    std::u16string s(id);
    if (!s.empty() && std::u16string(u"!@#$%&*").find(s[0]) != std::u16string::npos)
        s.erase(0, 1);
    const std::size_t semicolon = s.find(u';');
    if (semicolon != std::u16string::npos)
        s.resize(semicolon);
    return s;
}

} // namespace orvikcam
