#include "winmodule.h"

#include <dlfcn.h>

namespace Win {

std::string moduleFileName(const void *addressInside)
{
    Dl_info info {};
    if (addressInside && ::dladdr(addressInside, &info) && info.dli_fname)
        return info.dli_fname;
    return {};
}

} // namespace Win
