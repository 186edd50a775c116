#pragma once

#include <QIntValidator>

// Whole decimal numbers inside [bottom, top]. Unlike QIntValidator, a number
// is Intermediate only while more typed digits can still bring it into the
// range ("1" in 10-10000, a lone "-" when bottom is negative); a number that
// no further typing can bring in ("300" in 0-255) is Invalid, so the line
// edit refuses that keystroke.
class CIntValidator : public QIntValidator
{
    Q_OBJECT

public:
    CIntValidator(int bottom, int top, QObject *parent = nullptr);
    ~CIntValidator() override;

    State validate(QString &input, int &pos) const override;
};
