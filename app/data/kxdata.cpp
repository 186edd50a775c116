/*
 * Keeps a picture's raw bytes, an optional processed copy and a display buffer of RGB triples
 * built on demand. GetDisplayData picks a builder by type, reads the processed bytes if there are
 * some and otherwise the raw ones, and reuses its result until m_dirty is set or the buffer is
 * deleted. Changing levels, light type, size or processed data therefore has to do one of the two.
 * The histogram, ToRGB24 and ToQImage read the raw bytes only. Pixel loops take their limits from
 * touchablePixels, not from width and height alone.
 */
#include "kxdata.h"

#include "torgb24.h"

#include <QDebug>
#include <QImage>
#include <QRect>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace ORVIK {
namespace GENERAL {

namespace {

// How much of a frame's buffers pixel code may touch:
// - a raw or processed source holds m_capacity bytes (the processed buffer is
//   allocated with the raw buffer's capacity), so loops read whole pixels of
//   min(m_len, m_capacity) bytes and nothing without a buffer;
// - a display buffer holds max(width * height, m_capacity / bytes per pixel)
//   RGB triples, zero-initialised, so every pixel a loop may read has a slot,
//   also after Resize or a crop that only rewrote width and height.
// Code that installs another m_data or changes m_type of a frame holding a
// display buffer frees m_displayData first.
uint64_t touchablePixels(const KxData &frame, const unsigned char *source, int bytesPerPixel)
{
    if (!source || bytesPerPixel <= 0)
        return 0;
    // The division drops a partial last pixel: 10 bytes at 3 bytes per pixel give 3 pixels.
    return std::min(frame.m_len, frame.m_capacity) / uint64_t(bytesPerPixel);
}

uint64_t pixelCount(int width, int height)
{
    return width > 0 && height > 0 ? uint64_t(width) * uint64_t(height) : 0;
}

uint64_t displayPixels(const KxData &frame, int bytesPerPixel)
{
    // A GRAY8 frame with 12 bytes of capacity that was cut to 2 x 2 still gets 12 slots, not 4,
    // because loops may read all its bytes. With 0 bytes per pixel only width * height counts.
    const uint64_t byCapacity = bytesPerPixel > 0 ? frame.m_capacity / uint64_t(bytesPerPixel) : 0;
    return std::max(pixelCount(frame.m_width, frame.m_height), byCapacity);
}

// width * height * bytesPerPixel, false when it cannot be an allocation size.
bool bufferBytes(int width, int height, int bytesPerPixel, uint64_t *bytes)
{
    // The limit is divided rather than the pixels multiplied, so the test itself cannot overflow.
    // An empty or negative size passes with 0 bytes.
    const uint64_t pixels = pixelCount(width, height);
    const uint64_t limit = uint64_t(std::numeric_limits<std::ptrdiff_t>::max());
    if (bytesPerPixel > 0 && pixels > limit / uint64_t(bytesPerPixel))
        return false;
    *bytes = pixels * uint64_t(bytesPerPixel);
    return true;
}

// Raw bytes per pixel allocated at construction: types 1-5 only.
int constructionBytesPerPixel(image_type type)
{
    return type >= IMAGE_RGB24 && type <= IMAGE_RGB48 ? KxData::BytesPerPixel(type) : 0;
}

unsigned char *allocateBytes(uint64_t bytes, bool zeroed)
{
    // Tested before the cast to size_t, which could cut the number on a 32-bit build. Callers then
    // have a single exception type to handle.
    if (bytes > uint64_t(std::numeric_limits<std::ptrdiff_t>::max()))
        throw std::bad_alloc();
    return zeroed ? new unsigned char[size_t(bytes)]() : new unsigned char[size_t(bytes)];
}

// Levels are stored unsigned but set and read as int.
struct Levels
{
    int64_t lo;
    int64_t hi;
};

Levels levelsOf(const KxData &frame)
{
    // Going through int32_t restores the sign: -5 is stored as 4294967291 and read back as -5. The
    // 64-bit fields keep v - lo and hi - lo from overflowing.
    return {int64_t(int32_t(frame.m_levelMin)), int64_t(int32_t(frame.m_levelMax))};
}

// Per-value mapping: single precision, truncated; lo == hi maps that value to 0.
uint8_t mapByValue(int64_t v, Levels l)
{
    // With levels 50 to 200, 125 gives 75 / 150 * 255 = 127.5, stored as 127, and 200 gives 255.
    // If lo is above hi, the first two tests catch every value, so the division sees only hi > lo.
    if (v < l.lo)
        return 0;
    if (v > l.hi)
        return 255;
    if (l.hi == l.lo)
        return 0;
    return uint8_t(int(float(v - l.lo) / float(l.hi - l.lo) * 255.0f));
}

// Table mapping of 8-bit input: double precision over (hi - lo) + 0.5, truncated.
uint8_t mapByTable(int64_t d, Levels l)
{
    // With levels 50 to 200, 200 gives 150 * 255 / 150.5 = 254.1, stored as 254, where mapByValue
    // gives 255. The added 0.5 also keeps the divisor above zero when lo equals hi.
    if (d < l.lo)
        return 0;
    if (d > l.hi)
        return 255;
    return uint8_t(int(double(d - l.lo) * 255.0 / (double(l.hi - l.lo) + 0.5)));
}

template <typename Map>
void fillLut(uint8_t *lut, int size, Levels levels, Map map)
{
    for (int v = 0; v < size; ++v)
        lut[v] = map(v, levels);
}

// Channels shown by the channel views (light types 1-8): bit 0 red, 1 green, 2 blue.
int channelViewMask(uint32_t lightType)
{
    // Indexed by light type: 4 has mask 6 and shows green and blue, 5 has mask 3 and shows red and
    // green. A result of 0 means no channel view, and BuildDisplayData then maps all channels
    // alike.
    static const int kMasks[9] = {0, 1, 2, 4, 6, 3, 2, 1, 4};
    return lightType >= 1 && lightType <= 8 ? kMasks[lightType] : 0;
}

uint16_t readLe16(const unsigned char *p)
{
    // Put together byte by byte, so neither the alignment of p nor the byte order of the host
    // matters.
    return uint16_t(p[0] | (p[1] << 8));
}

const unsigned char *displaySource(const KxData &frame)
{
    return frame.m_processedData ? frame.m_processedData : frame.m_data;
}

// Clears the dirty flag and makes sure the display buffer exists; null when it
// cannot be allocated (the frame stays dirty).
unsigned char *prepareDisplay(KxData &frame, int bytesPerPixel)
{
    if (!frame.m_displayData) {
        try {
            frame.m_displayData = allocateBytes(displayPixels(frame, bytesPerPixel) * 3, true);
        } catch (const std::bad_alloc &) {
            qCritical() << "KxData display buffer bad_alloc with Width:" << frame.m_width
                        << " height:" << frame.m_height;
            return nullptr;
        }
    }
    // Cleared before any pixel is written, so a caller that gets a buffer has to fill it; the next
    // request would take it as current.
    frame.m_dirty = false;
    return frame.m_displayData;
}

void buildGray16(unsigned char *dst, const unsigned char *src, uint64_t pixels, Levels levels)
{
    // One entry for each 16-bit value, so the division in mapByValue runs 65536 times at most,
    // however many pixels there are.
    std::unique_ptr<uint8_t[]> lut(new uint8_t[65536]);
    fillLut(lut.get(), 65536, levels, mapByValue);
    const uint8_t *map = lut.get();
    for (uint64_t i = 0; i < pixels; ++i, src += 2, dst += 3) {
        const uint8_t v = map[readLe16(src)];
        dst[0] = v;
        dst[1] = v;
        dst[2] = v;
    }
}

// Little-endian samples: the high byte is the second of each pair.
void buildRgb48(unsigned char *dst, const unsigned char *src, uint64_t pixels)
{
    // Levels are not applied here: the sample 0x1234 is shown as 0x12 whatever the frame's range.
    for (uint64_t i = 0; i < pixels; ++i, src += 6, dst += 3) {
        dst[0] = src[1];
        dst[1] = src[3];
        dst[2] = src[5];
    }
}

// Counts of one histogram pass, added to the caller's double vectors at the end.
struct Counts
{
    explicit Counts(int bins)
        : red(size_t(bins)), green(size_t(bins)), blue(size_t(bins)), gray(size_t(bins))
    {
    }
    std::vector<uint64_t> red;
    std::vector<uint64_t> green;
    std::vector<uint64_t> blue;
    std::vector<uint64_t> gray;
};

// Pixel runs [begin, end) of the clipped rectangle, row by row.
template <typename Visit>
void forEachRun(const KxData &frame, const QRect &area, uint64_t pixels, Visit visit)
{
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const uint64_t row = uint64_t(y) * uint64_t(frame.m_width);
        // For width 10 and an area of columns 2 to 4, row 1 gives the run 12 to 15, end excluded.
        // QRect::right() is the last column itself, hence the + 1 below.
        const uint64_t begin = row + uint64_t(area.left());
        // Later rows start further on still, so the first row beyond the readable pixels ends the
        // loop.
        if (begin >= pixels)
            break;
        const uint64_t end = std::min(row + uint64_t(area.right()) + 1, pixels);
        visit(begin, end);
    }
}

template <int Stride>
void countRgb8(const unsigned char *data, uint64_t begin, uint64_t end, Counts &c)
{
    uint64_t *r = c.red.data();
    uint64_t *g = c.green.data();
    uint64_t *b = c.blue.data();
    uint64_t *k = c.gray.data();
    // Stride is the pixel size in bytes; with 4 the fourth byte is stepped over and not counted.
    const unsigned char *p = data + begin * Stride;
    for (uint64_t i = begin; i < end; ++i, p += Stride) {
        const unsigned R = p[0], G = p[1], B = p[2];
        ++r[R];
        ++g[G];
        ++b[B];
        // The weights add up to 128 and the shift divides by 128, so the gray index cannot exceed
        // the largest channel value. 200, 100, 50 gives 15850 >> 7 = 123.
        ++k[(38 * R + 75 * G + 15 * B) >> 7];
    }
}

void countRgb48(const unsigned char *data, uint64_t begin, uint64_t end, Counts &c)
{
    const unsigned char *p = data + begin * 6;
    for (uint64_t i = begin; i < end; ++i, p += 6) {
        const unsigned R = readLe16(p), G = readLe16(p + 2), B = readLe16(p + 4);
        ++c.red[R];
        ++c.green[G];
        ++c.blue[B];
        ++c.gray[(38 * R + 75 * G + 15 * B) >> 7];
    }
}

// Spreads the used 16-bit range [first, last) over 256 bins; the count of the
// highest value itself is not added.
void spreadGray16(const std::vector<uint64_t> &counts, std::vector<uint64_t> &gray)
{
    int first = 0;
    while (first < 65536 && counts[size_t(first)] == 0)
        ++first;
    if (first == 65536)
        return;
    int last = 65535;
    // Needs no lower bound, because the search above has already found a non-zero count.
    while (counts[size_t(last)] == 0)
        --last;
    // If 1000 is the lowest and 1512 the highest value, step is 2: 1001 falls in bin 0, 1002 in
    // bin 1 and 1511 in bin 255. With a single used value step is 0, but the loop does not run and
    // the bins stay empty.
    const float step = float(last - first) * (1.0f / 256.0f);
    for (int i = first; i < last; ++i) {
        if (!counts[size_t(i)])
            continue;
        const int bin = std::min(int(float(i - first) / step), 255);
        gray[size_t(bin)] += counts[size_t(i)];
    }
}

void addCounts(QVector<double> &out, const std::vector<uint64_t> &counts)
{
    // The vector must already hold at least counts.size() elements; GetHistogram fills it to the
    // bin count first.
    double *d = out.data();
    for (size_t i = 0; i < counts.size(); ++i)
        d[i] += double(counts[i]);
}

} // namespace

// Zero means that no fixed pixel size is known for the type. touchablePixels answers 0 for it, and
// Resize puts 3 in its place.
int KxData::BytesPerPixel(image_type type)
{
    switch (type) {
    case IMAGE_RGB24:
        return 3;
    case IMAGE_RGBA32:
        return 4;
    case IMAGE_GRAY8:
        return 1;
    case IMAGE_GRAY16:
        return 2;
    case IMAGE_RGB48:
        return 6;
    default:
        return int(type) == 6 ? 1 : 0;
    }
}

// Types without a construction size leave with no buffer and with m_len and m_capacity at 0. For
// the others the pixel bytes are uninitialised until the caller writes them.
KxData::KxData(int width, int height, image_type type)
    : m_reserved(0), m_width(width), m_height(height), m_len(0), m_type(type), m_lightType(0),
      m_data(nullptr), m_processedData(nullptr), m_displayData(nullptr), m_levelMin(0),
      m_levelMax(255), m_gamma(1.0), m_dirty(true), m_factor(1.0), m_objective(0), m_offsetH(0),
      m_offsetV(0), m_brightness(0), m_reserved2(0), m_cameraGamma(0), m_processed(false),
      m_stageX(0), m_stageY(0), m_stageZ(0), m_flag(false), m_fluoVisible(false),
      m_captureTime(QDateTime::currentDateTime()), m_capacity(0)
{
    const int bytesPerPixel = constructionBytesPerPixel(type);
    if (!bytesPerPixel)
        return;
    try {
        uint64_t bytes = 0;
        if (!bufferBytes(width, height, bytesPerPixel, &bytes))
            throw std::bad_alloc();
        m_data = allocateBytes(bytes, false);
        m_len = bytes;
        m_capacity = bytes;
    } catch (const std::bad_alloc &) {
        qCritical() << "KxData bad_alloc with Width:" << width << " height:" << height;
        throw;
    }
}

// Copies raw and processed pixels but not the display buffer, which is rebuilt on demand. Gamma,
// factor and stage position go back to their defaults, the capture time is the moment of copying,
// and the children stay with the source. A type that gets no buffer at construction is copied
// without its pixels.
KxData::KxData(const KxData &other)
    : m_reserved(0), m_width(other.m_width), m_height(other.m_height), m_len(0),
      m_type(other.m_type), m_lightType(other.m_lightType), m_data(nullptr),
      m_processedData(nullptr), m_displayData(nullptr), m_levelMin(other.m_levelMin),
      m_levelMax(other.m_levelMax), m_gamma(1.0), m_dirty(true), m_factor(1.0),
      m_objective(other.m_objective), m_offsetH(other.m_offsetH), m_offsetV(other.m_offsetV),
      m_brightness(other.m_brightness), m_reserved2(other.m_reserved2),
      m_cameraGamma(other.m_cameraGamma), m_processed(false), m_stageX(0), m_stageY(0),
      m_stageZ(0), m_flag(false), m_fluoVisible(false),
      m_captureTime(QDateTime::currentDateTime()), m_capacity(0)
{
    const int bytesPerPixel = constructionBytesPerPixel(m_type);
    if (!bytesPerPixel)
        return;
    try {
        uint64_t bytes = 0;
        if (!bufferBytes(m_width, m_height, bytesPerPixel, &bytes))
            throw std::bad_alloc();
        m_data = allocateBytes(bytes, false);
        m_len = bytes;
        m_capacity = bytes;
        // The source may hold less than its size asks for: a 4 x 4 RGB24 frame needs 48 bytes, and
        // with m_len 30 the copy takes 30 and zeroes the other 18.
        const uint64_t available = touchablePixels(other, other.m_data, 1);
        const uint64_t copied = std::min(bytes, available);
        if (copied)
            std::memcpy(m_data, other.m_data, size_t(copied));
        std::memset(m_data + copied, 0, size_t(bytes - copied));
        if (other.m_processedData) {
            m_processedData = allocateBytes(m_capacity, true);
            // Measured by capacity, not m_len, because a processed buffer is allocated with the
            // full capacity of its frame.
            const uint64_t processed = std::min(m_capacity, other.m_capacity);
            if (processed)
                std::memcpy(m_processedData, other.m_processedData, size_t(processed));
        }
    } catch (const std::bad_alloc &) {
        qCritical() << "KxData copy const constructor bad_alloc with Width:" << m_width
                    << " height:" << m_height;
        // The destructor does not run when a constructor throws. Only m_data can be held at this
        // point, since the processed buffer is the last allocation that may fail.
        delete[] m_data;
        throw;
    }
}

KxData::~KxData()
{
    delete[] m_data;
    delete[] m_displayData;
    delete[] m_processedData;
    // The frame owns its children, so pointers to them end with it.
    qDeleteAll(m_children);
}

// The returned buffer belongs to the frame and must not be freed by the caller. It stays valid
// until something deletes it, such as SetLevels, SetLightType, ClearProcessedData or a JPEG
// rebuild. The result is null for types without a builder, for a failed allocation and for a JPEG
// that does not decode to the frame's size.
unsigned char *KxData::GetDisplayData()
{
    switch (m_type) {
    case IMAGE_RGB24:
        return BuildDisplayData();
    case IMAGE_GRAY8:
    case IMAGE_GRAY16:
    case IMAGE_RGB48: {
        if (m_displayData && !m_dirty)
            return m_displayData;
        const int bytesPerPixel = BytesPerPixel(m_type);
        unsigned char *dst = prepareDisplay(*this, bytesPerPixel);
        if (!dst)
            return nullptr;
        const unsigned char *src = displaySource(*this);
        const uint64_t pixels = touchablePixels(*this, src, bytesPerPixel);
        if (m_type == IMAGE_GRAY8)
            torgb24::gray8ToRgb24(dst, src, size_t(pixels));
        else if (m_type == IMAGE_GRAY16)
            buildGray16(dst, src, pixels, levelsOf(*this));
        else
            buildRgb48(dst, src, pixels);
        return dst;
    }
    case IMAGE_JPEG: {
        if (m_displayData && !m_dirty)
            return m_displayData;
        const uint64_t bytes = touchablePixels(*this, m_data, 1);
        // QImage::fromData takes its length as an int.
        if (!bytes || bytes > uint64_t(std::numeric_limits<int>::max()))
            return nullptr;
        const QImage decoded =
            QImage::fromData(m_data, int(bytes)).convertToFormat(QImage::Format_RGB888);
        if (decoded.isNull() || decoded.width() != m_width || decoded.height() != m_height)
            return nullptr;
        // The size may differ from the previous build's, so the buffer is made anew.
        delete[] m_displayData;
        m_displayData = nullptr;
        // 0 bytes per pixel sizes the buffer by width and height alone; the compressed length says
        // nothing about the number of pixels.
        unsigned char *dst = prepareDisplay(*this, 0);
        if (!dst)
            return nullptr;
        const size_t rowBytes = size_t(m_width) * 3;
        // QImage pads its lines to 4 bytes: at width 5 a row has 15 bytes and the stride is 16.
        // The display buffer has no padding, so rows are copied one at a time. Processed bytes are
        // read with the padded stride too, and rows that would pass m_capacity stay black.
        const size_t stride = size_t(decoded.bytesPerLine());
        for (int y = 0; y < m_height; ++y) {
            const size_t offset = size_t(y) * stride;
            if (!m_processedData)
                std::memcpy(dst + size_t(y) * rowBytes, decoded.constScanLine(y), rowBytes);
            else if (offset + rowBytes <= m_capacity)
                std::memcpy(dst + size_t(y) * rowBytes, m_processedData + offset, rowBytes);
        }
        return dst;
    }
    default:
        return nullptr;
    }
}

unsigned char *KxData::BuildDisplayData()
{
    // Buffers are read by their type: other types take their own builders.
    if (m_type != IMAGE_RGB24)
        return GetDisplayData();
    if (m_displayData && !m_dirty)
        return m_displayData;
    unsigned char *dst = prepareDisplay(*this, 3);
    if (!dst)
        return nullptr;
    const unsigned char *src = displaySource(*this);
    const uint64_t pixels = touchablePixels(*this, src, 3);
    // A buffer made just now is zeroed, so a frame without readable pixels shows black.
    if (!pixels)
        return dst;
    const Levels levels = levelsOf(*this);
    const int mask = channelViewMask(m_lightType);
    if (mask) {
        uint8_t shown[256];
        static const uint8_t kHidden[256] = {};
        fillLut(shown, 256, levels, mapByValue);
        // A hidden channel goes through an all-zero table, which keeps the pixel loop free of
        // branches.
        const uint8_t *r = mask & 1 ? shown : kHidden;
        const uint8_t *g = mask & 2 ? shown : kHidden;
        const uint8_t *b = mask & 4 ? shown : kHidden;
        for (uint64_t i = 0; i < pixels; ++i, src += 3, dst += 3) {
            dst[0] = r[src[0]];
            dst[1] = g[src[1]];
            dst[2] = b[src[2]];
        }
    } else if (levels.lo == 0 && levels.hi == 255) {
        // Not just a shortcut: the table would divide by 255.5 and turn 255 into 254 and 1 into 0.
        std::memcpy(dst, src, size_t(pixels) * 3);
    } else {
        uint8_t table[256];
        fillLut(table, 256, levels, mapByTable);
        // Byte stores may alias the table and source otherwise, forcing reloads.
        const uint8_t *__restrict map = table;
        const unsigned char *__restrict in = src;
        unsigned char *__restrict out = dst;
        const size_t bytes = size_t(pixels) * 3;
        for (size_t i = 0; i < bytes; ++i)
            out[i] = map[in[i]];
    }
    return m_displayData;
}

void KxData::GetLevels(int *min, int *max, double *gamma) const
{
    // Each pointer may be null when the caller does not need that value.
    if (min)
        *min = int(m_levelMin);
    if (max)
        *max = int(m_levelMax);
    if (gamma)
        *gamma = m_gamma;
}

void KxData::SetLevels(int min, int max, double gamma)
{
    m_levelMin = uint32_t(min);
    m_levelMax = uint32_t(max);
    m_gamma = gamma;
    // Dropping the buffer forces a rebuild with the new levels, and pointers from earlier
    // GetDisplayData calls end here. Gamma is only stored for GetLevels; the display builders do
    // not read it.
    delete[] m_displayData;
    m_displayData = nullptr;
}

void KxData::SetLightType(int lightType)
{
    m_lightType = uint32_t(lightType);
    delete[] m_displayData;
    m_displayData = nullptr;
}

void KxData::GetHistogram(QVector<double> &red, QVector<double> &green, QVector<double> &blue,
                          QVector<double> &gray, const QRect &rect) const
{
    int bins = 0;
    switch (m_type) {
    case IMAGE_RGB24:
    case IMAGE_RGBA32:
    case IMAGE_GRAY8:
    case IMAGE_GRAY16:
        bins = 256;
        break;
    case IMAGE_RGB48:
        bins = 65536;
        break;
    default:
        // For other types the caller's vectors keep their size and contents.
        return;
    }
    red.fill(0.0, bins);
    green.fill(0.0, bins);
    blue.fill(0.0, bins);
    gray.fill(0.0, bins);

    const QRect image(0, 0, std::max(m_width, 0), std::max(m_height, 0));
    // An empty rectangle stands for the whole picture, while one that lies fully outside it leaves
    // all bins at zero.
    const QRect area = rect.isEmpty() ? image : rect.intersected(image);
    const uint64_t pixels = touchablePixels(*this, m_data, BytesPerPixel(m_type));
    if (area.isEmpty() || !pixels)
        return;

    const unsigned char *data = m_data;
    switch (m_type) {
    case IMAGE_RGB24:
    case IMAGE_RGBA32:
    case IMAGE_RGB48: {
        Counts counts(bins);
        forEachRun(*this, area, pixels, [&](uint64_t begin, uint64_t end) {
            if (m_type == IMAGE_RGB24)
                countRgb8<3>(data, begin, end, counts);
            else if (m_type == IMAGE_RGBA32)
                countRgb8<4>(data, begin, end, counts);
            else
                countRgb48(data, begin, end, counts);
        });
        addCounts(red, counts.red);
        addCounts(green, counts.green);
        addCounts(blue, counts.blue);
        addCounts(gray, counts.gray);
        // The colour types return here because their channels differ; the gray types go on to the
        // shared assignment at the end.
        return;
    }
    case IMAGE_GRAY8: {
        std::vector<uint64_t> counts(256);
        uint64_t *k = counts.data();
        forEachRun(*this, area, pixels, [&](uint64_t begin, uint64_t end) {
            for (uint64_t i = begin; i < end; ++i)
                ++k[data[i]];
        });
        addCounts(gray, counts);
        break;
    }
    default: { // IMAGE_GRAY16
        std::vector<uint64_t> counts(65536);
        uint64_t *k = counts.data();
        forEachRun(*this, area, pixels, [&](uint64_t begin, uint64_t end) {
            for (uint64_t i = begin; i < end; ++i)
                ++k[readLe16(data + i * 2)];
        });
        std::vector<uint64_t> spread(256);
        spreadGray16(counts, spread);
        addCounts(gray, spread);
        break;
    }
    }
    // A gray picture has equal channels. QVector shares its data until one of the vectors is
    // written, so these assignments are cheap.
    red = gray;
    green = gray;
    blue = gray;
}

// The caller owns the returned frame. Pixels are converted from the raw buffer without applying
// the levels, and the new frame starts with the range 0 to 255.
KxData *KxData::ToRGB24() const
{
    if (m_type < IMAGE_RGB24 || m_type > IMAGE_GRAY16)
        return nullptr;
    KxData *out = nullptr;
    try {
        out = new KxData(m_width, m_height, IMAGE_RGB24);
    } catch (const std::bad_alloc &) {
        return nullptr; // the constructor has logged it
    }
    out->m_objective = m_objective;
    out->m_lightType = m_lightType;
    out->m_offsetH = m_offsetH;
    out->m_offsetV = m_offsetV;
    out->m_brightness = m_brightness;
    out->m_reserved2 = m_reserved2;
    out->m_cameraGamma = m_cameraGamma;
    out->m_levelMin = 0;
    out->m_levelMax = 255;

    unsigned char *dst = out->m_data;
    const uint64_t room = out->m_capacity / 3;
    // Bounded by both sides: the source may hold more pixels than its size says, or fewer.
    const uint64_t pixels = std::min(touchablePixels(*this, m_data, BytesPerPixel(m_type)), room);
    const unsigned char *src = m_data;
    switch (m_type) {
    case IMAGE_RGB24:
        if (pixels)
            std::memcpy(dst, src, size_t(pixels) * 3);
        break;
    case IMAGE_RGBA32:
        torgb24::rgba32ToRgb24(dst, src, size_t(pixels));
        break;
    case IMAGE_GRAY8:
        torgb24::gray8ToRgb24(dst, src, size_t(pixels));
        break;
    default: // IMAGE_GRAY16, full range whatever the frame's levels
        torgb24::gray16ToRgb24(dst, src, size_t(pixels));
        break;
    }
    // The new buffer is uninitialised, so pixels the source could not supply are set to black.
    std::memset(out->m_data + pixels * 3, 0, size_t((room - pixels) * 3));
    return out;
}

QImage KxData::ToQImage(bool copy) const
{
    QImage::Format format = QImage::Format_Invalid;
    switch (m_type) {
    case IMAGE_RGB24:
        format = QImage::Format_RGB888;
        break;
    case IMAGE_RGBA32:
        format = QImage::Format_RGBA8888;
        break;
    case IMAGE_GRAY8:
        format = QImage::Format_Grayscale8;
        break;
    case IMAGE_GRAY16:
        format = QImage::Format_Grayscale16; // host order: little-endian here
        break;
    default:
        return QImage();
    }
    const int bytesPerPixel = BytesPerPixel(m_type);
    const uint64_t pixels = pixelCount(m_width, m_height);
    // Rows are packed without padding, so the line length is passed on explicitly instead of
    // leaving QImage to assume 4-byte alignment.
    const uint64_t bytesPerLine = uint64_t(std::max(m_width, 0)) * uint64_t(bytesPerPixel);
    if (!pixels || bytesPerLine > uint64_t(std::numeric_limits<int>::max())
        || pixels > touchablePixels(*this, m_data, bytesPerPixel))
        return QImage();
    const QImage shared(static_cast<const uchar *>(m_data), m_width, m_height, int(bytesPerLine),
                        format);
    // Without copy the picture reads m_data directly, so the frame and its buffer must outlive it.
    // Writing to such a picture makes QImage detach first, because it was built from const data.
    return copy ? shared.copy() : shared;
}

int KxData::GetBitDepth() const
{
    switch (m_type) {
    case IMAGE_RGB24:
    case IMAGE_RGBA32:
    case IMAGE_GRAY8:
        return 8;
    case IMAGE_GRAY16:
    case IMAGE_RGB48:
        return 16;
    default:
        return 0;
    }
}

bool KxData::Resize(int width, int height)
{
    if (width < 0 || height < 0)
        return false;
    const int perPixel = BytesPerPixel(m_type);
    uint64_t bytes = 0;
    // The buffer is not reallocated and no pixels are moved. An RGB24 frame made as 100 x 100 has
    // 30000 bytes: 50 x 50 is accepted with m_len 7500 and can grow back later, while 101 x 100
    // needs 30300 and is refused.
    if (!bufferBytes(width, height, perPixel ? perPixel : 3, &bytes) || bytes > m_capacity)
        return false;
    m_width = width;
    m_height = height;
    m_len = bytes;
    m_dirty = true;
    return true;
}

void KxData::SetProcessedData(const void *src, unsigned len)
{
    if (len > m_capacity || (!src && len)) {
        qWarning() << "KxData SetProcessedData refused len:" << len << " capacity:" << m_capacity;
        return;
    }
    if (!m_processedData) {
        try {
            // Allocated with the full capacity, not len, because the builders read it up to the
            // same limit as the raw buffer.
            m_processedData = allocateBytes(m_capacity, true);
        } catch (const std::bad_alloc &) {
            qCritical() << "KxData processed buffer bad_alloc with Width:" << m_width
                        << " height:" << m_height;
            return;
        }
    }
    // Bytes after len keep what an earlier call left there, or zero in a new buffer.
    if (len)
        std::memcpy(m_processedData, src, len);
    m_processed = true;
    m_dirty = true;
}

void KxData::ClearProcessedData()
{
    delete[] m_processedData;
    m_processedData = nullptr;
    // The display was built from the bytes just freed; the next GetDisplayData starts again from
    // the raw buffer.
    delete[] m_displayData;
    m_displayData = nullptr;
    m_processed = false;
}

} // namespace GENERAL
} // namespace ORVIK
