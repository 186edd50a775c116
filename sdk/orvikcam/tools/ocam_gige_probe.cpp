// ocam_gige_probe: enables the SDK's GigE manager, waits for discovery and
// lists the cameras, or talks to one: put, get, open (session with
// heartbeats), events. For use in a private network namespace.
//
//   ocam_gige_probe [--wait MS] list
//   ocam_gige_probe [--wait MS] --id ~KEY|#IP put CODE VALUE | get CODE | open MS | events MS

#include "gmngr_transport.h"
#include "winclock.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Needs zero-terminated text. Each UTF-16 unit outside ASCII gives one '?', so a surrogate pair
// gives two.
std::string narrow(const char16_t *text)
{
    std::string out;
    for (; *text; ++text)
        out.push_back(*text < 128 ? char(*text) : '?');
    return out;
}

// The 2 becomes the exit status, which tells a usage error from the 1 of a failed operation.
int usage()
{
    std::fprintf(stderr, "usage: ocam_gige_probe [--wait MS] list\n"
                         "       ocam_gige_probe [--wait MS] --id ~KEY|#IP put CODE VALUE | get CODE | open MS | events MS\n");
    return 2;
}

// Each listed entry is looked up again by its id to reach the camera object. When the lookup finds
// none, the line still appears, with "?" for address and adapter and 0 for the payload.
void list()
{
    std::vector<orvikcam::DeviceEntry> entries;
    gige::GigeListCameras(entries);
    for (const auto &e : entries) {
        const auto cam = gige::GigeManager()->FindCamera(narrow(e.id));
        std::printf("camera %s name=\"%s\" ip=%s adapter=%s flags=0x%llx bit45=%d payload=%u res=", narrow(e.id).c_str(),
                    narrow(e.displayName).c_str(), cam ? cam->info().ipText.c_str() : "?",
                    cam ? cam->adapter()->name.c_str() : "?",
                    static_cast<unsigned long long>(e.model->flags), int((e.model->flags >> 45) & 1),
                    cam ? cam->payloadSize() : 0);
        for (std::uint32_t i = 0; i < e.model->videoResCount; ++i)
            std::printf("%s%ux%u", i ? "," : "", e.model->resTable[i].width, e.model->resTable[i].height);
        std::printf("\n");
    }
}

} // namespace

int main(int argc, char **argv)
{
    long waitMs = 1500;
    std::string id;
    int i = 1;
    // Stops at the first word that is not an option with a value, which becomes the command. With
    // "--wait 500 --id X get 5", i ends at 5, so the code is read from argv[6]. An option given
    // last, without its value, is taken as the command too.
    for (; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--wait" && i + 1 < argc)
            waitMs = std::atol(argv[++i]);
        else if (a == "--id" && i + 1 < argc)
            id = argv[++i];
        else
            break;
    }
    if (i >= argc)
        return usage();
    const std::string command = argv[i];
    // Flushed at once so that a reader on a pipe sees the change when it happens, not when the
    // buffer fills.
    const HRESULT hr = gige::GigeEnable([] { std::printf("list changed\n"); std::fflush(stdout); });
    if (hr < 0) {
        std::fprintf(stderr, "ocam_gige_probe: enable failed, 0x%08x\n", unsigned(hr));
        return 1;
    }
    // Discovery needs this time: the list and the lookup by id below look just once.
    Win::Clock::sleepMs(waitMs);
    if (command == "list") {
        list();
        return 0;
    }
    const auto cam = gige::GigeManager()->FindCamera(id);
    if (!cam) {
        std::fprintf(stderr, "ocam_gige_probe: no camera %s\n", id.c_str());
        return 1;
    }
    // Base 0 accepts decimal, 0x hexadecimal and leading-zero octal, so "0x10" is 16 and "010" is
    // 8. An argument left out reads as 0.
    const auto number = [&](int at) { return at < argc ? std::uint32_t(std::strtoul(argv[at], nullptr, 0)) : 0u; };
    const auto onEvent = [](std::uint32_t code, std::int32_t value) {
        std::printf("event 0x%08x %d\n", code, value);
        std::fflush(stdout);
    };
    // Answers come to the session's socket: every command talks within one.
    const HRESULT opened = cam->open(nullptr, onEvent);
    std::printf("open 0x%08x\n", unsigned(opened));
    std::fflush(stdout);
    if (opened < 0)
        return 1;
    int rc = 0;
    if (command == "put") {
        const HRESULT r = cam->put(number(i + 1), number(i + 2), 300, true);
        std::printf("put 0x%08x\n", unsigned(r));
        // Only a negative HRESULT counts as failure and gives exit status 1; positive success
        // codes give 0.
        rc = r < 0;
    } else if (command == "get") {
        std::uint32_t value = 0;
        const HRESULT r = cam->getValue(number(i + 1), value);
        std::printf("get 0x%08x value=%u\n", unsigned(r), value);
        rc = r < 0;
    } else if (command == "open" || command == "events") {
        // Both commands just hold the session for the given milliseconds, while onEvent prints
        // what arrives. Without a number the session ends at once.
        Win::Clock::sleepMs(number(i + 1));
    } else {
        return usage();
    }
    // The session is closed while the manager still exists; the shutdown follows 100 ms later.
    cam->closeSession();
    Win::Clock::sleepMs(100);
    gige::GigeShutdown();
    return rc;
}
