// INF files as a driver package or the system's INF folder may hold them:
// the hardware ids the USB driver step collects are upper-case
// "USB\VID_xxxx&PID_xxxx" texts of 21 characters found in the file, and a
// field read gives a zero-free text within the bytes of its line or fails.

#include "fuzzkit.h"

#include "setupinf.h"
#include "usbinf.h"

#include <cctype>
#include <cstdlib>
#include <string>

namespace {

void useFolderAsRoot()
{
    // The lambda runs on the first call only, so the variable and the folder are set up once per
    // process and serve every later input.
    static const bool once = [] {
        ::setenv("TV_SYSROOT", TvFuzz::folder().absolutePath().toLocal8Bit().constData(), 1);
        TvFuzz::folder().mkpath(QStringLiteral("c/Windows/INF"));
        return true;
    }();
    (void)once;
}

// The cast matters because std::isalnum is undefined for negative char values, which bytes from
// 0x80 up can give.
bool wordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

} // namespace

void writeSeeds(const QDir &seeds)
{
    TvFuzz::writeSeed(seeds, "driver",
                      "[Version]\r\nSignature=\"$Windows NT$\"\r\n[Devices]\r\n%Cam%=Install,USB\\VID_F622&PID_0001\r\n"
                      "%Other%=Install, usb\\vid_04b4&pid_00f1 ; comment\r\n[SourceDisksFiles]\r\nKxU2Camera.sys = 1,,\r\n"
                      "[Strings]\r\nCam=\"Camera \"\"one\"\"\"\r\nDeviceID=\"VID_F622&PID_0001\"\r\n");
    // Odd forms: a byte order mark, an unclosed section header, a string that refers to itself, a
    // line ending in a backslash, a key without a value, and a five-digit id run together with a
    // well-formed one.
    TvFuzz::writeSeed(seeds, "odd",
                      "\xEF\xBB\xBF[Strings\r\nDeviceID=%DeviceID%\\\r\n,x\r\n[SourceDisksFiles]\r\n\"KxU2Camera.sys\"\r\n"
                      "=,,,\r\n[]\r\nUSB\\VID_12345&PID_1USB\\VID_AAAA&PID_BBBB\r\n");
}

void fuzzOne(const uint8_t *data, size_t size)
{
    useFolderAsRoot();
    const QString path = TvFuzz::writeInput(QStringLiteral("c/Windows/INF/oem1.inf"), data, size);
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    // The ids come back in upper case while the file may use any case, so usb\vid_04b4&pid_00f1
    // has to be searched for as USB\VID_04B4&PID_00F1.
    std::string upper = bytes;
    for (char &c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));

    for (const std::string &id : CollectInfHardwareIds("C:\\Windows\\INF\\oem1.inf")) {
        TV_FUZZ_CHECK(id.size() == kHardwareIdLength);
        TV_FUZZ_CHECK(id.compare(0, 8, "USB\\VID_") == 0 && id.compare(12, 5, "&PID_") == 0);
        // Positions 8 to 11 hold the VID characters and 17 to 20 the PID characters; letters,
        // digits and underscores pass, not just hex digits.
        for (std::size_t i : {8u, 9u, 10u, 11u, 17u, 18u, 19u, 20u})
            TV_FUZZ_CHECK(wordChar(id[i]) && !std::islower(static_cast<unsigned char>(id[i])));
        TV_FUZZ_CHECK(upper.find(id) != std::string::npos);
    }

    const struct {
        const char *section, *key;
        unsigned index;
    } reads[] = {{"SourceDisksFiles", "KxU2Camera.sys", 1}, {"Strings", "DeviceID", 1}, {"Devices", "%Cam%", 2},
                 {"Version", "Signature", 0}, {"Strings", "Cam", 7}};
    for (const auto &read : reads) {
        // A fresh string for each read, so the check after a failure shows that the failed read
        // left no text behind.
        std::string text;
        if (ReadInfField("oem1.inf", read.section, read.key, read.index, &text))
            TV_FUZZ_CHECK(text.find('\0') == std::string::npos);
        else
            TV_FUZZ_CHECK(text.empty());
    }
    IsOwnOemInf("oem1.inf");

    // A buffer one character short fails and names the size it needs.
    Setup::HINF inf = Setup::SetupOpenInfFileA("oem1.inf", nullptr, Setup::INF_STYLE_WIN4, nullptr);
    TV_FUZZ_CHECK(inf != Setup::INVALID_HINF);
    Setup::INFCONTEXT context{};
    std::uint32_t required = 0;
    // The null key takes the section's first line, and the null buffer only asks for the size.
    if (Setup::SetupFindFirstLineA(inf, "Strings", nullptr, &context)
        && Setup::SetupGetStringFieldA(&context, 1, nullptr, 0, &required)) {
        TV_FUZZ_CHECK(required >= 1);
        std::string buffer(required, 'x');
        // A size of 1 is an empty text with just its terminator, which leaves no shorter buffer
        // worth trying.
        if (required > 1)
            TV_FUZZ_CHECK(!Setup::SetupGetStringFieldA(&context, 1, buffer.data(), required - 1, nullptr));
        TV_FUZZ_CHECK(Setup::SetupGetStringFieldA(&context, 1, buffer.data(), required, nullptr));
        // The size counts the terminator: 12 characters need 13 bytes, with the zero at index 12.
        TV_FUZZ_CHECK(buffer[required - 1] == '\0');
    }
    Setup::SetupCloseInfFile(inf);
    QFile::remove(path);
}

TV_FUZZ_TARGET
