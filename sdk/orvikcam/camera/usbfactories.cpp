// The registry rows' factories of the USB model classes: one line a class.

#include "implusb.h"
#include "canna.h"
#include "ccdpair.h"
#include "colonsay.h"
#include "eigg.h"
#include "eiggv4.h"
#include "epidote.h"
#include "feldspar.h"
#include "fetlar.h"
#include "galena.h"
#include "hematite.h"
#include "islay.h"
#include "jura.h"
#include "kerrera.h"
#include "lismore.h"
#include "raasay.h"
#include "sanda.h"
#include "sandav4.h"
#include "sonyccd6m.h"
#include "stroma.h"
#include "stromav3.h"
#include "tiree.h"
#include "tireev2.h"
#include "whimbrel.h"

#include <cstdlib>
#include <cxxabi.h>
#include <map>
#include <mutex>

namespace orvikcam {

// Sizes a buffer from the first resolution entry: one line more than the height, 2 bytes a pixel,
// plus 1024. For 1920 x 1080 this is 1081 * 1920 * 2 + 1024 = 4152064. Without a record or table
// the result is 0.
std::uint32_t DefaultFrameBufferBytes(const ModelRecord *record)
{
    if (!record || !record->resTable)
        return 0;
    const ResolutionEntry &r = record->resTable[0];
    return (r.height + 1) * r.width * 2 + 1024;
}

namespace {

std::mutex g_namesMutex;
// Built on first use, so it is ready even if a factory is registered during static initialisation.
// Callers must hold g_namesMutex while they use the map.
std::map<ModelFactory, const char *> &factoryNames()
{
    static std::map<ModelFactory, const char *> names;
    return names;
}

} // namespace

// Turns a typeid name into a bare class name: "N8orvikcam6CIslayE" demangles to "orvikcam::CIslay"
// and gives "CIslay". If demangling fails, the input itself is used.
std::string ModelClassName(const char *mangled)
{
    int status = 0;
    char *plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && plain ? plain : mangled;
    // __cxa_demangle allocates with malloc, so the text is released with free, which also accepts
    // the null of a failed call.
    std::free(plain);
    const std::size_t colon = name.rfind("::");
    return colon == std::string::npos ? name : name.substr(colon + 2);
}

const char *UsbFactoryClassName(ModelFactory factory)
{
    std::lock_guard<std::mutex> lock(g_namesMutex);
    const auto it = factoryNames().find(factory);
    // Returns the pointer stored at registration, or "ImplUsb" for a factory registered without a
    // name.
    return it != factoryNames().end() ? it->second : "ImplUsb";
}

int RegisterUsbFactory(ModelFactory factory, std::initializer_list<std::uint16_t> productIds, const char *className)
{
    // The map keeps the pointer, not a copy, so className must stay valid as long as names are
    // looked up. A null leaves any earlier name in place. The lock ends with this block, before
    // the registry calls.
    if (className) {
        std::lock_guard<std::mutex> lock(g_namesMutex);
        factoryNames()[factory] = className;
    }
    int n = 0;
    for (std::uint16_t id : productIds)
        n += SetModelFactory(id, factory);
    return n;
}

void RegisterUsbModelFactories()
{
    // Repeated or concurrent calls register the table once, and a caller arriving during the first
    // run waits until it has finished.
    static std::once_flag once;
    std::call_once(once, [] {
        // Each row binds a class to its product ids. No id occurs in two rows, so their order does
        // not matter; a new row must keep it that way, or two classes would claim one id.
        RegisterUsbModel<CIslay>({0x3723, 0x4723});
        RegisterUsbModel<CJura>({0x1138, 0x1139});
        RegisterUsbModel<CTiree>({0x111C, 0x111D});
        RegisterUsbModel<CTireeV2>({0x114C, 0x114D});
        RegisterUsbModel<CColonsay>({0x111A, 0x111B});
        RegisterUsbModel<CWhimbrel>({0x1134, 0x1135});
        RegisterUsbModel<CKerrera>({0x1122, 0x1123});
        RegisterUsbModel<CStromaMono>({0x8142});
        RegisterUsbModel<CStromaMonoV2>({0x814F});
        RegisterUsbModel<CStroma>({0x8141});
        RegisterUsbModel<CStromaV2>({0x814E});
        RegisterUsbModel<CStromaV3>({0x814D});
        RegisterUsbModel<CUlva>({0x9141});
        RegisterUsbModel<CRonaMono>({0x1012, 0x1026});
        RegisterUsbModel<CRona>({0x400A, 0x400B});
        RegisterUsbModel<CFetlar>({0x9520});
        RegisterUsbModel<CFoulaMono>({0x1089, 0x109D});
        RegisterUsbModel<CFoula>({0x2106, 0x1088, 0x2107, 0x109C});
        RegisterUsbModel<CEigg>({0x3010, 0x4010});
        RegisterUsbModel<CCanna>({0x3014, 0x3B14, 0x4014, 0x4B14});
        RegisterUsbModel<CRaasay>({0x6201});
        RegisterUsbModel<CLismore>({0x6310});
        RegisterUsbModel<CSanda>({0x6510, 0x6512});
        RegisterUsbModel<CEiggV4>({0x139B, 0x139C});
        RegisterUsbModel<CSandaV4>({0x137B});
        RegisterUsbModel<CAgate>({0x8146});
        RegisterUsbModel<CAgateV2>({0x8148});
        RegisterUsbModel<CBeryl>({0x8311});
        RegisterUsbModel<CBerylV2>({0x8316});
        RegisterUsbModel<CCinnabar>({0x8500});
        RegisterUsbModel<CCinnabarV2>({0x8506});
        RegisterUsbModel<CDolomite>({0x1345});
        RegisterUsbModel<CEpidote>({0x1217, 0x1218});
        RegisterUsbModel<CEpidoteV2>({0x134B, 0x134C});
        RegisterUsbModel<CGalena>({0x1107});
        RegisterUsbModel<CGalenaV2>({0x1381});
        RegisterUsbModel<CFeldspar>({0x1332, 0x1333});
        RegisterUsbModel<CFeldsparV2>({0x138A, 0x138B});
        RegisterUsbModel<CHematite>({0x1353, 0x1354});
        RegisterUsbModel<CHematiteV4>({0x1493, 0x1494});
    });
}

} // namespace orvikcam
