// The camera's defect-pixel map and serial number: read once from camera
// memory, expanded, checked, sorted, and marked for the frame size in use.

#include "plbase.h"

#include "modelrecord.h"
#include "orvikcamlog.h"

#include <bzlib.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace orvikcam {

namespace {

// Builds the value from the lowest byte up, so the result depends neither on the host's byte order
// nor on the alignment of p. Four bytes must be readable.
std::uint32_t readU32(const std::uint8_t *p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

std::uint16_t readU16(const std::uint8_t *p) { return std::uint16_t(p[0] | (p[1] << 8)); }

bool isCapital(std::uint8_t c) { return c >= 'A' && c <= 'Z'; }
bool isDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }

// Needs two ASCII digits, which ValidSerialRecord has checked before it calls this: '1' and '9'
// give 1 * 10 + 9 = 19.
unsigned twoDigits(const std::uint8_t *p) { return unsigned(p[0] - '0') * 10 + unsigned(p[1] - '0'); }

} // namespace

// Accepts two capitals, twelve digits, seventeen capitals or digits and a closing zero byte. The
// digits are a time stamp in pairs: 240115093000 reads as year 24, month 1, day 15, 09:30:00. The
// range checks make it unlikely that unrelated memory contents pass for a serial number.
bool ValidSerialRecord(const std::uint8_t record[32])
{
    if (!isCapital(record[0]) || !isCapital(record[1]))
        return false;
    for (int i = 2; i < 14; ++i)
        if (!isDigit(record[i]))
            return false;
    const unsigned year = twoDigits(record + 2), month = twoDigits(record + 4), day = twoDigits(record + 6);
    const unsigned hour = twoDigits(record + 8), minute = twoDigits(record + 10), second = twoDigits(record + 12);
    if (year < 11 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59)
        return false;
    for (int i = 14; i < 31; ++i)
        if (!isDigit(record[i]) && !isCapital(record[i]))
            return false;
    // The closing zero makes an accepted record a terminated string.
    return record[31] == 0;
}

// Reads the map once. S_FALSE means an earlier call has loaded it; a failed load leaves
// defectLoaded false, so a later call reads the camera again.
HRESULT PlBase::PlbInitDefect()
{
    if (defectLoaded)
        return S_FALSE;
    if (!device)
        return E_FAIL;
    // Zeroed because PlbOnReadDefect reads the four length bytes before it compares them with
    // memoryLength; after a very short read it then sees zeros and rejects the block.
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[kDefectBufferBytes]());
    if (!buffer)
        return E_FAIL;
    const std::uint32_t memoryLength = device->ReadDefect(buffer.get());
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %u", "PlbInitDefect", memoryLength);
    // The flag is set after the parse, because PlbOnReadDefect begins with ClearDefects, which
    // resets it.
    if (memoryLength && PlbOnReadDefect(buffer.get(), memoryLength))
        defectLoaded = true;
    // Runs after a failed parse too, and follows the OnDefectBlock(nullptr, 0) sent by
    // ClearDefects. The buffer is freed on return, so the pointer must not be kept.
    OnDefectBlock(buffer.get(), memoryLength);
    return defectLoaded ? S_OK : E_FAIL;
}

// Block layout: bytes 0..3 hold the length L, byte 4 the version, bytes 5..8 the unpacked size,
// and the compressed lists run from byte 9 up to L. A 32-byte serial record may follow at L.
bool PlBase::PlbOnReadDefect(const std::uint8_t *block, std::uint32_t memoryLength)
{
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: eepromlength = %u", "PlbOnReadDefect", memoryLength);
    ClearDefects();
    if (!block)
        return false;
    const std::uint64_t bound = std::min<std::uint64_t>(memoryLength, kDefectBufferBytes);
    const std::uint32_t L = readU32(block);
    // The block and its compressed data must lie inside the camera memory read.
    if (L <= 9 || L > bound || block[4] != '2')
        return false;
    const bool network = model && (model->flags & MF_NETWORK);
    // Handled before the map is unpacked, so a damaged map does not cost the serial number. With L
    // = 1000, at least 1032 bytes must have been read; the 64-bit sum cannot wrap.
    if (!network && std::uint64_t(L) + 32 <= bound) {
        if (ValidSerialRecord(block + L)) {
            std::memcpy(serialNumber, block + L, sizeof serialNumber);
            serialValid = true;
            ORVIKCAM_LOG_IF(kLogNormalMask, "%s: sn = %s", "PlbOnReadDefect", serialNumber);
        } else {
            serialValid = false;
        }
    }
    // The lists are filled one after another, so a failure in a later list leaves earlier ones
    // behind; ClearDefects drops them.
    if (!PlbOnReadDefectV2(block + 4, L, memoryLength)) {
        ClearDefects();
        return false;
    }
    for (auto &list : defectLists)
        std::sort(list.entries.begin(), list.entries.end(), [](const DefectEntry &a, const DefectEntry &b) {
            return a.y != b.y ? a.y < b.y : a.x < b.x;
        });
    // Reserves slots without shifting anything. SelectDefectList takes a non-empty
    // offsetDefectLists as the sign to build the shifted list for the resolution in use.
    if (model && (model->flags & MF_ISP) && device && device->GetIspOffset().count() != 0) {
        const IspOffsetRecord record = device->GetIspOffset();
        const int count = std::min(record.count(), 32);
        bool anyOffset = false;
        for (int i = 0; i < count; ++i)
            anyOffset = anyOffset || record.entries[i] != 0;
        if (count > 1 && anyOffset && offsetDefectLists.empty())
            offsetDefectLists.resize(defectListCount);
    }
    return true;
}

bool PlBase::PlbOnReadDefectV2(const std::uint8_t *p, std::uint32_t L, std::uint32_t memoryLength)
{
    static const char *const name = "PlbOnReadDefectV2";
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: length = %u, eepromlength = %u", name, L, memoryLength);
    if (!p || L <= 9)
        return false;
    const std::uint32_t U = readU32(p + 1);
    // The unpacked size comes from camera memory, so it is bounded before it sizes an allocation:
    // 4096 bytes read allow at most 65536 unpacked.
    if (std::uint64_t(U) > 16 * std::uint64_t(memoryLength) || U == 0)
        return false;
    std::unique_ptr<char[]> data(new (std::nothrow) char[U]);
    if (!data)
        return false;
    unsigned int outLength = U;
    // p points at offset 4 of the block; the compressed data starts at offset 9.
    char *source = const_cast<char *>(reinterpret_cast<const char *>(p + 5));
    // outLength goes in as the capacity and comes back as the bytes written, hence the comparison
    // with U that follows.
    if (BZ2_bzBuffToBuffDecompress(data.get(), &outLength, source, L - 9, 0, 0) != BZ_OK) {
        ORVIKCAM_LOG_IF(kLogNormalMask, "%s: decompress failed", name);
        return false;
    }
    if (outLength != U) {
        ORVIKCAM_LOG_IF(kLogNormalMask, "%s: bad length, %u, %u", name, outLength, U);
        return false;
    }
    const auto *d = reinterpret_cast<const std::uint8_t *>(data.get());
    const std::uint8_t *const end = d + U;
    if (U < 3 || d[0] != '2') {
        ORVIKCAM_LOG_IF(kLogNormalMask, "%s: bad ver, %c", name, char(d[0]));
        return false;
    }
    const std::uint16_t N = readU16(d + 1);
    // Lists are matched to the model by position, so their number must agree exactly.
    if (N != defectListCount) {
        ORVIKCAM_LOG_IF(kLogNormalMask, "%s: bad number, %hu, %u", name, N, defectListCount);
        return false;
    }
    const std::uint8_t *q = d + 3;
    for (std::uint32_t l = 0; l < defectListCount; ++l) {
        if (end - q < 4) {
            ORVIKCAM_LOG_IF(kLogNormalMask, "%s: bad defect, %d", name, -1);
            return false;
        }
        const std::int32_t count = std::int32_t(readU32(q));
        q += 4;
        if (count < 0 || count > 32767) {
            ORVIKCAM_LOG_IF(kLogNormalMask, "%s: bad defect, %d", name, count);
            return false;
        }
        std::vector<DefectEntry> entries;
        try {
            entries.assign(std::size_t(count), DefectEntry{0, 0, 0});
        } catch (const std::bad_alloc &) {
            return false;
        }
        std::int32_t filled = 0;
        // Entries come in groups that share their high bytes: high x, high y, a 16-bit n, then n
        // low bytes of y followed by n low bytes of x. A group with n = 0 still consumes four
        // bytes, so the loop ends with the data.
        while (filled < count) {
            if (end - q < 4)
                break;
            const std::uint8_t xHigh = q[0], yHigh = q[1];
            const std::uint16_t n = readU16(q + 2);
            q += 4;
            // Checked before the copy: a group may neither overfill the list nor run past the
            // unpacked data. The break leaves filled short of count, which is rejected below.
            if (filled + std::int32_t(n) > count || end - q < 2 * std::ptrdiff_t(n))
                break;
            const std::uint8_t *yLow = q, *xLow = q + n;
            for (std::uint16_t j = 0; j < n; ++j) {
                DefectEntry &e = entries[std::size_t(filled + j)];
                e.x = std::uint16_t(xHigh * 255 + xLow[j]);
                e.y = std::uint16_t(yHigh * 255 + yLow[j]);
            }
            q += 2 * std::size_t(n);
            filled += n;
        }
        if (filled != count) {
            ORVIKCAM_LOG_IF(kLogNormalMask, "%s: bad defect, %hu, %d", name, std::uint16_t(filled), count);
            return false;
        }
        defectLists[l].entries = std::move(entries);
        defectLists[l].marked = false;
    }
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: ok", name);
    return true;
}

// Drops currentDefects along with the lists because it points into their storage. SelectDefectList
// must run again before a reloaded map is used.
void PlBase::ClearDefects()
{
    defectLoaded = false;
    currentDefectCount = 0;
    currentDefects = nullptr;
    for (auto &l : defectLists)
        l = DefectList{};
    for (auto &l : offsetDefectLists)
        l = DefectList{};
    offsetDefectLists.clear();
    OnDefectBlock(nullptr, 0);
}

// Works in place and once per list, so the first width and height given decide the result until
// the list is replaced.
void PlBase::MarkDefects(std::vector<DefectList> &lists, int index, int width, int height)
{
    if (index < 0 || std::size_t(index) >= lists.size())
        return;
    DefectList &list = lists[std::size_t(index)];
    if (list.marked)
        return;
    list.marked = true;
    for (auto &e : list.entries) {
        // interior is 1 when two pixels remain on every side. For width 1920, x = 1917 keeps it, x
        // = 1918 loses it, and x = 1919 is also moved to column 0. Rows follow the same rule.
        e.interior = 1;
        if (int(e.x) > width - 2)
            e.x = 0;
        if (e.x < 2 || int(e.x) > width - 3)
            e.interior = 0;
        if (int(e.y) > height - 2)
            e.y = 0;
        if (e.y < 2 || int(e.y) > height - 3)
            e.interior = 0;
    }
}

// Points currentDefects at the list for the present resolution; a resolution without a list leaves
// it null with count 0. The pointer is borrowed from defectLists.
void PlBase::SelectDefectList()
{
    currentDefects = nullptr;
    currentDefectCount = 0;
    const int index = defectListIndex(resolution);
    if (index < 0)
        return;
    int w = 0, h = 0;
    readoutSize(resolution, w, h);
    MarkDefects(defectLists, index, w, h);
    const DefectList &list = defectLists[std::size_t(index)];
    currentDefects = list.entries.empty() ? nullptr : list.entries.data();
    currentDefectCount = std::int32_t(list.entries.size());
    if (!offsetDefectLists.empty())
        BuildOffsetList(resolution);
}

// Builds the shifted copy of one list on first use; a slot that already has entries is kept.
void PlBase::BuildOffsetList(std::uint8_t r)
{
    if (!device)
        return;
    const IspOffsetRecord record = device->GetIspOffset();
    const int index = defectListIndex(r);
    if (index < 0 || std::size_t(index) >= offsetDefectLists.size()
        || !offsetDefectLists[std::size_t(index)].entries.empty())
        return;
    const int count = record.count();
    // The number of values tells how the dx, dy pairs are indexed: one pair for everything, one
    // per defect list, or one per resolution. With 3 lists and 6 values, list 2 uses entries 4 and
    // 5.
    int pair = -1;
    if (count == 2)
        pair = 0;
    else if (count == 2 * int(defectListCount))
        pair = index;
    else if (model && count == 2 * int(model->videoResCount))
        pair = r;
    if (pair < 0 || 2 * pair + 1 >= 32)
        return;
    const std::uint16_t dx = record.entries[2 * pair], dy = record.entries[2 * pair + 1];
    if (dx == 0 && dy == 0)
        return;
    DefectList shifted;
    shifted.entries = defectLists[std::size_t(index)].entries;
    // The 16-bit sum wraps, so an offset of 65535 acts as -1: x = 100 becomes 99. A coordinate
    // that wraps below zero becomes very large, and MarkDefects moves it to 0.
    for (auto &e : shifted.entries) {
        e.x = std::uint16_t(e.x + dx);
        e.y = std::uint16_t(e.y + dy);
    }
    offsetDefectLists[std::size_t(index)] = std::move(shifted);
    int w = 0, h = 0;
    readoutSize(r, w, h);
    MarkDefects(offsetDefectLists, index, w, h);
}

} // namespace orvikcam
