#include "customconfig.h"

#include "backupcopy.h"

#include <QDebug>
#include <QSettings>

namespace ORVIK {
namespace GLOBAL {

QString customConfigPath()
{
    return QStringLiteral("./customconfig.ini");
}

std::unique_ptr<QSettings> openCustomConfig()
{
    auto store = std::make_unique<QSettings>(customConfigPath(), QSettings::IniFormat);
    store->setIniCodec("UTF-8");
    // The parse error shows only on the first open in a process (Qt caches
    // the parsed file), which is before anything here writes it.
    if (store->status() == QSettings::FormatError) {
        const QString path = customConfigPath();
        const QString copy = backupCopyPath(path);
        switch (keepBackupCopy(path)) {
        case BackupCopy::Made:
            qWarning().noquote()
                << QStringLiteral("%1 is not fully readable; it is kept as %2").arg(path, copy);
            break;
        case BackupCopy::AlreadyKept:
            break;
        case BackupCopy::Failed:
            qWarning().noquote()
                << QStringLiteral("%1 is not fully readable and could not be copied to %2")
                       .arg(path, copy);
            break;
        }
    }
    return store;
}

} // namespace GLOBAL
} // namespace ORVIK
