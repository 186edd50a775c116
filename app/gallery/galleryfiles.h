#pragma once

#include <QString>

namespace ORVIK {
namespace UI {

// File operations shared by the gallery's scene and folder tree. GUI thread.
class GalleryFiles
{
public:
    // A name typed by the user that stays inside its folder: not empty, no
    // "/" or "\", not "." or "..", no "..".
    static bool isSafeName(const QString &name);
    // Copies the local files of the clipboard's URLs into folder, never
    // overwriting; returns how many could not be copied (a URL that is no
    // local file counts as one).
    static int pasteInto(const QString &folder);
    // The shared message box with title, text and icon (2 warning,
    // 4 question); returns the button pressed.
    static int message(const QString &title, const QString &text, int icon);
};

} // namespace UI
} // namespace ORVIK
