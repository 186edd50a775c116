/*
 * Holds the fixed table of tool bar commands and two lookups that turn an id into a picture path
 * or a translated label. Both lookups use the id as the array index and never compare it with the
 * row's own id field, so row n must carry id n.
 */
#include "toolbaractiontable.h"

#include <QCoreApplication>

namespace ORVIK {
namespace GLOBAL {

// QT_TRANSLATE_NOOP only marks the names for extraction; they stay untranslated here. Keep the
// rows and kToolbarCommandCount in step: a row left out would be filled with null pointers, and
// toolbarIconPath reads through the icon pointer.
const std::array<ToolbarAction, kToolbarCommandCount> ToolbarActionTable = {{
    {0, "", "", false},
    {1, "", "", false},
    {2, QT_TRANSLATE_NOOP("QObject", "Record"), "record_normal.png", true},
    {3, QT_TRANSLATE_NOOP("QObject", "Camera"), "camera_normal.png", false},
    {4, QT_TRANSLATE_NOOP("QObject", "Camera Delay"), "camera_delay_normal.png", true},
    {5, QT_TRANSLATE_NOOP("QObject", "Camera Zstack"), "camera_zstack_normal.png", true},
    {6, QT_TRANSLATE_NOOP("QObject", "Grid"), "grid_normal.png", true},
    {7, QT_TRANSLATE_NOOP("QObject", "Cross"), "cross_normal.png", true},
    {8, QT_TRANSLATE_NOOP("QObject", "Scale"), "scale_normal.png", false},
    {9, QT_TRANSLATE_NOOP("QObject", "1:1"), "original_size_normal.png", false},
    {10, QT_TRANSLATE_NOOP("QObject", "Fit To Window"), "fit2window_normal.png", false},
    {11, QT_TRANSLATE_NOOP("QObject", "Rule"), "rule_normal.png", true},
    {12, QT_TRANSLATE_NOOP("QObject", "Magnifier"), "magnifier_normal.png", true},
    {13, QT_TRANSLATE_NOOP("QObject", "Full Screen"), "full_screen_normal.png", false},
    {14, QT_TRANSLATE_NOOP("QObject", "Settings"), "settings_normal.png", false},
    {15, QT_TRANSLATE_NOOP("QObject", "Layout Default"), "layout_default_normal.png", false},
    {16, QT_TRANSLATE_NOOP("QObject", "Layout Measure"), "layout_measure_normal.png", false},
    {17, QT_TRANSLATE_NOOP("QObject", "Layout Simple"), "layout_simple_normal.png", false},
    {18, QT_TRANSLATE_NOOP("QObject", "ROI"), "roi_normal.png", true},
    {19, QT_TRANSLATE_NOOP("QObject", "AntiShake"), "icon_anti-shake_default.png", true},
    // No picture of its own: the button shows its text.
    {20, QT_TRANSLATE_NOOP("QObject", "Broadcast"), "", true},
}};

QString toolbarIconPath(int id)
{
    // The range tests must come first, since the last one indexes the table. It looks at the first
    // character of the icon name, so ids 0, 1 and 20 give an empty path.
    if (id < 0 || id >= kToolbarCommandCount || !*ToolbarActionTable[size_t(id)].icon)
        return QString();
    return QStringLiteral(":/new/icon_files/resource/hi_dpi/day_a_toolbar_icon/")
           + QLatin1String(ToolbarActionTable[size_t(id)].icon);
}

QString toolbarCommandText(int id)
{
    if (id < 0 || id >= kToolbarCommandCount)
        return QString();
    // Translated at each call, so a newly installed translator takes effect at the next one. The
    // context must match the one in the table's marks.
    return QCoreApplication::translate("QObject", ToolbarActionTable[size_t(id)].name);
}

} // namespace GLOBAL
} // namespace ORVIK
