/*
 * Asks the dynamic loader which module holds an address, and the kernel for the program's own
 * path.
 */
#include "winmodule.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

namespace Win {

std::string moduleFileName(const void *addressInside)
{
    Dl_info info {};
    if (addressInside && ::dladdr(addressInside, &info) && info.dli_fname)
        return info.dli_fname;
    return {};
}

std::string executablePath()
{
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
    // readlink cuts a long path without an error, so a completely filled buffer counts as failure.
    if (n <= 0 || std::size_t(n) >= sizeof buf)
        return {};
    return std::string(buf, std::size_t(n));
}

} // namespace Win
