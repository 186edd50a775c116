/*
 * Builds the list of connected cameras from three sources: kernel driver device names, WinUSB
 * interfaces and the network. CollectDevices gathers them, and EnumerateDevices then filters
 * accessories, applies user names, separates equal names and copies the result out, in that order.
 * DeviceSources holds the network and name lookups as replaceable functions, and an empty one
 * skips its step. Entries point to model records and do not own them.
 */
#include "devicelist.h"

#include "gige_ipconfig.h"
#include "gmngr_transport.h"
#include "modelregistry.h"
#include "setupapi.h"
#include "st4port.h"
#include "usb_device.h"
#include "vyracam.h"
#include "winversion.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace orvikcam {

namespace {

// Text that must follow the last '#' of a WinUSB device path; the comparison is exact.
constexpr char16_t kClassText[] = u"{05476310-0000-0000-0000-000000000000}";
constexpr std::size_t kTextChars = 64; // display name and id, with their NUL

std::u16string widen(const char *s)
{
    std::u16string out;
    // Going through unsigned char keeps bytes above 0x7F from being sign-extended: 0xE9 becomes
    // U+00E9, not U+FFE9.
    for (; *s; ++s)
        out.push_back(char16_t(static_cast<unsigned char>(*s)));
    return out;
}

std::size_t textLength(const char16_t (&text)[64])
{
    std::size_t n = 0;
    // The bound is tested first, so a field without a NUL counts as 64 characters and is not read
    // past its end.
    while (n < kTextChars && text[n])
        ++n;
    return n;
}

bool sameText(const char16_t (&a)[64], const char16_t (&b)[64])
{
    const std::size_t n = textLength(a);
    return n == textLength(b) && std::equal(a, a + n, b);
}

// Appends suffix to the display name, cut so that the name keeps its NUL.
void appendSuffix(DeviceEntry &e, const std::u16string &suffix)
{
    std::size_t n = textLength(e.displayName);
    for (char16_t c : suffix) {
        if (n + 1 >= kTextChars)
            break;
        e.displayName[n++] = c;
    }
    // With a 62-character name and " #2", only the space fits and the NUL goes to the last place,
    // index 63. The min covers a field that was already full.
    e.displayName[std::min(n, kTextChars - 1)] = 0;
}

const ModelRecord *recordOfProductId(unsigned pid)
{
    const ModelSlot *slots = ModelRegistry();
    for (int i = 0; i < kModelSlotCount; ++i) {
        const ModelRecord &r = slots[i].record;
        if (!displayNameOf(r))
            continue;
        // Zero marks an unused product id place, so it must not match a pid of 0.
        for (std::uint16_t p : r.productIds)
            if (p != 0 && p == pid)
                return &r;
    }
    return nullptr;
}

// Compares addresses, not contents: the record has to be the very one that the null-terminated
// ModelList points to.
bool registeredAtLoad(const ModelRecord *record)
{
    if (!record)
        return false;
    for (const ModelRecord *const *r = ModelList(); *r; ++r)
        if (*r == record)
            return true;
    return false;
}

} // namespace

DeviceSources DefaultDeviceSources()
{
    DeviceSources s;
    s.network = [](std::vector<DeviceEntry> &out) { gige::GigeListCameras(out); };
    s.networkAddress = [](const char16_t *id) -> std::string {
        const std::shared_ptr<gige::GCam> cam = gige::FindGigeCamera(id);
        // An empty text means no address is known; MakeNamesUnique then falls back to a number.
        return cam ? cam->info().ipText : std::string();
    };
    s.userName = [](const char16_t *id, char name[64]) { return CUsb::GetNameById(id, name); };
    return s;
}

void CollectKernelDriverCameras(std::vector<DeviceEntry> &out)
{
    const ModelSlot *slots = ModelRegistry();
    for (int i = 0; i < kModelSlotCount; ++i) {
        const ModelRecord &r = slots[i].record;
        const char16_t *name = displayNameOf(r);
        if (!name)
            break;
        for (std::uint16_t pid : r.productIds) {
            if (pid == 0)
                continue;
            for (unsigned index = 0; index < unsigned(kKernelDriverIndices); ++index) {
                char text[32];
                std::snprintf(text, sizeof text, "vyracam-%u-%04x", index, unsigned(pid));
                char16_t target[256];
                // Only asks whether the device name exists, so a camera in use elsewhere is listed
                // without being opened.
                if (Usb::Vyra::QueryDosDeviceW(widen(text).c_str(), target, 256) == 0)
                    continue;
                // The id leaves out the "vyracam-" prefix: device "vyracam-0-1a2b" gets the id
                // "0-1a2b".
                std::snprintf(text, sizeof text, "%u-%04x", index, unsigned(pid));
                DeviceEntry e;
                FillDeviceEntry(e, name, widen(text).c_str(), &r);
                out.push_back(e);
            }
        }
    }
}

void CollectWinUsbCameras(std::vector<DeviceEntry> &out)
{
    const Win::OsVersion os = Win::osVersion();
    // Version 6.1, Windows 7, or later; older systems add nothing to the list.
    if (!(os.major > 6 || (os.major == 6 && os.minor > 0)))
        return;
    const GUID guid = Usb::kOrvikcamClassGuid;
    Setup::HDEVINFO set = Setup::SetupDiGetClassDevsW(&guid, nullptr, nullptr,
                                                      Setup::DIGCF_PRESENT | Setup::DIGCF_DEVICEINTERFACE);
    if (set == Setup::INVALID_HANDLE_VALUE)
        return;
    for (std::uint32_t i = 0;; ++i) {
        Setup::SP_DEVICE_INTERFACE_DATA data{};
        data.cbSize = sizeof data;
        if (!Setup::SetupDiEnumDeviceInterfaces(set, nullptr, &guid, i, &data))
            break;
        std::uint32_t need = 0;
        // This first call is expected to fail and is made for the size in need; the second one
        // below fills the buffer.
        Setup::SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &need, nullptr);
        if (need < sizeof(Setup::SP_DEVICE_INTERFACE_DETAIL_DATA_W) || need > 65536)
            continue; // vanished or unreadable
        // 64-bit elements give the structure its alignment, and the extra one leaves zeros behind
        // the data: 100 bytes take 14 elements, or 112 bytes.
        std::vector<std::uint64_t> storage((need + 7) / 8 + 1);
        auto *detail = reinterpret_cast<Setup::SP_DEVICE_INTERFACE_DETAIL_DATA_W *>(storage.data());
        // SetupAPI wants the size of the fixed structure here, not that of the whole buffer.
        detail->cbSize = sizeof(Setup::SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        if (!Setup::SetupDiGetDeviceInterfaceDetailW(set, &data, detail, need, nullptr, nullptr))
            continue;
        const std::size_t chars = (need - offsetof(Setup::SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath)) / 2;
        std::u16string path(detail->DevicePath, chars);
        // need can cover more than the text, so the path is cut at its first NUL before its end is
        // compared.
        path.resize(std::char_traits<char16_t>::length(path.c_str()));
        std::uint16_t vid = 0, pid = 0;
        if (!ParseUsbIds(path.c_str(), &vid, &pid) || vid != kModelVendorId)
            continue;
        const ModelRecord *record = recordOfProductId(pid);
        const std::size_t hash = path.rfind(u'#');
        if (!record || hash == std::u16string::npos || path.compare(hash + 1, std::u16string::npos, kClassText) != 0)
            continue;
        // An id that does not fit would open another device once cut: left out.
        if (hash >= kTextChars)
            continue;
        DeviceEntry e;
        // The id is the path without the class part. Since that part was just found equal to
        // kClassText, nothing is lost by dropping it.
        FillDeviceEntry(e, displayNameOf(*record), path.substr(0, hash).c_str(), record);
        out.push_back(e);
    }
    // The loop is left only by break, so the device set is released here whichever way the
    // enumeration ends.
    Setup::SetupDiDestroyDeviceInfoList(set);
}

// The order of the sources matters: it fixes the order of the result and so the numbers that
// MakeNamesUnique gives to equal names.
std::vector<DeviceEntry> CollectDevices(const DeviceSources &sources)
{
    std::vector<DeviceEntry> list;
    CollectKernelDriverCameras(list);
    CollectWinUsbCameras(list);
    if (sources.network)
        sources.network(list);
    return list;
}

void RemoveAccessories(std::vector<DeviceEntry> &list)
{
    list.erase(std::remove_if(list.begin(), list.end(),
                              [](const DeviceEntry &e) { return e.model && (e.model->flags & MF_ACCESSORY); }),
               list.end());
}

// Converts UTF-8 and refuses malformed input as a whole. After false, out may hold the part
// converted so far and should not be used.
bool Utf8ToUtf16Strict(const char *text, std::u16string &out)
{
    out.clear();
    const auto *s = reinterpret_cast<const unsigned char *>(text);
    while (*s) {
        std::uint32_t c = *s;
        int more = 0;
        if (c < 0x80)
            more = 0;
        else if ((c & 0xE0) == 0xC0)
            more = 1, c &= 0x1F;
        else if ((c & 0xF0) == 0xE0)
            more = 2, c &= 0x0F;
        else if ((c & 0xF8) == 0xF0)
            more = 3, c &= 0x07;
        else
            return false;
        ++s;
        for (int k = 0; k < more; ++k, ++s) {
            // The terminating NUL fails this test as well, so a sequence cut off at the end of the
            // text cannot lead the loop past it.
            if ((*s & 0xC0) != 0x80)
                return false;
            c = c << 6 | (*s & 0x3F);
        }
        static const std::uint32_t least[] = {0, 0x80, 0x800, 0x10000};
        // Refuses overlong forms, values above U+10FFFF and surrogates. C0 80 decodes to 0, below
        // the 0x80 that a two-byte form must reach.
        if (c < least[more] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return false;
        if (c >= 0x10000) {
            // U+1F600 leaves 0xF600 here, which gives the pair D83D DE00.
            c -= 0x10000;
            out.push_back(char16_t(0xD800 | (c >> 10)));
            out.push_back(char16_t(0xDC00 | (c & 0x3FF)));
        } else {
            out.push_back(char16_t(c));
        }
    }
    return true;
}

void ApplyUserNames(std::vector<DeviceEntry> &list, const DeviceSources &sources)
{
    if (!sources.userName)
        return;
    for (DeviceEntry &e : list) {
        // A network camera's display name already is its user name; the USB
        // reader cannot open its id.
        if (e.id[0] == u'~')
            continue;
        char name[64] = {};
        // S_FALSE, a camera with an empty name, is skipped like a failure, and the model's name
        // remains.
        if (sources.userName(e.id, name) != S_OK)
            continue;
        name[63] = 0; // at most 63 characters
        std::u16string wide;
        if (!Utf8ToUtf16Strict(name, wide) || wide.empty())
            continue;
        // The id is passed as a copy because FillDeviceEntry writes to the entry that holds it.
        FillDeviceEntry(e, wide.c_str(), std::u16string(e.id, textLength(e.id)).c_str(),
                        static_cast<const ModelRecord *>(e.model));
    }
}

void MakeNamesUnique(std::vector<DeviceEntry> &list, const DeviceSources &sources)
{
    if (list.size() < 2)
        return;
    // Counts and ordinals are settled for the whole list before any name changes; otherwise the
    // first rename would hide the match from later entries.
    std::vector<unsigned> count(list.size(), 1), ordinal(list.size(), 0);
    for (std::size_t i = 0; i < list.size(); ++i)
        for (std::size_t j = 0; j < list.size(); ++j)
            if (i != j && sameText(list[i].displayName, list[j].displayName)) {
                ++count[i];
                if (j < i)
                    ++ordinal[i];
            }
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (count[i] < 2)
            continue;
        DeviceEntry &e = list[i];
        std::string address;
        if (e.model && (e.model->flags & MF_NETWORK) && sources.networkAddress)
            address = sources.networkAddress(std::u16string(e.id, textLength(e.id)).c_str());
        char suffix[80];
        if (!address.empty())
            std::snprintf(suffix, sizeof suffix, "(%.64s)", address.c_str());
        else
            std::snprintf(suffix, sizeof suffix, " #%u", ordinal[i] + 1);
        appendSuffix(e, widen(suffix));
    }
}

// With a null out just the count is returned. Otherwise out needs room for kMaxDeviceEntries, as
// longer lists are cut there.
int CopyDeviceEntries(const std::vector<DeviceEntry> &list, DeviceEntry *out)
{
    const int n = int(std::min<std::size_t>(list.size(), kMaxDeviceEntries));
    if (out)
        std::copy(list.begin(), list.begin() + n, out);
    return n;
}

int EnumerateDevices(EnumFinish finish, DeviceEntry *out, const DeviceSources &sources)
{
    std::vector<DeviceEntry> list = CollectDevices(sources);
    // Accessories go first, so they are not opened for a name and take no number. User names come
    // before MakeNamesUnique because two cameras can carry the same one.
    if (finish != EnumFinish::All)
        RemoveAccessories(list);
    if (finish == EnumFinish::UserNames)
        ApplyUserNames(list, sources);
    MakeNamesUnique(list, sources);
    return CopyDeviceEntries(list, out);
}

int EnumerateDevices(EnumFinish finish, DeviceEntry *out)
{
    return EnumerateDevices(finish, out, DefaultDeviceSources());
}

// Serves the older entry layout: the full enumeration runs into a local list, and the fields are
// then copied over one by one.
int EnumerateFirstGeneration(OrvikcamDeviceV1 *out, const DeviceSources &sources)
{
    std::vector<DeviceEntry> list(kMaxDeviceEntries);
    const int n = EnumerateDevices(EnumFinish::All, list.data(), sources);
    if (!out)
        return n;
    for (int i = 0; i < n; ++i) {
        const DeviceEntry &e = list[std::size_t(i)];
        std::copy(std::begin(e.displayName), std::end(e.displayName), out[i].displayName);
        std::copy(std::begin(e.id), std::end(e.id), out[i].id);
        // The pointer refers to the model record, not to the local list, so it remains valid after
        // return. Records that ModelList does not hold are given as null.
        out[i].model = registeredAtLoad(static_cast<const ModelRecord *>(e.model)) ? &e.model->compact : nullptr;
    }
    return n;
}

} // namespace orvikcam
