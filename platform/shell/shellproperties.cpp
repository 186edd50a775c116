/*
 * Checks that a path names an existing regular file, then runs the property dialog on it; the
 * first check that fails is reported in a warning box instead.
 */
#include "shellproperties.h"

#include "component/dialogseam.h"
#include "filepropertydialog.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace ORVIK {
namespace PLATFORM {

namespace {

QString text(const char *source)
{
    return QCoreApplication::translate("ORVIK::PLATFORM::ShellProperties", source);
}

} // namespace

bool ShellProperties::show(QWidget *parent, const QString &path)
{
    const QFileInfo file(path);
    QString problem;
    // The order matters: a folder passes the exists test too, so isFile comes last and gets its
    // own message.
    if (path.isEmpty())
        problem = text("This image has not been saved to a file yet.");
    else if (!file.exists())
        problem = text("The file %1 does not exist.").arg(path);
    else if (!file.isFile())
        problem = text("%1 is not a file.").arg(path);
    if (!problem.isEmpty()) {
        UI::DialogSeam::messageBox(parent, QMessageBox::Warning, text("File Property"), problem);
        return false;
    }
    FilePropertyDialog dialog(file, parent);
    UI::DialogSeam::exec(&dialog);
    return true;
}

} // namespace PLATFORM
} // namespace ORVIK
