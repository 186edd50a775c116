/*
 * Loads the settings file and falls back to built-in values when it holds no entries. After
 * loading, the two readers fetch numbers from the `setting` section of the same IniFile.
 */
#include "sdksettings.h"

#include <cstdio>
#include <fstream>

#include <sys/stat.h>

namespace Orvikcamera {

void setDefaults(IniFile &ini)
{
    static const char *const kDefaults[][3] = {
        {"setting", "FX3WaitTimes", "50"},      {"setting", "stopStreamTime", "500"},
        {"setting", "save_raw", "0"},           {"setting", "sdklog_open", "0"},
        {"setting", "sdklog_file_size", "5"},   {"setting", "Brightness", "64"},
        {"setting", "Gamma", "1.00000"},        {"setting", "imageHue", "180"},
        {"setting", "imageSaturation", "0"},    {"setting", "maxTime", "250"},
        {"setting", "maxGain", "16"},           {"setting", "minTime", "0"},
        {"setting", "minGain", "1"},            {"AETarget", "MicroscopeMode", "0"},
        {"AETarget", "Target", "120"},          {"WhiteBalanceGain", "blue", "1762"},
        {"WhiteBalanceGain", "green", "1024"},  {"WhiteBalanceGain", "red", "2063"},
    };
    for (const auto &d : kDefaults)
        ini.set(d[0], d[1], d[2]);
}

int loadSettings(IniFile &ini, const std::string &path)
{
    const int result = ini.load(path);
    // Every other result, NotOpened included, leaves before the defaults are set, so an unopened
    // file is not created here.
    if (result != IniFile::NoEntries)
        return result;
    struct stat st;
    // The copy must come before ini.save, which writes to the same path.
    if (::stat(path.c_str(), &st) == 0 && st.st_size > 0) {
        std::ifstream in(path, std::ios::binary);
        std::ofstream out(path + ".bak", std::ios::binary | std::ios::trunc);
        out << in.rdbuf();
    }
    setDefaults(ini);
    ini.save(path);
    // Still NoEntries after the rewrite, so the caller can tell that the defaults are in use.
    return result;
}

int settingInt(const IniFile &ini, const char *key)
{
    return IniFile::toInt(ini.get("setting", key));
}

int settingCount(const IniFile &ini, const char *key)
{
    const int v = settingInt(ini, key);
    return v < 0 ? 0 : v;
}

} // namespace Orvikcamera
