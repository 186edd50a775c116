#pragma once

#include <QList>
#include <QString>

class QTranslator;

namespace ORVIK {
namespace GLOBAL {

// Pieces of the program's start-up that main runs in order.
namespace Startup {

// Registers the program's resources (style sheets, splash picture); safe to
// call more than once.
void initResources();

// Language indices 0 and 1 both install every "*english.qm" file of the
// folder (other indices none). Each translator made, loaded or not, is
// appended to kept; answers how many were installed. Translators are children
// of the application object.
int installTranslators(const QString &appFolder, int language, QList<QTranslator *> &kept);

// Night (1) or day (0) style sheet from the resources, stored under
// "ganeral/windows_style1"; other values set none and store nothing.
void applyStyleSheet(int windowsStyle);

// Shows the calibration store's notices (a failed open, a damaged file kept)
// in the shared message box, through the dialog seam.
void installCalibrationNotices();

// The splash screen's message.
QString splashMessage();

// Exit code of the event loop that asks main to start the program again.
constexpr int kRestartCode = -100;

// Starts the program's own executable again, detached (by absolute path).
bool restartDetached();

} // namespace Startup
} // namespace GLOBAL
} // namespace ORVIK
