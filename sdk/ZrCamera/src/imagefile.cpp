/*
 * Writes a Mono8 or RGB8 frame as an uncompressed BMP. saveImageToFile checks the request and
 * works out the sizes, opens the target through OutputFile, reverses the rows in the caller's
 * buffer and passes header, rows and padding to writeFully as one list of pieces. Every return
 * before a successful keep() lets OutputFile's destructor remove the regular file it opened, so a
 * failed save leaves no partial image.
 */
#include "imagefile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

namespace Zr {

namespace {

constexpr int kMaxIovecs = 1024; // IOV_MAX on Linux

// Stores the low byte first, as BMP fields need, whatever the host's byte order.
void put16(std::uint8_t *p, std::uint32_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}

void put32(std::uint8_t *p, std::uint32_t v)
{
    put16(p, v);
    put16(p + 2, v >> 16);
}

// Changes the iov array as it goes, so a short write resumes where it stopped. With pieces of 54
// and 100 bytes, a write of 60 uses up the first and leaves 6, so the second restarts 6 bytes in
// with 94 to go.
bool writeFully(int fd, iovec *iov, int count)
{
    while (count > 0) {
        const ssize_t n = ::writev(fd, iov, std::min(count, kMaxIovecs));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        std::size_t left = std::size_t(n);
        while (count > 0 && left >= iov->iov_len) {
            left -= iov->iov_len;
            ++iov;
            --count;
        }
        if (count > 0) {
            iov->iov_base = static_cast<std::uint8_t *>(iov->iov_base) + left;
            iov->iov_len -= left;
        }
    }
    return true;
}

// The file being written: removed at the end unless kept.
class OutputFile
{
public:
    explicit OutputFile(const char *path) : m_path(path)
    {
        m_fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        struct stat st {};
        // Only a regular file is marked for removal; a device node given as the path is not
        // unlinked on failure.
        m_regular = m_fd >= 0 && ::fstat(m_fd, &st) == 0 && S_ISREG(st.st_mode);
    }
    ~OutputFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_keep && m_regular)
            ::unlink(m_path);
    }
    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    // m_fd is cleared first so that the destructor does not close it again. close can report a
    // late write error; then m_keep stays false and the file is removed.
    bool keep()
    {
        const int fd = m_fd;
        m_fd = -1;
        m_keep = ::close(fd) == 0;
        return m_keep;
    }

private:
    // Not copied: the text must outlive this object, whose destructor unlinks by it.
    const char *m_path;
    int m_fd = -1;
    bool m_regular = false;
    bool m_keep = false;
};

} // namespace

std::uint64_t bmpStride(std::uint32_t width, std::uint32_t bitsPerPixel)
{
    // Widened to 64 bits before multiplying, so a large width does not wrap. Width 5 gives (5 + 3)
    // / 4 * 4 = 8 for 8 bits and (15 + 3) / 4 * 4 = 16 for 24 bits.
    return (std::uint64_t(width) * bitsPerPixel / 8 + 3) / 4 * 4;
}

std::uint32_t saveImageToFile(ZrSaveImageInfo &info)
{
    if (!info.data)
        return ZR_E_NULL_OUTPUT;
    if (info.pixelType != ZR_PIXEL_MONO8 && info.pixelType != ZR_PIXEL_RGB8)
        return ZR_E_NOT_SUPPORTED;
    if (!std::memchr(info.path, 0, sizeof info.path))
        return ZR_E_FILE_CREATE;
    const std::uint32_t bits = info.pixelType == ZR_PIXEL_MONO8 ? 8 : 24;
    const std::uint32_t palette = bits == 8 ? kBmpPaletteBytes : 0;
    const std::uint32_t width = info.width;
    const std::uint32_t height = info.height;
    const std::uint64_t stride = bmpStride(width, bits);
    const std::uint64_t imageBytes = stride * height;
    const std::uint64_t fileBytes = kBmpHeaderBytes + palette + imageBytes;

    OutputFile file(info.path);
    if (!file.isOpen())
        return ZR_E_FILE_CREATE;
    // Tested after the open, which has already created or emptied the file.
    if (info.fileType != ZR_IMAGE_FILE_BMP)
        return file.keep() ? ZR_OK : ZR_E_FILE_CREATE;
    // The size field in the header has only 32 bits. Returning here leaves the caller's rows in
    // their order.
    if (fileBytes > 0xFFFFFFFFull)
        return ZR_E_FILE_CREATE;

    std::uint8_t header[kBmpHeaderBytes + kBmpPaletteBytes] = {};
    header[0] = 'B';
    header[1] = 'M';
    put32(header + 2, std::uint32_t(fileBytes));
    // Offset of the first pixel: 54 for RGB8, 54 + 1024 = 1078 for Mono8.
    put32(header + 10, kBmpHeaderBytes + palette);
    put32(header + 14, 40);
    put32(header + 18, width);
    put32(header + 22, height);
    put16(header + 26, 1);
    put16(header + 28, bits);
    put32(header + 34, std::uint32_t(imageBytes));
    // Entry i gets three colour bytes equal to i and a fourth left at zero. For RGB8 palette is 0
    // and the loop does not run.
    for (std::uint32_t i = 0; i < palette / 4; ++i)
        std::memset(header + kBmpHeaderBytes + 4 * i, int(i), 3);

    // The rows are reversed in place (the caller keeps that order), then
    // written with their padding in one gathered write.
    const std::size_t rowBytes = std::size_t(width) * (bits / 8);
    // Between 0 and 3, so the four zero bytes below cover it.
    const std::size_t pad = std::size_t(stride) - rowBytes;
    static const std::uint8_t zeros[4] = {};
    std::uint8_t *rows = info.data;
    std::vector<std::uint8_t> swap(rowBytes);
    auto row = [&](std::uint32_t r) { return rows + std::size_t(r) * rowBytes; };
    // With an odd height the middle row stays: for 5 rows, 0 and 4 then 1 and 3 change places.
    for (std::uint32_t r = 0; r < height / 2; ++r) {
        std::memcpy(swap.data(), row(r), rowBytes);
        std::memcpy(row(r), row(height - 1 - r), rowBytes);
        std::memcpy(row(height - 1 - r), swap.data(), rowBytes);
    }

    std::vector<iovec> iov;
    iov.push_back({header, kBmpHeaderBytes + palette});
    // Without padding the rows lie in memory just as the file needs them, so one piece covers them
    // all.
    if (pad == 0 && rowBytes) {
        iov.push_back({rows, rowBytes * height});
    } else if (rowBytes) {
        iov.reserve(1 + 2 * std::size_t(height));
        for (std::uint32_t r = 0; r < height; ++r) {
            iov.push_back({row(r), rowBytes});
            iov.push_back({const_cast<std::uint8_t *>(zeros), pad});
        }
    }
    if (!writeFully(file.fd(), iov.data(), int(iov.size())))
        return ZR_E_FILE_CREATE;
    return file.keep() ? ZR_OK : ZR_E_FILE_CREATE;
}

} // namespace Zr
