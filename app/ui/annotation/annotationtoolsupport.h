#pragma once

#include <QString>

class QAction;

// Small pieces every annotation tool and item shares.
namespace AnnotationToolSupport {

// A tool's action: the text, the tool tip, the object name (the tool's id
// text) and the measure icon. Owned by the caller.
QAction *makeToolAction(const QString &text, const QString &toolTip, const QString &objectName);

// A value as the labels show it: fixed notation with the annotation decimals.
QString formatValue(double value);

} // namespace AnnotationToolSupport
