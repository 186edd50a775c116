// A program that leaves an open camera set behind: enumerates the simulated
// cameras of the environment, opens the first one's set behind its handle,
// prints "open" and returns from main without destroying the handle. The
// library's unload must close the set (joining its transport's threads) and
// remove its entry from the shared table.
#include "ZrCamera.h"
#include "cameraset.h"

#include <cstdio>

int main()
{
    static ZrDeviceList list;
    if (ZR_CC_EnumDevices(1, &list) != 0 || list.count == 0)
        return 1;
    ZrHandle handle = nullptr;
    if (ZR_CC_CreateHandle(&handle, list.devices[0]) != 0)
        return 2;
    if (static_cast<ZR_CC_CameraSet *>(handle)->Open() != 0)
        return 3;
    std::printf("open\n");
    std::fflush(stdout);
    return 0;
}
