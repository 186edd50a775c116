// Settings and layout files (INI): a file that does not parse is copied whole
// to "<name>.bak" before the store is used, and the log says so once; one
// that parses is never copied; reading alone never changes the file.

#include "fuzzkit.h"

#include "backupcopy.h"
#include "component/customconfig.h"
#include "settingsmanager.h"

#include <QSettings>

#include <memory>

using ORVIK::GLOBAL::SettingsManager;

void writeSeeds(const QDir &seeds)
{
    const QString store = seeds.filePath(QStringLiteral("store.conf"));
    {
        // The inner scope matters: QSettings writes its values out when it is destroyed.
        QSettings ini(store, QSettings::IniFormat);
        ini.setValue(QStringLiteral("camera/name_number"), 7);
        ini.setValue(QStringLiteral("camera/last_camere_name"), QStringLiteral("UVC Camera"));
        ini.setValue(QStringLiteral("ganeral/language"), 1);
        ini.setValue(QStringLiteral("measure/scalebar_value"), 100.5);
        ini.setValue(QStringLiteral("measure/objective_name"), QString::fromUtf8("10x µm"));
        ini.setValue(QStringLiteral("video/fps"), 25);
    }
    const QString layout = seeds.filePath(QStringLiteral("layout.ini"));
    {
        QSettings ini(layout, QSettings::IniFormat);
        // Set before any value, so that the codec applies to the whole file. The store above keeps
        // the default one.
        ini.setIniCodec("UTF-8");
        // The count keeps the zero bytes, which would otherwise end the array at once.
        ini.setValue(QStringLiteral("Tessaview Desk/state"), QByteArray("\x00\x00\x00\xff\x00\x01", 6));
        ini.setValue(QStringLiteral("Tessaview Desk/order"), QStringLiteral("0:1:0:0"));
        ini.setValue(QStringLiteral("camera_basic/Exposure"), true);
        ini.setValue(QStringLiteral("toolbar/order"), QStringList{QStringLiteral("a"), QStringLiteral("b c")});
    }
    // Two ways not to parse: a line without an equals sign, and below it a section without its
    // closing bracket.
    TvFuzz::writeSeed(seeds, QStringLiteral("bad_line.ini"), "[camera]\nname_number=7\nthis line is not a setting\n");
    TvFuzz::writeSeed(seeds, QStringLiteral("broken_section.ini"), "[camera\nname_number=7\n");
}

void fuzzOne(const uint8_t *data, size_t size)
{
    TvFuzz::clearFolderExcept();
    // The verdict on a separate copy of the same bytes decides what both halves below must do.
    const bool parses = ORVIK::GLOBAL::iniFileParses(
        TvFuzz::writeInput(QStringLiteral("probe.ini"), data, size));

    // The program's settings store.
    SettingsManager::release();
    const QString store = QSettings().fileName();
    // Opening a file for writing does not create missing folders.
    QDir().mkpath(QFileInfo(store).path());
    {
        // The scope closes the file, so all bytes are on disk before the store is read.
        QFile file(store);
        TV_FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    // A backup left by an earlier input would make the existence check below meaningless.
    QFile::remove(store + QStringLiteral(".bak"));
    // Empties the count, so that the warnings taken later belong to this input alone.
    TvFuzz::takeWarnings();
    // Has to run before instance(), because the copy must be made before the store is opened for
    // use.
    SettingsManager::keepUnreadableStore();
    SettingsManager::instance();
    SettingsManager::release();
    // Works both ways: a missing copy of a bad file fails, and so does a needless copy of a good
    // one.
    TV_FUZZ_CHECK(QFile::exists(store + QStringLiteral(".bak")) == !parses);
    if (!parses) {
        TV_FUZZ_CHECK(TvFuzz::readBytes(store + QStringLiteral(".bak")) == TvFuzz::readBytes(store));
        TV_FUZZ_CHECK(TvFuzz::takeWarnings() >= 1);
    }
    TV_FUZZ_CHECK(TvFuzz::readBytes(store).size() == int(size));

    // customconfig.ini (also the layout files' form) in the per-user data
    // folder, read and then written.
    const QString config = ORVIK::GLOBAL::customConfigPath();
    QFile::remove(config + QStringLiteral(".bak"));
    {
        QFile file(config);
        TV_FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    // Kept because the setValue below rewrites the file when ini is destroyed. The backup is
    // therefore compared with these bytes, not with the file as it then stands.
    const QByteArray before = TvFuzz::readBytes(config);
    {
        std::unique_ptr<QSettings> ini = ORVIK::GLOBAL::openCustomConfig();
        ini->allKeys();
        // Converts whatever the input put under this key, so odd byte array text gets decoded too.
        ini->value(QStringLiteral("Tessaview Desk/state")).toByteArray();
        ini->setValue(QStringLiteral("toolbar/order"), QStringLiteral("0:1"));
    }
    TV_FUZZ_CHECK(QFile::exists(config + QStringLiteral(".bak")) == !parses);
    if (!parses)
        TV_FUZZ_CHECK(TvFuzz::readBytes(config + QStringLiteral(".bak")) == before);
}

TV_FUZZ_TARGET
