#include "customconfig.h"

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
    auto store = std::make_unique<QSettings>(customConfigPath(), QSettings::IniFormat);
    store->setIniCodec("UTF-8");
    // The parse error shows only on the first open in a process (Qt caches
    // the parsed file), which is before anything here writes it.
    if (store->status() == QSettings::FormatError) {
        store.reset();
        keepDamagedCustomConfig();
        store = std::make_unique<QSettings>(customConfigPath(), QSettings::IniFormat);
        store->setIniCodec("UTF-8");
    }
    return store;
}

void keepDamagedCustomConfig()
{
    const QString text = replaceDamagedUserFile(customConfigPath());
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
