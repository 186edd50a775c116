/*
 * Builds the log line for an exported call. callLine first checks whether such lines are wanted,
 * then formatCallArgs walks the format, rebuilds each directive and lets snprintf print one
 * argument at a time. Going through the directives itself lets it take char16_t text for %ls and
 * limit the length of the result. The format alone decides what is read from the argument list, so
 * it must match the arguments passed.
 */
#include "callline.h"

#include "orvikcamlog.h"
#include "wintext.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace orvikcam {

namespace {

constexpr std::size_t kArgBytes = 2047;

template <typename T>
void appendFormatted(std::string &out, const std::string &directive, T value)
{
    char buffer[512];
    // snprintf returns the length without the terminator, so up to 511 characters fit the buffer.
    // A result of 512 or more is printed again into a string of n + 1 bytes, and only n are
    // appended.
    const int n = std::snprintf(buffer, sizeof buffer, directive.c_str(), value);
    if (n < 0)
        return;
    if (std::size_t(n) < sizeof buffer) {
        out.append(buffer, std::size_t(n));
        return;
    }
    std::string wide(std::size_t(n) + 1, '\0');
    std::snprintf(wide.data(), wide.size(), directive.c_str(), value);
    out.append(wide.data(), std::size_t(n));
}

// Digits or '*' (taken from the arguments) into directive.
const char *copyNumber(const char *p, std::string &directive, va_list &args)
{
    // A star consumes an int and is replaced by its digits, so "%*d" with 5 and 42 is printed as
    // "%5d". args is a reference so that the caller's position in the list moves on too.
    if (*p == '*') {
        directive += std::to_string(va_arg(args, int));
        return p + 1;
    }
    while (*p >= '0' && *p <= '9')
        directive += *p++;
    return p;
}

void cutAtCharacter(std::string &text, std::size_t limit)
{
    if (text.size() <= limit)
        return;
    std::size_t end = limit;
    // Steps back over UTF-8 continuation bytes so that no character is split. If a three-byte
    // character starts at 2046, the cut at 2047 moves back to 2046 and drops it whole.
    while (end > 0 && (std::uint8_t(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
}

} // namespace

std::string formatCallArgs(const char *format, va_list argsIn)
{
    std::string out;
    if (!format)
        return out;
    va_list args;
    // copyNumber needs a real va_list to refer to. Where va_list is an array type, the parameter
    // has decayed to a pointer and could not be bound.
    va_copy(args, argsIn);
    // Stops once the text has passed the limit; the excess from the last piece is trimmed after
    // the loop.
    for (const char *p = format; *p && out.size() <= kArgBytes;) {
        if (*p != '%') {
            out += *p++;
            continue;
        }
        const char *start = p++;
        if (*p == '%') {
            out += '%';
            ++p;
            continue;
        }
        std::string directive = "%";
        while (*p && std::strchr("-+ #0'", *p))
            directive += *p++;
        p = copyNumber(p, directive, args);
        if (*p == '.') {
            directive += *p++;
            p = copyNumber(p, directive, args);
        }
        std::string length;
        while (*p && std::strchr("hlLzjtq", *p))
            length += *p++;
        const char conversion = *p;
        // The format ended inside a directive, so the rest is copied as it stands: "50%" stays
        // "50%".
        if (!conversion) {
            out.append(start);
            break;
        }
        ++p;
        switch (conversion) {
        case 'd':
        case 'i':
            if (length == "l" || length == "z" || length == "t" || length == "j")
                appendFormatted(out, directive + "l" + conversion, va_arg(args, long));
            else if (length == "ll" || length == "q")
                appendFormatted(out, directive + "ll" + conversion, va_arg(args, long long));
            else
                appendFormatted(out, directive + length + conversion, va_arg(args, int));
            break;
        case 'u':
        case 'x':
        case 'X':
        case 'o':
            if (length == "l" || length == "z" || length == "t" || length == "j")
                appendFormatted(out, directive + "l" + conversion, va_arg(args, unsigned long));
            else if (length == "ll" || length == "q")
                appendFormatted(out, directive + "ll" + conversion, va_arg(args, unsigned long long));
            else
                appendFormatted(out, directive + length + conversion, va_arg(args, unsigned));
            break;
        case 'c':
            appendFormatted(out, directive + 'c', va_arg(args, int));
            break;
        case 's':
            // The text is converted to UTF-8 and printed with a plain %s, so width and precision
            // count bytes. Null gives empty text here, but "(null)" for a narrow string.
            if (length == "l") {
                const char16_t *text = va_arg(args, const char16_t *);
                const std::string utf8 = text ? Win::toUtf8(text) : std::string();
                appendFormatted(out, directive + 's', utf8.c_str());
            } else {
                const char *text = va_arg(args, const char *);
                appendFormatted(out, directive + 's', text ? text : "(null)");
            }
            break;
        case 'p':
            appendFormatted(out, directive + 'p', va_arg(args, void *));
            break;
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            if (length == "L")
                appendFormatted(out, directive + 'L' + conversion, va_arg(args, long double));
            else
                appendFormatted(out, directive + conversion, va_arg(args, double));
            break;
        // The pointer is consumed to keep later arguments in step, but no count is stored through
        // it.
        case 'n':
            (void)va_arg(args, void *);
            break;
        default:
            out.append(start, std::size_t(p - start));
            break;
        }
    }
    va_end(args);
    cutAtCharacter(out, kArgBytes);
    return out;
}

void callLine(const char *logName, const char *format, ...)
{
    // Tested first, so a disabled log costs no formatting.
    if (!(processState().flags.load(std::memory_order_relaxed) & kLogNormalMask))
        return;
    va_list args;
    va_start(args, format);
    const std::string text = formatCallArgs(format, args);
    va_end(args);
    // The part before the first underscore is replaced: "Vyracam_put_Size" is logged as
    // "Orvikcam_put_Size". A name without an underscore is printed unchanged.
    const char *underscore = logName ? std::strchr(logName, '_') : nullptr;
    if (underscore)
        log_printf("Orvikcam%s: arg = (%s)", underscore, text.c_str());
    else
        log_printf("%s: arg = (%s)", logName ? logName : "", text.c_str());
}

} // namespace orvikcam
