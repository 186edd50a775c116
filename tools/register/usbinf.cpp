/*
 * Reads INF files in two ways: as plain text searched for USB hardware ids, and through SetupAPI
 * for single fields. IsOwnOemInf builds on the field reader to tell this camera's installed
 * packages from others. A file that cannot be opened gives an empty set or false.
 */
#include "usbinf.h"

#include "setupinf.h"
#include "winfiles.h"

#include <cctype>
#include <cstdio>
#include <regex>
#include <vector>

const char *const kUsbDriverName = "KxU2Camera";
const char *const kUsbVendorId = "VID_F622";
const char *const kUsbDevicePrefix = "USB\\VID_F622";

std::set<std::string> CollectInfHardwareIds(const std::string &infPath)
{
    std::set<std::string> ids;
    const std::string host = Win::mapPath(infPath);
    std::FILE *file = host.empty() ? nullptr : std::fopen(host.c_str(), "r");
    if (!file)
        return ids;
    // Matches upper case only, which is why each piece is raised first: usb\vid_f622&pid_00a1 is
    // stored as USB\VID_F622&PID_00A1. The set drops repeats.
    static const std::regex pattern("USB\\\\VID_\\w{4}&PID_\\w{4}", std::regex::ECMAScript);
    char piece[1024];
    while (std::fgets(piece, sizeof piece, file)) {
        std::string text(piece);
        for (char &c : text)
            if (c >= 'a' && c <= 'z')
                c = char(c - 'a' + 'A');
        for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it)
            ids.insert(it->str());
    }
    std::fclose(file);
    return ids;
}

bool ReadInfField(const std::string &infFile, const char *section, const char *key, unsigned index,
                  std::string *text)
{
    text->clear();
    Setup::HINF inf = Setup::SetupOpenInfFileA(infFile.c_str(), nullptr, Setup::INF_STYLE_WIN4, nullptr);
    if (inf == Setup::INVALID_HINF)
        return false;
    bool ok = false;
    Setup::INFCONTEXT context{};
    std::uint32_t size = 0;
    // The call without a buffer only asks for the size, terminator included; the second call
    // fetches the text. Index 0 would be the key itself, so values start at 1.
    if (Setup::SetupFindFirstLineA(inf, section, key, &context)
        && Setup::SetupGetStringFieldA(&context, index, nullptr, 0, &size) && size > 0) {
        std::vector<char> buffer(size);
        ok = Setup::SetupGetStringFieldA(&context, index, buffer.data(), size, nullptr);
        if (ok)
            text->assign(buffer.data());
    }
    Setup::SetupCloseInfFile(inf);
    return ok;
}

bool IsBareInfName(const std::string &name)
{
    return !name.empty() && name.find_first_of("\\/:") == std::string::npos && name.find("..") == std::string::npos;
}

bool IsOwnOemInf(const std::string &name)
{
    if (!IsBareInfName(name) || name.size() < 3 || std::tolower(static_cast<unsigned char>(name[0])) != 'o'
        || std::tolower(static_cast<unsigned char>(name[1])) != 'e'
        || std::tolower(static_cast<unsigned char>(name[2])) != 'm')
        return false;
    std::string field;
    // Only the presence of the driver file's entry counts here; the value read is not used.
    if (ReadInfField(name, "SourceDisksFiles", (std::string(kUsbDriverName) + ".sys").c_str(), 1, &field))
        return true;
    // Eight is the length of kUsbVendorId, and the size check keeps the loop below inside the
    // field. Only the field is raised, so the constant must stay upper case.
    if (!ReadInfField(name, "Strings", "DeviceID", 1, &field) || field.size() < 8)
        return false;
    for (std::size_t i = 0; i < 8; ++i)
        if (std::toupper(static_cast<unsigned char>(field[i])) != kUsbVendorId[i])
            return false;
    return true;
}
