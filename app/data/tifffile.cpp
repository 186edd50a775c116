/*
 * Moves frames between KxData buffers and multi-page TIFF files through libtiff, with camera and
 * stage values carried in private tags. Reading checks a page's layout, size and stored bytes
 * before it allocates a frame, fills that frame row by row, then puts the handle back on the
 * current page. Writing brings a frame or a QImage into one Page record, sets the tags, sends the
 * rows and closes the directory; a failure after that point has begun either unlinks the page or
 * gives up the file. Both directions share the layout table and a process-wide tag extender, which
 * must be installed before a handle is opened.
 */
#include "tifffile.h"

#include "algorithmlibrary.h"
#include "kxdata.h"
#include "orvikalgorithm.h"

#include <QDebug>
#include <QFile>
#include <QImage>

#include <tiffio.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>

namespace ORVIK {
namespace GENERAL {

namespace {

// These numbers are part of the file format: if one changes, pages already written lose that value
// when read, and a changed 65000 makes pages marked by 65010 read as null.
constexpr ttag_t kTagImageType = 65000;
constexpr ttag_t kTagGamma = 65001;
constexpr ttag_t kTagBrightness = 65002;
constexpr ttag_t kTagObjective = 65003;
constexpr ttag_t kTagLightType = 65004;
constexpr ttag_t kTagOffsetH = 65005;
constexpr ttag_t kTagOffsetV = 65006;
constexpr ttag_t kTagStageX = 65007;
constexpr ttag_t kTagStageY = 65008;
constexpr ttag_t kTagStageZ = 65009;
constexpr ttag_t kTagTalmer = 65010;
constexpr ttag_t kTagImageSource = 65011;

// One value each, fixed once written, set without a count.
const TIFFFieldInfo kPrivateFields[] = {
    {kTagImageType, 1, 1, TIFF_LONG, FIELD_CUSTOM, false, false, const_cast<char *>("Image_Type")},
    {kTagGamma, 1, 1, TIFF_LONG, FIELD_CUSTOM, false, false, const_cast<char *>("Gamma")},
    {kTagBrightness, 1, 1, TIFF_LONG, FIELD_CUSTOM, false, false, const_cast<char *>("Brightness")},
    {kTagObjective, 1, 1, TIFF_DOUBLE, FIELD_CUSTOM, false, false, const_cast<char *>("Objective")},
    {kTagLightType, 1, 1, TIFF_LONG, FIELD_CUSTOM, false, false, const_cast<char *>("Light_Type")},
    {kTagOffsetH, 1, 1, TIFF_LONG, FIELD_CUSTOM, false, false, const_cast<char *>("HOffset")},
    {kTagOffsetV, 1, 1, TIFF_LONG, FIELD_CUSTOM, false, false, const_cast<char *>("VOffset")},
    {kTagStageX, 1, 1, TIFF_LONG, FIELD_CUSTOM, false, false, const_cast<char *>("StageX")},
    {kTagStageY, 1, 1, TIFF_LONG, FIELD_CUSTOM, false, false, const_cast<char *>("StageY")},
    {kTagStageZ, 1, 1, TIFF_LONG, FIELD_CUSTOM, false, false, const_cast<char *>("StageZ")},
    {kTagTalmer, 1, 1, TIFF_SHORT, FIELD_CUSTOM, false, false, const_cast<char *>("Talmer")},
    {kTagImageSource, 1, 1, TIFF_SHORT, FIELD_CUSTOM, false, false,
     const_cast<char *>("Image_Source")},
};

// Largest page side and largest pixel buffer (frame or 16-bit work rows) a
// page may need; the byte bound keeps every frame within what QImage can wrap.
constexpr uint32_t kMaxPageSide = 1u << 18;
constexpr uint64_t kMaxBufferBytes = uint64_t(INT_MAX);

// On libjpeg's scale up to 100. 8-bit pages therefore do not read back bit for bit.
constexpr int kJpegQuality = 95;

// How many times its stored bytes a strip may unpack to. Deflate, LZW and
// JPEG stay well below the general bound; the bound keeps a small file from
// claiming a page whose frame would not fit in memory.
uint64_t maxUnpackRatio(uint16_t compression)
{
    switch (compression) {
    case COMPRESSION_NONE:
        return 1;
    case COMPRESSION_PACKBITS:
        // A PackBits run of two bytes unpacks to at most 128 bytes, a ratio of 64, so this bound
        // leaves room.
        return 128;
    default:
        return 16384;
    }
}

// The bytes of a page's strips that lie inside the file.
uint64_t stripBytesInFile(TIFF *tiff)
{
    // A result of 0, also when the file's size cannot be learned, makes readPage refuse the page.
    struct stat info {};
    if (fstat(TIFFFileno(tiff), &info) != 0 || info.st_size <= 0)
        return 0;
    const uint64_t fileBytes = uint64_t(info.st_size);
    uint64_t total = 0;
    const uint32_t strips = TIFFNumberOfStrips(tiff);
    for (uint32_t strip = 0; strip < strips; ++strip) {
        const uint64_t offset = TIFFGetStrileOffset(tiff, strip);
        const uint64_t count = TIFFGetStrileByteCount(tiff, strip);
        // Only the part before the end of the file counts: in a file of 1000 bytes, a strip at
        // offset 900 that claims 500 bytes adds 100. The test also keeps the unsigned subtraction
        // from wrapping for an offset past the end.
        if (offset < fileBytes)
            total += std::min(count, fileBytes - offset);
    }
    return total;
}

// A page layout of the file and the frame type it maps to.
struct PageFormat {
    image_type type;
    // Samples and bits describe the file, type and frameBytesPerPixel the frame in memory. The two
    // sides differ in size only for 16-bit RGB, with 6 bytes per pixel in the file and 3 in the
    // frame.
    uint16_t samples;
    uint16_t bits;
    int frameBytesPerPixel;
};

constexpr PageFormat kRgb24{IMAGE_RGB24, 3, 8, 3};
constexpr PageFormat kRgba32{IMAGE_RGBA32, 4, 8, 4};
constexpr PageFormat kGray8{IMAGE_GRAY8, 1, 8, 1};
constexpr PageFormat kGray16{IMAGE_GRAY16, 1, 16, 2};
// Read only: converted to IMAGE_RGB24 through the algorithm library.
constexpr PageFormat kRgb48AsRgb24{IMAGE_RGB24, 3, 16, 3};

// Used for writing. The 16-bit RGB layout is left out, so an IMAGE_RGB24 frame goes out with 8
// bits per sample; a type without a layout gives null.
const PageFormat *formatOfType(int type)
{
    switch (type) {
    case IMAGE_RGB24:
        return &kRgb24;
    case IMAGE_RGBA32:
        return &kRgba32;
    case IMAGE_GRAY8:
        return &kGray8;
    case IMAGE_GRAY16:
        return &kGray16;
    default:
        return nullptr;
    }
}

// Used for reading. No two entries share the same samples and bits, so the order of the search
// does not matter: 3 samples of 16 bits can only find kRgb48AsRgb24, and 3 of 12 find nothing. The
// entries have static storage, so the returned pointer stays valid.
const PageFormat *formatOfLayout(uint16_t samples, uint16_t bits)
{
    for (const PageFormat *format : {&kRgb24, &kRgba32, &kGray8, &kGray16, &kRgb48AsRgb24}) {
        if (format->samples == samples && format->bits == bits)
            return format;
    }
    return nullptr;
}

// Accepts only formats whose bytes in memory already have TIFF's sample order, because writePage
// copies rows unchanged. Format_RGB32, for one, is refused: on a little-endian machine it holds
// blue first.
const PageFormat *formatOfImage(QImage::Format format)
{
    switch (format) {
    case QImage::Format_RGB888:
        return &kRgb24;
    case QImage::Format_RGBA8888:
        return &kRgba32;
    case QImage::Format_Grayscale8:
        return &kGray8;
    case QImage::Format_Grayscale16:
        return &kGray16;
    default:
        return nullptr;
    }
}

// Tags 65001-65009. LONG tags hold the low 32 bits; reading sign-extends them.
struct PageMetadata {
    // The zeros are what a frame receives when its page lacks the tag, or lacks tag 65010
    // altogether.
    int32_t gamma = 0;
    int32_t brightness = 0;
    double objective = 0.0;
    uint32_t lightType = 0;
    int32_t offsetH = 0;
    int32_t offsetV = 0;
    int64_t stageX = 0;
    int64_t stageY = 0;
    int64_t stageZ = 0;
};

// Wraps modulo 2^32 instead of clamping: -1 becomes 0xFFFFFFFF, which reads back as -1, while 2^32
// + 5 becomes 5.
uint32_t low32(int64_t value) { return uint32_t(uint64_t(value)); }

QString libtiffMessage(const char *module, const char *format, va_list args)
{
    char text[1024];
    // Longer messages are cut to 1023 characters and stay terminated.
    std::vsnprintf(text, sizeof text, format, args);
    if (!module || !*module)
        return QString::fromLocal8Bit(text);
    // The two-argument form of arg() fills both places in one pass, so a "%2" inside the module
    // name is not taken for a placeholder.
    return QStringLiteral("%1: %2").arg(QString::fromLocal8Bit(module), QString::fromLocal8Bit(text));
}

int logLibtiffError(TIFF *, void *, const char *module, const char *format, va_list args)
{
    qWarning().noquote() << "libtiff error:" << libtiffMessage(module, format, args);
    // A nonzero result tells libtiff that the message is dealt with, so its global handlers are
    // not called as well.
    return 1;
}

int logLibtiffWarning(TIFF *, void *, const char *module, const char *format, va_list args)
{
    qDebug().noquote() << "libtiff warning:" << libtiffMessage(module, format, args);
    return 1;
}

// The extender that was in place before ours, or null. It is atomic because libtiff calls
// registerPrivateTags on whichever thread opens a TIFF, even one that did not pass through
// installTagExtender.
std::atomic<TIFFExtendProc> g_previousExtender{nullptr};

// libtiff calls this whenever it sets up a fresh directory. Without the merged fields it would
// refuse to set the private tags and would not know their types on reading. Calling the previous
// extender keeps tags registered elsewhere in the process working.
void registerPrivateTags(TIFF *tif)
{
    TIFFMergeFieldInfo(tif, kPrivateFields, uint32_t(std::size(kPrivateFields)));
    if (TIFFExtendProc previous = g_previousExtender.load())
        previous(tif);
}

// Must take effect only once: a second installation would get registerPrivateTags back as the
// previous extender, and that function would then call itself without end.
void installTagExtender()
{
    static std::once_flag once;
    std::call_once(once, [] { g_previousExtender = TIFFSetTagExtender(registerPrivateTags); });
}

// libtiff's messages for this handle go to the Qt log, not to stderr.
TIFF *openTiff(const QString &path, const char *mode)
{
    // Has to come before the open, since libtiff runs the extender while it sets up the handle's
    // first directory.
    installTagExtender();
    TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
    if (!options)
        return nullptr;
    // The handlers go in through the options, so errors raised during the open itself are logged
    // too.
    TIFFOpenOptionsSetErrorHandlerExtR(options, logLibtiffError, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, logLibtiffWarning, nullptr);
    TIFF *tif = TIFFOpenExt(QFile::encodeName(path).constData(), mode, options);
    // The options are needed only for the open call and are freed whether or not it succeeded.
    TIFFOpenOptionsFree(options);
    return tif;
}

QString fileNameOf(TIFF *tif) { return QFile::decodeName(TIFFFileName(tif)); }

// Ends the page chain of a classic TIFF after its first `pages` directories by
// zeroing the link that follows them. libtiff links a new directory before it
// writes it, so a directory write that failed leaves a link to nothing.
bool cutPageChain(int fd, int pages)
{
    // Layout of a classic header: two bytes of order mark, two of version, four with the offset of
    // the first directory.
    unsigned char header[8];
    if (::pread(fd, header, sizeof header, 0) != ssize_t(sizeof header))
        return false;
    const bool little = header[0] == 'I' && header[1] == 'I';
    if (!little && !(header[0] == 'M' && header[1] == 'M'))
        return false;
    // Numbers are put together byte by byte in the file's order, so the host's own order plays no
    // part.
    auto u16 = [little](const unsigned char *p) {
        return little ? uint16_t(p[0] | p[1] << 8) : uint16_t(p[0] << 8 | p[1]);
    };
    auto u32 = [little](const unsigned char *p) {
        return little ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16
                            | uint32_t(p[3]) << 24
                      : uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8
                            | uint32_t(p[3]);
    };
    // 42 marks classic TIFF. BigTIFF has another number and 8-byte links, which the offsets below
    // would not fit.
    if (u16(header + 2) != 42)
        return false;
    // With pages 0 the loop does not run and the link in the header itself is cleared, leaving a
    // file with no directory.
    off_t link = 4;
    uint32_t directory = u32(header + 4);
    for (int page = 0; page < pages; ++page) {
        unsigned char count[2];
        unsigned char next[4];
        // A zero offset here means that the chain ends before the wanted number of pages; nothing
        // is written then.
        if (directory == 0 || ::pread(fd, count, sizeof count, off_t(directory)) != 2)
            return false;
        // A directory is a 2-byte entry count, 12 bytes per entry and then the 4-byte link. One at
        // offset 1000 with 20 entries has its link at 1000 + 2 + 240 = 1242.
        link = off_t(directory) + 2 + 12 * off_t(u16(count));
        if (::pread(fd, next, sizeof next, link) != 4)
            return false;
        directory = u32(next);
    }
    // Zero reads the same in both byte orders, so no conversion is needed.
    const unsigned char end[4] = {};
    return ::pwrite(fd, end, sizeof end, link) == 4;
}

// Operation 21 turns the 16-bit RGB rows into the frame's 8-bit RGB buffer.
// Whatever the outcome the frame is kept; on failure it is black.
void convertRgb48(unsigned char *rows, KxData *frame, uint32_t width, uint32_t height)
{
    // Starts as failure, so the frame also turns black when no algorithm object can be created.
    int result = 0;
    if (std::unique_ptr<COrvikAlgorithmDllLite> algorithm = AlgorithmLibrary::create()) {
        OrvikSignal signal;
        signal.inputs = {rows};
        signal.outputs = {frame->GetData()};
        // The record takes the page width in its height slot and the page
        // height in its width slot.
        signal.height = int32_t(width);
        signal.width = int32_t(height);
        signal.inChannels = 3;
        signal.inCount = 1;
        signal.outChannels = 3;
        signal.outCount = 1;
        signal.bitsPerSample = 16;
        signal.intParams = {2, 0};
        try {
            // Only a result of exactly 1 counts as success. An exception is turned into 0 here, so
            // it does not reach readPage and cost the caller the frame.
            result = algorithm->OrvikAlogrithmLiteProcess(&signal, ORVIK_ALG_RGB48_TO_RGB24);
        } catch (...) {
            result = 0;
        }
    }
    if (result == 1) {
        qDebug() << "函数执行成功，resFlag:" << result;
    } else {
        qWarning() << "函数执行有误，resFlag:" << result;
        // Clears the whole buffer, because a failed call may already have written part of it.
        std::memset(frame->m_data, 0, size_t(frame->m_len));
    }
}

} // namespace

TiffFileReader::TiffFileReader(const QString &path)
{
    // Read without memory mapping: a file cut short while open must give read
    // errors, not a bus error.
    m_tiff = openTiff(path, "rm");
    // m_imgCount stays 0, so the range check in ReadKxdata turns every later read into null.
    if (!m_tiff) {
        qWarning() << "TIFF file" << path << "cannot be opened";
        return;
    }
    // Clamped because tdir_t is unsigned while pages are counted in an int.
    m_imgCount = int(std::min<tdir_t>(TIFFNumberOfDirectories(m_tiff), INT_MAX));
    qDebug() << "m_imgCount" << m_imgCount;
}

TiffFileReader::~TiffFileReader()
{
    if (m_tiff)
        TIFFClose(m_tiff);
}

KxData *TiffFileReader::ReadKxdata(int page)
{
    if (!m_tiff || page < 0 || page >= m_imgCount)
        return nullptr;
    // readPage moves libtiff's handle, so the handle is put back whether the read succeeded or
    // failed.
    KxData *frame = readPage(page);
    returnToCurrentPage();
    return frame;
}

// Needs an open handle and a page within range, which ReadKxdata has checked. The tests run from
// cheap to costly and end before the frame is allocated; a failed one logs its reason and returns
// null.
KxData *TiffFileReader::readPage(int page)
{
    const QString file = fileNameOf(m_tiff);
    if (!TIFFSetDirectory(m_tiff, tdir_t(page))) {
        qWarning() << "TIFF file" << file << "page" << page << "cannot be read";
        return nullptr;
    }

    // TIFFGetField leaves its target alone when a tag is missing, so these start values stand for
    // "absent". The widths must match the tags, SHORT to uint16_t and LONG to uint32_t, since
    // libtiff writes through untyped pointers.
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t bits = 0;
    uint16_t samples = 0;
    uint16_t compression = 0;
    uint16_t photometric = 0;
    uint16_t planar = PLANARCONFIG_CONTIG;
    uint16_t talmer = 0;
    TIFFGetField(m_tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(m_tiff, TIFFTAG_IMAGELENGTH, &height);
    // A page without BitsPerSample is refused (0 bits); SamplesPerPixel takes
    // TIFF's default of 1, which baseline writers (Qt's among them) leave out
    // of gray pages.
    TIFFGetField(m_tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(m_tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(m_tiff, TIFFTAG_COMPRESSION, &compression);
    TIFFGetField(m_tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(m_tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetField(m_tiff, kTagTalmer, &talmer);

    const PageFormat *format = formatOfLayout(samples, bits);
    PageMetadata meta;
    // A page marked by tag 65010 must also name its frame type, and that type has to agree with
    // the actual layout. Three 16-bit samples marked as IMAGE_RGB24 pass, since that layout maps
    // to the same type.
    if (talmer != 0) {
        uint32_t type = 0;
        TIFFGetField(m_tiff, kTagImageType, &type);
        if (type == 0) {
            qWarning() << "TIFF file" << file << "page" << page << "has no image type";
            return nullptr;
        }
        if (!format || format->type != image_type(type)) {
            qWarning() << "TIFF file" << file << "page" << page << "claims image type" << type
                       << "but holds" << samples << "samples of" << bits << "bits";
            return nullptr;
        }
        uint32_t value = 0;
        auto readLong = [this, &value](ttag_t tag) {
            // Reset for each tag, or a missing one would take over the value read before it. The
            // cast brings the sign back: 0xFFFFFFFE becomes -2.
            value = 0;
            TIFFGetField(m_tiff, tag, &value);
            return int32_t(value);
        };
        meta.gamma = readLong(kTagGamma);
        meta.brightness = readLong(kTagBrightness);
        TIFFGetField(m_tiff, kTagObjective, &meta.objective);
        meta.lightType = uint32_t(readLong(kTagLightType));
        meta.offsetH = readLong(kTagOffsetH);
        meta.offsetV = readLong(kTagOffsetV);
        meta.stageX = readLong(kTagStageX);
        meta.stageY = readLong(kTagStageY);
        meta.stageZ = readLong(kTagStageZ);
    } else if (!format) {
        qWarning() << "TIFF file" << file << "page" << page << "holds" << samples << "samples of"
                   << bits << "bits, which is not supported";
        return nullptr;
    }

    // The cap on both sides also keeps the products below in range: 2^18 x 2^18 pixels of 6 bytes
    // is about 4.1e11, far inside 64 bits.
    if (width == 0 || height == 0 || width > kMaxPageSide || height > kMaxPageSide) {
        qWarning() << "TIFF file" << file << "page" << page << "has an unsupported size" << width
                   << "x" << height;
        return nullptr;
    }
    const uint64_t rowBytes = uint64_t(width) * format->samples * (format->bits / 8);
    // Measured on the rows as the file holds them: 30000 x 30000 in RGB24 needs 2,700,000,000
    // bytes and is refused, while the same size in GRAY8 needs 900,000,000 and passes. For 16-bit
    // RGB this is twice the size of the frame.
    if (rowBytes * height > kMaxBufferBytes) {
        qWarning() << "TIFF file" << file << "page" << page << "is too large:" << width << "x"
                   << height;
        return nullptr;
    }
    // The scanline calls below work only on pages stored in strips.
    if (TIFFIsTiled(m_tiff)) {
        qWarning() << "TIFF file" << file << "page" << page << "is tiled, which is not supported";
        return nullptr;
    }
    // With separate planes a scanline holds one sample of each pixel, not whole pixels. For a
    // single sample the two arrangements are the same, so gray pages skip the test.
    if (samples > 1 && planar != PLANARCONFIG_CONTIG) {
        qWarning() << "TIFF file" << file << "page" << page
                   << "stores its samples in separate planes, which is not supported";
        return nullptr;
    }
    // Makes the JPEG codec deliver RGB rows. It must precede the size query, because subsampled
    // YCbCr rows have another length. Pages from TiffFileWriter are stored as RGB and do not come
    // this way.
    if (compression == COMPRESSION_JPEG && photometric == PHOTOMETRIC_YCBCR)
        TIFFSetField(m_tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    const uint64_t scanlineBytes = TIFFScanlineSize64(m_tiff);
    // TIFFReadScanline writes a full scanline of libtiff's own size, while the target advances by
    // rowBytes per row. A longer scanline would run past the end of the buffer at the last row.
    if (scanlineBytes != rowBytes) {
        qWarning() << "TIFF file" << file << "page" << page << "has rows of" << scanlineBytes
                   << "bytes where" << rowBytes << "were expected";
        return nullptr;
    }

    const uint64_t stored = stripBytesInFile(m_tiff);
    // A 4000 x 3000 RGB24 page unpacks to 36,000,000 bytes. Uncompressed, all of them must be in
    // the file; with JPEG, 36,000,000 / 16384 gives 2197 as the least number of stored bytes.
    if (stored == 0 || rowBytes * height / maxUnpackRatio(compression) > stored) {
        qWarning() << "TIFF file" << file << "page" << page << "claims" << width << "x" << height
                   << "pixels but holds" << stored << "bytes of pixel data";
        return nullptr;
    }

    // Both buffers are owned here, so each early return below frees them.
    std::unique_ptr<KxData> frame;
    std::unique_ptr<unsigned char[]> workRows;
    try {
        frame.reset(new KxData(int(width), int(height), format->type));
        // 16-bit RGB rows are twice as long as the frame's rows and cannot be read into it
        // directly.
        if (format->bits == 16 && format->samples == 3)
            workRows.reset(new unsigned char[rowBytes * height]);
    } catch (const std::bad_alloc &) {
        qWarning() << "TIFF file" << file << "page" << page << "of" << width << "x" << height
                   << "does not fit in memory";
        return nullptr;
    }
    const uint64_t frameBytes = uint64_t(width) * height * uint64_t(format->frameBytesPerPixel);
    // The row loop and the conversion do not check bounds, so the buffer has to be large enough
    // before they start.
    if (!frame->m_data || frame->m_len < frameBytes) {
        qWarning() << "TIFF file" << file << "page" << page << "got no pixel buffer";
        return nullptr;
    }

    // Without work rows, rowBytes equals width times frameBytesPerPixel, so the file's rows land
    // in the frame one after another without gaps.
    unsigned char *target = workRows ? workRows.get() : frame->GetData();
    // Rows are asked for in rising order, as compressed strips decode from their start. One failed
    // row drops the whole frame, so the caller gets no partly filled picture.
    for (uint32_t y = 0; y < height; ++y) {
        if (TIFFReadScanline(m_tiff, target + y * rowBytes, y, 0) < 0) {
            qWarning() << "TIFF file" << file << "page" << page << "row" << y << "cannot be read";
            return nullptr;
        }
    }
    if (workRows)
        convertRgb48(workRows.get(), frame.get(), width, height);

    frame->SetGamma(meta.gamma);
    frame->SetBrightness(meta.brightness);
    frame->SetObjective(float(meta.objective));
    frame->SetLightType(int(meta.lightType));
    frame->SetOffset(meta.offsetH, meta.offsetV);
    frame->SetStagePosition(meta.stageX, meta.stageY, meta.stageZ);
    // From here on the caller owns the frame.
    return frame.release();
}

// m_index can lie outside the file after SetIndex or after ReadLast on an empty file, hence the
// range test. The comparison with the handle's position saves reading the same directory again.
void TiffFileReader::returnToCurrentPage()
{
    if (m_index >= 0 && m_index < m_imgCount && TIFFCurrentDirectory(m_tiff) != tdir_t(m_index))
        TIFFSetDirectory(m_tiff, tdir_t(m_index));
}

KxData *TiffFileReader::ReadFirst()
{
    m_index = 0;
    return ReadKxdata(m_index);
}

KxData *TiffFileReader::ReadLast()
{
    // Without pages this is -1, which ReadKxdata answers with null.
    m_index = m_imgCount - 1;
    return ReadKxdata(m_index);
}

KxData *TiffFileReader::ReadNext()
{
    // With three pages the index goes 0, 1, 2, 0. An index beyond the last page also goes to 0.
    m_index = (m_index >= m_imgCount - 1) ? 0 : m_index + 1;
    return ReadKxdata(m_index);
}

KxData *TiffFileReader::ReadPrevious()
{
    m_index = (m_index <= 0) ? m_imgCount - 1 : m_index - 1;
    return ReadKxdata(m_index);
}

// Stores the index unchecked and reads nothing; a value outside the file gives null if it is read.
void TiffFileReader::SetIndex(int index) { m_index = index; }

KxData *TiffFileReader::ReadFirstPage() { return ReadKxdata(0); }

int TiffFileReader::GetPageCount() const { return m_imgCount; }

// Reads the tag anew on each call. This moves the handle to page 0, so it is put back afterwards.
// An unopened file, an unreadable page 0 and a missing tag all give 0.
int TiffFileReader::GetImageSource()
{
    if (!m_tiff)
        return 0;
    uint16_t source = 0;
    if (!TIFFSetDirectory(m_tiff, 0) || !TIFFGetField(m_tiff, kTagImageSource, &source))
        source = 0;
    returnToCurrentPage();
    m_imageSource = source;
    return m_imageSource;
}

// The common form in which WriteKxData and WriteImage hand a page to writePage. It owns nothing:
// the pixels belong to the frame or image and must outlive the call, and format points to one of
// the static layouts.
struct TiffFileWriter::Page {
    const PageFormat *format;
    int width;
    int height;
    const unsigned char *pixels;
    // Bytes from one row to the next, which can exceed the pixel bytes. QImage pads rows to 4
    // bytes, so a row of 5 RGB888 pixels has 15 bytes and a stride of 16.
    qsizetype stride;
    PageMetadata meta;
};

TiffFileWriter::TiffFileWriter(const QString &path, int imageSource)
    : m_imageSource(imageSource)
    , m_path(path)
{
    m_tiff = openTiff(path, "w");
    // Kept apart from m_tiff, because abandonFile clears the handle while the file on disk is
    // still this writer's.
    m_created = m_tiff != nullptr;
    if (!m_tiff)
        qWarning() << "TIFF file" << path << "cannot be created";
}

TiffFileWriter::~TiffFileWriter()
{
    if (m_tiff)
        TIFFClose(m_tiff);
    // Comes after the close, so that libtiff has finished with the file before it is removed.
    if (m_created && m_pageCount == 0)
        QFile::remove(m_path);
}

bool TiffFileWriter::WriteKxData(KxData *frame)
{
    if (!frame)
        return false;
    ++m_pageCount;
    const PageFormat *format = formatOfType(frame->m_type);
    if (!format)
        return false;
    const qsizetype stride = qsizetype(frame->m_width) * format->frameBytesPerPixel;
    // The signs are tested before the product, so its unsigned conversion only sees positive
    // sizes. A buffer larger than needed is accepted.
    if (frame->m_width <= 0 || frame->m_height <= 0 || !frame->m_data
        || frame->m_len < uint64_t(stride) * uint64_t(frame->m_height)) {
        qWarning() << "TIFF page" << m_pageCount << "refused: the frame's buffer does not hold"
                   << frame->m_width << "x" << frame->m_height << "pixels";
        return false;
    }
    Page page{format, frame->m_width, frame->m_height, frame->m_data, stride, {}};
    page.meta.gamma = frame->m_cameraGamma;
    page.meta.brightness = frame->m_brightness;
    page.meta.objective = double(frame->m_objective);
    page.meta.lightType = frame->m_lightType;
    page.meta.offsetH = frame->m_offsetH;
    page.meta.offsetV = frame->m_offsetV;
    page.meta.stageX = frame->m_stageX;
    page.meta.stageY = frame->m_stageY;
    page.meta.stageZ = frame->m_stageZ;
    return writePage(page);
}

// The image is taken by value, and that copy keeps the shared pixels alive until writePage
// returns. constBits() reads them without forcing a deep copy.
bool TiffFileWriter::WriteImage(QImage image)
{
    ++m_pageCount;
    const PageFormat *format = formatOfImage(image.format());
    if (!format || image.isNull())
        return false;
    auto number = [&image](const char *key) {
        bool ok = false;
        // Only whole numbers parse: " 40 " gives 40, while "12.5" gives 0, also for the objective,
        // although its tag holds a double.
        const qlonglong value = image.text(QString::fromLatin1(key)).trimmed().toLongLong(&ok);
        return ok ? int64_t(value) : int64_t(0);
    };
    Page page{format, image.width(), image.height(), image.constBits(), image.bytesPerLine(), {}};
    page.meta.gamma = int32_t(low32(number("Gamma")));
    page.meta.brightness = int32_t(low32(number("Brightness")));
    page.meta.objective = double(number("Objective"));
    page.meta.lightType = low32(number("LightSource"));
    page.meta.offsetH = int32_t(low32(number("OffsetH")));
    page.meta.offsetV = int32_t(low32(number("OffsetV")));
    page.meta.stageX = number("StageX");
    page.meta.stageY = number("StageY");
    page.meta.stageZ = number("StageZ");
    return writePage(page);
}

// Sets the tags first, then sends the rows from top to bottom, then writes the directory. Only a
// page that gets through all three counts in m_linkedPages.
bool TiffFileWriter::writePage(const Page &page)
{
    if (!m_tiff) {
        qWarning() << "TIFF page" << m_pageCount << "not written: the file" << m_path
                   << "is not open";
        return false;
    }
    const PageFormat &format = *page.format;
    // The pixel bytes of one row without padding, and thus what libtiff takes per scanline.
    const size_t rowBytes = size_t(page.width) * format.samples * (format.bits / 8);
    // libtiff may encode in place, so rows go through a copy of their own.
    std::unique_ptr<unsigned char[]> row;
    try {
        row.reset(new unsigned char[rowBytes]);
    } catch (const std::bad_alloc &) {
        qWarning() << "TIFF page" << m_pageCount << "not written: out of memory";
        return false;
    }

    TIFF *tif = m_tiff;
    // Baseline JPEG holds 8 bits per sample, so 16-bit gray pages are stored as they are.
    const bool isJpeg = format.bits == 8;
    // PageNumber is a SHORT, so pages after the 65535th all carry 65535.
    const int pageNumber = std::min(m_pageCount, 0xffff);
    // The chain stops at the first refused tag, and its order matters: the JPEG quality tag exists
    // only after COMPRESSION has selected that codec. The casts matter too, since TIFFSetField is
    // variadic and takes each value in the width its tag implies.
    bool tagsSet = TIFFSetField(tif, TIFFTAG_SUBFILETYPE, uint32_t(FILETYPE_PAGE))
        && TIFFSetField(tif, TIFFTAG_PAGENUMBER, pageNumber, 0)
        && TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(page.width))
        && TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(page.height))
        && TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT)
        && (m_imageSource == 0
            || TIFFSetField(tif, kTagImageSource, int(uint16_t(m_imageSource))))
        && TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, int(format.bits))
        && TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, int(format.samples))
        && TIFFSetField(tif, TIFFTAG_COMPRESSION, isJpeg ? COMPRESSION_JPEG : COMPRESSION_NONE)
        && (!isJpeg || TIFFSetField(tif, TIFFTAG_JPEGQUALITY, kJpegQuality))
        && TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
                        format.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK)
        && TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // RGB accounts for three samples, so the fourth has to be declared as an extra one.
    if (tagsSet && format.samples == 4) {
        const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        tagsSet = TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    // The default strip size is worked out from row length and codec, so it is asked for only
    // after width, samples and compression are set.
    tagsSet = tagsSet && TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0))
        && TIFFSetField(tif, kTagImageType, uint32_t(format.type))
        && TIFFSetField(tif, kTagTalmer, 1)
        && TIFFSetField(tif, kTagGamma, uint32_t(page.meta.gamma))
        && TIFFSetField(tif, kTagBrightness, uint32_t(page.meta.brightness))
        && TIFFSetField(tif, kTagObjective, page.meta.objective)
        && TIFFSetField(tif, kTagLightType, page.meta.lightType)
        && TIFFSetField(tif, kTagOffsetH, uint32_t(page.meta.offsetH))
        && TIFFSetField(tif, kTagOffsetV, uint32_t(page.meta.offsetV))
        && TIFFSetField(tif, kTagStageX, low32(page.meta.stageX))
        && TIFFSetField(tif, kTagStageY, low32(page.meta.stageY))
        && TIFFSetField(tif, kTagStageZ, low32(page.meta.stageZ));
    if (!tagsSet) {
        qWarning() << "TIFF page" << m_pageCount << "not written: its tags were refused";
        // The tags set so far belong to libtiff's open directory and would otherwise carry over
        // into the next page.
        discardFailedPage();
        return false;
    }

    for (int y = 0; y < page.height; ++y) {
        // Copies the pixel bytes and leaves out any padding. The offset is formed in qsizetype,
        // because 30000 rows of 90000 bytes would overflow an int.
        std::memcpy(row.get(), page.pixels + qsizetype(y) * page.stride, rowBytes);
        if (TIFFWriteScanline(tif, row.get(), uint32_t(y), 0) < 0) {
            qWarning() << "TIFF page" << m_pageCount << "not written: row" << y << "failed";
            discardFailedPage();
            return false;
        }
    }
    if (!TIFFWriteDirectory(tif)) {
        qWarning() << "TIFF page" << m_pageCount << "not written: its directory failed";
        // After a failed directory write the chain may already point at the missing directory, so
        // the file is given up instead of unlinking one page.
        abandonFile();
        return false;
    }
    // Counted only now, because discardFailedPage and abandonFile use this number to find the end
    // of the good pages.
    ++m_linkedPages;
    return true;
}

// Ends the page libtiff has begun and unlinks it again, which also resets the
// handle for the next page; when that fails the file is given up.
void TiffFileWriter::discardFailedPage()
{
    // Writing the directory gives the failed page a place in the chain, from which it can be
    // unlinked. TIFFUnlinkDirectory counts from 1, so after three good pages the failed one is
    // number 4.
    if (TIFFWriteDirectory(m_tiff) && TIFFUnlinkDirectory(m_tiff, tdir_t(m_linkedPages + 1)))
        return;
    abandonFile();
}

// Cuts the page chain after the pages written whole, then closes the handle so
// that libtiff writes nothing more: its descriptor is first replaced by a
// read-only one, so the closing flush cannot link a half-written page.
void TiffFileWriter::abandonFile()
{
    qWarning() << "TIFF file" << m_path << "is given up after" << m_linkedPages
               << "pages; later pages are not written";
    // The chain is cut through the same descriptor libtiff writes to, so this has to happen before
    // that descriptor is replaced.
    const int fd = TIFFFileno(m_tiff);
    if (fd < 0 || !cutPageChain(fd, m_linkedPages))
        qWarning() << "TIFF file" << m_path << "may end in a damaged page";
    // dup2 puts the read-only descriptor under the number libtiff still holds, so its last writes
    // fail and do not reach the file. TIFFClose then closes that number.
    const int sink = fd < 0 ? -1 : ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (sink >= 0) {
        ::dup2(sink, fd);
        ::close(sink);
    }
    TIFFClose(m_tiff);
    // A null handle makes writePage refuse all later pages and keeps the destructor from closing
    // twice.
    m_tiff = nullptr;
}

} // namespace GENERAL
} // namespace ORVIK
