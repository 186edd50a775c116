#pragma once

// The part of QXlsx's cell format the program uses: a border on all four
// sides.
namespace QXlsx {

class Format
{
public:
    enum BorderStyle { BorderNone = 0, BorderThin = 1 };
    void setBorderStyle(BorderStyle style) { m_border = style; }
    BorderStyle borderStyle() const { return m_border; }
    bool isEmpty() const { return m_border == BorderNone; }

private:
    BorderStyle m_border = BorderNone;
};

} // namespace QXlsx
