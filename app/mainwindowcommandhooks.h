#pragma once

#include <QList>
#include <QPixmap>
#include <QString>
#include <QStringList>

#include <functional>

namespace ORVIK {
namespace UI {
class PictureViewer;
}
}

// The services behind the main window's commands that other subsystems
// provide (measurement rows, the about dialog, the camera list). An unset
// hook means the service is absent: its command does nothing. GUI thread.
class MainWindowCommandHooks
{
public:
    // The measurement rows of a viewer's annotations, fields in the CSV
    // header's column order.
    std::function<QList<QStringList>(ORVIK::UI::PictureViewer *viewer)> measurements;
    std::function<void()> about;
    // The names the camera list shows; unset: there is no camera list.
    std::function<QStringList()> shownCameraNames;
    // Waits between camera-list rounds; unset sleeps the GUI thread.
    std::function<void(int ms)> sleep;

    static void set(MainWindowCommandHooks hooks);
    static const MainWindowCommandHooks &get();
};
