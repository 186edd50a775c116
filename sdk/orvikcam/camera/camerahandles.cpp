/*
 * Turns a camera id string into an opened camera object and keeps the set of handles that callers
 * may pass back. OpenInternal splits the id from its options, takes the GigE or the USB route by
 * the first character, and ends in keepOpened, which registers the handle only when the device did
 * not fail to open. findHandle and takeHandle go back through that set, so a pointer that is not
 * in it gives null without being dereferenced.
 */
#include "camerahandles.h"

#include "gige_implgam.h"
#include "implcfg.h"
#include "implusb.h"
#include "modelregistry.h"
#include "orvikcamlog.h"
#include "wintext.h"

#include <cstdio>
#include <mutex>
#include <set>

namespace orvikcam {

namespace {

std::mutex g_handleMutex;
// addHandle and lookUp both hold g_handleMutex while they use this set, which is built on first
// use.
std::set<const void *> &handles()
{
    static std::set<const void *> h;
    return h;
}

} // namespace

void addHandle(BaseImpl *object)
{
    std::lock_guard<std::mutex> lock(g_handleMutex);
    handles().insert(object->handle());
}

namespace {

BaseImpl *lookUp(const void *handle, bool forget)
{
    if (!handle)
        return nullptr;
    std::lock_guard<std::mutex> lock(g_handleMutex);
    // erase and count both return 0 for an unknown handle. Because erase tests and removes in one
    // step under the lock, only one of two threads taking the same handle gets the object.
    if (!(forget ? handles().erase(handle) : handles().count(handle)))
        return nullptr;
    return BaseImpl::fromHandle(static_cast<ZIvoduze *>(const_cast<void *>(handle)));
}

} // namespace

BaseImpl *findHandle(const void *handle) { return lookUp(handle, false); }

BaseImpl *takeHandle(const void *handle) { return lookUp(handle, true); }

namespace {

// A new camera object gets its handle; one whose device did not open is closed.
BaseImpl *keepOpened(BaseImpl *object)
{
    if (!object)
        return nullptr;
    if (object->m_device && object->m_device->m_hrOpen < 0) {
        object->close();
        return nullptr;
    }
    addHandle(object);
    return object;
}

} // namespace

BaseImpl *OpenInternal(const char16_t *id)
{
    RegisterUsbModelFactories();
    const std::string text = id ? Win::toUtf8(std::u16string(id)) : std::string();
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %s", "OpenInternal", text.c_str());
    if (text.empty())
        return nullptr;
    const Implcfg::SplitIdentifier split = Implcfg::splitIdentifier(text);
    if (text.find(';') != std::string::npos)
        ORVIKCAM_LOG_IF(kLogNormalMask, "%s: camId = %s, param = %s", "OpenInternal", split.identifier.c_str(),
                        split.options.c_str());
    const std::string &cam = split.identifier;
    if (cam.empty())
        return nullptr;
    if (cam[0] == '~') {
        const std::u16string key = Win::toUtf16(cam);
        return keepOpened(gige::OpenGigeCamera(key.c_str(), split.options));
    }
    unsigned vid = 0, pid = 0, index = 0;
    if (cam[0] == '\\') {
        // The literal parts of a sscanf format match case exactly, hence one attempt per spelling.
        if ((std::sscanf(cam.c_str(), "\\\\?\\usb#vid_%04x&pid_%04x", &vid, &pid) != 2 &&
             std::sscanf(cam.c_str(), "\\\\?\\USB#VID_%04X&PID_%04X", &vid, &pid) != 2) ||
            vid != kModelVendorId || pid == 0 || pid > 0xFFFF)
            return nullptr;
    } else if (std::sscanf(cam.c_str(), "%u-%4x", &index, &pid) != 2 || pid == 0) {
        // For example "2-1a3f" gives index 2 and product id 0x1a3f. Only the product id selects
        // the model; the whole text goes on to CreateModelObject.
        return nullptr;
    }
    const ModelRecord *record = FindModelByProductId(std::uint16_t(pid));
    if (!record || !FactoryOf(record))
        return nullptr;
    const std::u16string name = displayNameOf(*record) ? displayNameOf(*record) : u"";
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %s, %s", "OpenInternal", Win::toUtf8(name).c_str(),
                    UsbFactoryClassName(FactoryOf(record)));
    auto *store = new Implcfg(name, split.options);
    const std::u16string path = Win::toUtf16(cam);
    return keepOpened(CreateModelObject(record, path.c_str(), store)); // the store is the object's now
}

} // namespace orvikcam
