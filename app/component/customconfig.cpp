#include "customconfig.h"

#include "backupcopy.h"
#include "dialogseam.h"
#include "userdatafile.h"

#include <QApplication>
#include <QDebug>
#include <QFile>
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

bool readUiDisplay(const QString &page)
{
    const bool value =
        openCustomConfig()->value(QStringLiteral("UIDisplay/") + page, false).toBool();
    qDebug() << "ReadIni " << value;
    return value;
}

void writeUiDisplay(const QString &page, bool shown)
{
    openCustomConfig()->setValue(QStringLiteral("UIDisplay/") + page, shown);
}

void keepDamagedCustomConfig()
{
    const QString path = customConfigPath();
    // The keys that still read, taken before the file is kept and replaced by
    // the installed default; they then go over the default, so only the bad
    // lines are lost (and they stay in the copy).
    QVariantMap readable;
    {
        QSettings damaged(path, QSettings::IniFormat);
        damaged.setIniCodec("UTF-8");
        for (const QString &key : damaged.allKeys())
            readable.insert(key, damaged.value(key));
    }
    const QString text = replaceDamagedUserFile(path);
    if (!readable.isEmpty() && QFile::exists(backupCopyPath(path))) {
        QSettings merged(path, QSettings::IniFormat);
        merged.setIniCodec("UTF-8");
        for (auto it = readable.cbegin(); it != readable.cend(); ++it)
            merged.setValue(it.key(), it.value());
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
