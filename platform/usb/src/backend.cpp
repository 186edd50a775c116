/*
 * Picks the backend from an environment variable read once; any value other than exactly "1"
 * selects libusb.
 */
#include "link.h"

#include <cstdlib>
#include <cstring>

namespace Usb {
namespace Impl {

Backend &backend()
{
    static Backend &chosen = []() -> Backend & {
        const char *v = std::getenv("TV_SIMULATED_DEVICES");
        return v && std::strcmp(v, "1") == 0 ? simBackend() : libusbBackend();
    }();
    return chosen;
}

} // namespace Impl
} // namespace Usb
