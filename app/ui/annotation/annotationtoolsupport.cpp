/*
 * Creates the shared tool action, which has no parent and so stays with the caller, and formats
 * label values with the decimals read from the settings at each call.
 */
#include "annotationtoolsupport.h"

#include "annotationsettings.h"

#include <QAction>
#include <QIcon>

namespace AnnotationToolSupport {

QAction *makeToolAction(const QString &text, const QString &toolTip, const QString &objectName)
{
    auto *action = new QAction(text);
    action->setToolTip(toolTip);
    action->setObjectName(objectName);
    action->setIcon(QIcon(QStringLiteral(":/AnnotationManger_icons/measure.png")));
    return action;
}

QString formatValue(double value)
{
    return QString::number(value, 'f', annotationSettings().decimals);
}

} // namespace AnnotationToolSupport
