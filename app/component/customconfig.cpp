#include "customconfig.h"

#include "backupcopy.h"
#include "dialogseam.h"
#include "userdatafile.h"

#include <QApplication>
#include <QDebug>
#include <QSettings>

namespace ORVIK {
namespace GLOBAL {

QString customConfigPath()
{
    return userDataFile(QStringLiteral("customconfig.ini"));
}

std::unique_ptr<QSettings> openCustomConfig()
{
    // Before the caller's first write, which keeps only what could be read.
    if (!iniFileParses(customConfigPath()))
        keepDamagedCustomConfig();
    auto store = std::make_unique<QSettings>(customConfigPath(), QSettings::IniFormat);
    store->setIniCodec("UTF-8");
    return store;
}

void keepDamagedCustomConfig()
{
    const QString path = customConfigPath();
    // Keys that still read stay (the next write drops only the bad lines);
    // a file with none falls back to the installed default.
    QString text;
    if (!QSettings(path, QSettings::IniFormat).allKeys().isEmpty()) {
        if (keepUnreadableFile(path, QString()) == BackupCopy::Made)
            text = QObject::tr("customconfig.ini could not be read; it was kept as ")
                   + backupCopyPath(path);
    } else {
        text = replaceDamagedUserFile(path);
    }
    if (text.isEmpty())
        return;
    qWarning().noquote() << text;
    // Readers run on the thread pool too; the box always shows on the GUI
    // thread, after the caller is done with the file.
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app)
        return;
    QMetaObject::invokeMethod(
        app,
        [text] {
            UI::DialogSeam::messageBox(QApplication::activeWindow(), QMessageBox::Warning,
                                       QObject::tr("Layout"), text);
        },
        Qt::QueuedConnection);
}

} // namespace GLOBAL
} // namespace ORVIK
