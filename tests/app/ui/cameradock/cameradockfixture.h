#pragma once

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>

class CameraControl;
class ToolBox;
struct CameraDockHost;

// Set-up shared by the camera control dock's tests: fakecam copies in a
// fresh Plugins folder of the test's application folder (the current folder),
// the camera host and settings cache started anew, and "./customconfig.ini".
namespace DockTest {

// Releases the camera host and the settings cache and removes the dock's
// files (customconfig.ini, the parameter files, logs) from the current folder.
void resetAll();

// A fakecam copy with config in a new plug-in folder that the camera host
// loads from next; "frames" 0 and no frame lines unless config says. Returns
// the copy's name, which callLog takes. The camera host is released first.
QString installCamera(QJsonObject config);
// Its call log so far (the file beside the application folder).
QStringList callLog(const QString &camera);
void clearCallLog(const QString &camera);
// Lines of log starting with prefix ("SetGain 1 "), in order.
QStringList callsOf(const QStringList &log, const QString &prefix);

// "./customconfig.ini" with only a "UIDisplay" group of these keys.
void writeUiDisplay(const QMap<QString, bool> &keys);

// Keys of the tool box's pages from top to bottom; hidden pages too unless
// visibleOnly.
QStringList pageOrder(const ToolBox *box, bool visibleOnly = false);

} // namespace DockTest
