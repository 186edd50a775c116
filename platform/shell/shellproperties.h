#pragma once

#include <QString>

class QWidget;

namespace ORVIK {
namespace PLATFORM {

// The desktop shell's "properties" verb on a file path. GUI thread.
class ShellProperties
{
public:
    // Runs the file's property dialog modally (through the dialog seam).
    // An empty path, a missing file or a folder gets a warning message box
    // instead; false then.
    static bool show(QWidget *parent, const QString &path);
};

} // namespace PLATFORM
} // namespace ORVIK
