#pragma once

#include <QString>

class QImage;

// libtiff's opaque handle, declared as tiffio.h does.
typedef struct tiff TIFF;

namespace ORVIK {
namespace GENERAL {

class KxData;

// Multi-page TIFF files whose pages are frames with their camera and stage
// metadata in private tags 65000-65011:
//   65000 Image_Type (LONG)   65001 Gamma (LONG)      65002 Brightness (LONG)
//   65003 Objective (DOUBLE)  65004 Light_Type (LONG) 65005 HOffset (LONG)
//   65006 VOffset (LONG)      65007-65009 StageX/Y/Z (LONG, low 32 bits)
//   65010 Talmer (SHORT, 1: the page carries the private tags)
//   65011 Image_Source (SHORT, written only when not 0)
// Page layouts: IMAGE_RGB24 3 x 8 bits (also read from 3 x 16 bits),
// IMAGE_RGBA32 4 x 8 bits, IMAGE_GRAY8 1 x 8 bits, IMAGE_GRAY16 1 x 16 bits;
// contiguous samples, rows top to bottom.
// Neither class is thread-safe; one object is used by one thread at a time.
// Different objects may be used on different threads.

// Reads the pages of one file, kept open from construction to destruction.
// Pages are counted from 0. A file that does not open has no pages. A page
// whose tag 65000 disagrees with its samples, that is tiled, planar,
// larger than 2^31 - 1 bytes or damaged reads as null (with a log line).
// Stage positions come back as the sign-extended 32 stored bits.
class TiffFileReader
{
public:
    explicit TiffFileReader(const QString &path);
    ~TiffFileReader();
    TiffFileReader(const TiffFileReader &) = delete;
    TiffFileReader &operator=(const TiffFileReader &) = delete;

    // A new frame owned by the caller, or null when the page is out of range,
    // unsupported, inconsistent or damaged. Does not move the current page.
    KxData *ReadKxdata(int page);

    // Move the current page, then read it. ReadNext wraps from the last page
    // to 0, ReadPrevious from 0 to the last page.
    KxData *ReadFirst();
    KxData *ReadLast();
    KxData *ReadNext();
    KxData *ReadPrevious();
    void SetIndex(int index);
    // Page 0, without moving the current page.
    KxData *ReadFirstPage();
    int GetPageCount() const;

    // Tag 65011 of page 0 when present, else 0.
    int GetImageSource();

private:
    KxData *readPage(int page);
    void returnToCurrentPage();

    int m_index = 0;
    TIFF *m_tiff = nullptr;
    int m_imgCount = 0;
    int m_imageSource = 0;
};

// Appends pages to a new file (an existing one is replaced). Every page gets
// NewSubfileType 2 and PageNumber (running number from 1, total 0). 8-bit
// pages are JPEG-compressed (lossy); 16-bit pages are stored uncompressed;
// RGBA pages mark their fourth sample as unassociated alpha.
// Every call counts as a page except WriteKxData with a null frame, also when
// the page is refused, so later pages keep their numbers; at destruction the
// file is removed when no page was counted (a file this writer could not
// create is left alone). A page that fails while being written is left out of
// the file's page chain; when the file itself can no longer be written, the
// pages written so far are kept and every later page fails.
class TiffFileWriter
{
public:
    TiffFileWriter(const QString &path, int imageSource);
    ~TiffFileWriter();
    TiffFileWriter(const TiffFileWriter &) = delete;
    TiffFileWriter &operator=(const TiffFileWriter &) = delete;

    // One page from a frame of type 1-4; false for null frames, other types
    // and write failures. The frame stays the caller's.
    bool WriteKxData(KxData *frame);
    // One page from an image in Format_RGB888, Format_RGBA8888,
    // Format_Grayscale8 or Format_Grayscale16, with the metadata taken from its
    // integer text keys "Gamma", "Brightness", "Objective", "LightSource",
    // "OffsetH", "OffsetV", "StageX", "StageY", "StageZ" (0 when missing or
    // not an integer).
    bool WriteImage(QImage image);

private:
    struct Page;
    bool writePage(const Page &page);
    void discardFailedPage();
    void abandonFile();

    TIFF *m_tiff = nullptr;
    int m_pageCount = 0;
    int m_imageSource = 0;
    QString m_path;
    int m_linkedPages = 0; // pages in the file's page chain
    bool m_created = false;
};

} // namespace GENERAL
} // namespace ORVIK
