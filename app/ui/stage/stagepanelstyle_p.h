#pragma once

#include <QFont>
#include <QIcon>
#include <QLineEdit>
#include <QString>

namespace ORVIK {
namespace UI {
namespace StagePanelStyle {

// "font: 12pt "Microsoft YaHei";" in the font's own name.
inline QString styleSheet()
{
    return QString::fromUtf8("font: 12pt \"\345\276\256\350\275\257\351\233\205\351\273\221\";");
}

inline QFont entryFont()
{
    QFont font(QString::fromUtf8("\345\276\256\350\275\257\351\233\205\351\273\221"));
    font.setPointSize(12);
    return font;
}

inline void styleEntry(QLineEdit *entry)
{
    entry->setFont(entryFont());
    entry->setAlignment(Qt::AlignCenter);
}

// Numbers on the panels: two decimals, fixed notation.
inline QString number(double value)
{
    return QString::number(value, 'f', 2);
}

} // namespace StagePanelStyle
} // namespace UI
} // namespace ORVIK
