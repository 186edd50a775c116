/*
 * Shortens the wait before a tool tip shows and leaves every other hint to the proxied style.
 */
#include "tooltipdelaystyle.h"

int CToolTipDelayStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                                  QStyleHintReturn *returnData) const
{
    if (hint == QStyle::SH_ToolTip_WakeUpDelay)
        return 50;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}
