/*
 * Judges typed text in steps: empty text and a lone sign first, then isWholeNumber splits off sign
 * and digits, then the range test, and last canGrowIntoRange for a number outside the range. The
 * arithmetic runs in qint64, so text past the 32-bit limits is compared without overflow. Neither
 * the input nor the cursor is changed.
 */
#include "cintvalidator.h"

namespace {

constexpr int kMaxDigits = 10; // of a 32-bit int

bool isWholeNumber(const QString &text, bool *negative, QString *digits)
{
    const bool minus = text.startsWith(QLatin1Char('-'));
    const QString rest = minus ? text.mid(1) : text;
    // One digit more than a 32-bit int needs is let through, so 11 at most, which toLongLong
    // converts without overflow.
    if (rest.isEmpty() || rest.size() > kMaxDigits + 1)
        return false;
    for (const QChar c : rest) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    *negative = minus;
    *digits = rest;
    return true;
}

// Whether appending digits to a prefix of value magnitude (sign negative)
// can give a number in [bottom, top]. Appending k digits spans
// [m * 10^k, m * 10^k + 10^k - 1] in magnitude.
bool canGrowIntoRange(qint64 magnitude, bool negative, int digits, qint64 bottom, qint64 top)
{
    qint64 scale = 1;
    for (int k = 1; digits + k <= kMaxDigits + 1; ++k) {
        scale *= 10;
        // "1" in 10-10000 spans 10 to 19 at k = 1 and passes; "300" in 0-255 starts at 3000 and
        // moves further away.
        const qint64 low = magnitude * scale;
        const qint64 high = low + scale - 1;
        const qint64 from = negative ? -high : low;
        const qint64 to = negative ? -low : high;
        if (from <= top && to >= bottom)
            return true;
    }
    return false;
}

} // namespace

CIntValidator::CIntValidator(int bottom, int top, QObject *parent)
    : QIntValidator(bottom, top, parent)
{
}

CIntValidator::~CIntValidator() = default;

QValidator::State CIntValidator::validate(QString &input, int &) const
{
    if (input.isEmpty())
        return Intermediate;
    if (input == QLatin1String("-"))
        return bottom() < 0 ? Intermediate : Invalid;

    bool negative = false;
    QString digits;
    if (!isWholeNumber(input, &negative, &digits))
        return Invalid;
    const qint64 magnitude = digits.toLongLong();
    const qint64 value = negative ? -magnitude : magnitude;
    if (value >= bottom() && value <= top())
        return Acceptable;
    return canGrowIntoRange(magnitude, negative, digits.size(), bottom(), top()) ? Intermediate
                                                                                 : Invalid;
}
