#include "customconfig.h"

#include "backupcopy.h"

#include <QSettings>

namespace ORVIK {
namespace GLOBAL {

QString customConfigPath()
{
    return QStringLiteral("./customconfig.ini");
}

std::unique_ptr<QSettings> openCustomConfig()
{
    // Before the caller's first write, which keeps only what could be read.
    keepUnparsableIni(customConfigPath(), QString());
    auto store = std::make_unique<QSettings>(customConfigPath(), QSettings::IniFormat);
    store->setIniCodec("UTF-8");
    return store;
}

} // namespace GLOBAL
} // namespace ORVIK
