/*
 * Checks a TIFF writer and reader by sending frames and images through files and comparing what
 * comes back. One four-page file is written before the first test and shared by the tests that
 * read it, inspect it with the libtiff command line tools or cut it short; the other tests make
 * their own files in the same temporary folder. Files that a writer would not produce are put
 * together byte by byte or filled with seeded random entries. Tests that need an external tool
 * skip when it is not installed, mostly after the checks that work without it.
 */
#include "testkit.h"

#include "fixtures.h"

#include "algorithmlibrary.h"
#include "kxdata.h"
#include "tifffile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

using namespace ORVIK::GENERAL;

namespace {

using FramePtr = std::unique_ptr<KxData>;

// The values a page carries besides its pixels. The defaults matter: a file without the private
// tags must read back equal to a default-constructed Metadata, which the foreign-file tests
// compare against.
struct Metadata {
    int gamma = 0;
    int brightness = 0;
    float objective = 0.0f;
    uint32_t lightType = 0;
    int offsetH = 0;
    int offsetV = 0;
    // Stage positions are 64-bit in memory, but a page stores 32 bits of each, so expected values
    // go through storedMetadata() when they may not fit.
    int64_t stageX = 0;
    int64_t stageY = 0;
    int64_t stageZ = 0;
};

// Goes through the frame's setters, while compareMetadata() looks at the members and getters, so a
// round trip covers both sides.
void applyMetadata(KxData &frame, const Metadata &meta)
{
    frame.SetGamma(meta.gamma);
    frame.SetBrightness(meta.brightness);
    frame.SetObjective(meta.objective);
    frame.SetLightType(int(meta.lightType));
    frame.SetOffset(meta.offsetH, meta.offsetV);
    frame.SetStagePosition(meta.stageX, meta.stageY, meta.stageZ);
}

// A failing QCOMPARE returns from this helper only, not from the test that called it. A caller
// that must not go on after a mismatch has to ask QTest::currentTestFailed(), as
// pagesReadBackEqual() does.
void compareMetadata(const KxData &frame, const Metadata &meta)
{
    QCOMPARE(frame.m_cameraGamma, meta.gamma);
    QCOMPARE(frame.m_brightness, meta.brightness);
    QCOMPARE(frame.m_objective, meta.objective);
    QCOMPARE(frame.m_lightType, meta.lightType);
    QCOMPARE(frame.m_offsetH, meta.offsetH);
    QCOMPARE(frame.m_offsetV, meta.offsetV);
    QCOMPARE(frame.GetStageX(), meta.stageX);
    QCOMPARE(frame.GetStageY(), meta.stageY);
    QCOMPARE(frame.GetStageZ(), meta.stageZ);
}

// Returns 0 for a type outside the four listed; pageNumbersAndRefusedFrames() relies on that to
// tell types it can fill with a pattern from those it offers as plain frames.
int bytesPerPixel(image_type type)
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
    default:
        return 0;
    }
}

// 8-bit pages get gradients that JPEG keeps within a few levels, yet a pixel
// differs from its neighbours by more than that; 16-bit pages get values that
// use every bit. 8-bit values stay below 256 up to 24 x 14 pixels.
FramePtr patternFrame(image_type type, int width, int height, int seed)
{
    // Ownership goes to the caller through the smart pointer. The seed shifts the values, so pages
    // of one size still differ from each other.
    FramePtr frame(new KxData(width, height, type));
    unsigned char *data = frame->GetData();
    const int channels = bytesPerPixel(type);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Rows are taken to follow each other without padding. The size_t cast comes first so
            // that the product is not computed in int.
            unsigned char *pixel = data + (size_t(y) * width + x) * channels;
            if (type == IMAGE_GRAY16) {
                // The sum wraps at 16 bits on purpose: x = 0, y = 3, seed = 0 gives 94011, stored
                // as 28475. The value is copied in the host's byte order.
                const uint16_t value = uint16_t(x * 977 + y * 31337 + seed * 7919);
                std::memcpy(pixel, &value, sizeof value);
                continue;
            }
            // The largest value at 24 x 14 with four channels is 10 + 115 + 78 + 30 = 233 plus the
            // seed, so a seed up to 22 does not wrap. A wrap would put a hard edge into the
            // gradient, which JPEG blurs beyond the tolerance.
            for (int c = 0; c < channels; ++c)
                pixel[c] = uchar(10 + x * 5 + y * 6 + c * 10 + seed);
        }
    }
    return frame;
}

// Compares bytes, not samples, so for 16-bit pages the result is only meaningful as zero or not
// zero. Both buffers must hold the given number of bytes; a count of 0 gives 0.
int maxDifference(const unsigned char *a, const unsigned char *b, size_t bytes)
{
    int worst = 0;
    for (size_t i = 0; i < bytes; ++i)
        worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
}

// Keeps "not installed" apart from "ran badly": callers skip when found is false, whereas an
// exitCode of -1 stands for a timeout, a failed start or a crash.
struct ToolRun {
    bool found = false;
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the tool to its end and blocks meanwhile. The output is filled in only when the process
// finished in time.
ToolRun runTool(const QString &program, const QStringList &arguments)
{
    ToolRun run;
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        return run;
    run.found = true;
    QProcess process;
    process.start(path, arguments);
    // Also false when the process could not be started. found is already true here, so a test that
    // checks exitCode fails instead of skipping.
    if (!process.waitForFinished(60000)) {
        process.kill();
        // Waits for the killed process to end, so that the QProcess is not destroyed while its
        // child still runs.
        process.waitForFinished();
        return run;
    }
    // After a crash exitCode() has no meaning, so it is replaced by -1 and cannot pass for a
    // success.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

// tiffdump's or tiffinfo's output cut into one text per directory.
QStringList directorySections(const QString &text, const QRegularExpression &start)
{
    // Text before the first heading belongs to no directory and is dropped. The sections keep the
    // order of the file, so a section's index is the page index.
    QStringList sections;
    const QStringList lines = text.split('\n');
    for (const QString &line : lines) {
        // The heading only opens a new section and is not stored. Other lines are trimmed and end
        // in a newline, which lets tests search for a line plus '\n' and so reject a longer value
        // that merely starts the same, whatever the indentation.
        if (start.match(line).hasMatch())
            sections.append(QString());
        else if (!sections.isEmpty())
            sections.last() += line.trimmed() + '\n';
    }
    return sections;
}

// Splits at tiffdump's headings. The pattern is matched line by line, so ^ stands for the start of
// a line here.
QStringList dumpSections(const ToolRun &run)
{
    return directorySections(run.out, QRegularExpression(QStringLiteral("^Directory \\d+:")));
}

// The same for tiffinfo, whose headings are worded differently.
QStringList infoSections(const ToolRun &run)
{
    return directorySections(run.out, QRegularExpression(QStringLiteral("^=== TIFF directory")));
}

// Gives one entry per directory in file order. A directory without the tag yields -1 instead of
// being left out, so a missing number shows up in the comparison at its place. The list is empty
// when tiffdump is not installed.
QList<int> dumpedPageNumbers(const QString &path)
{
    QList<int> pages;
    const ToolRun run = runTool(QStringLiteral("tiffdump"), {path});
    // The second number of the tag, the total, has to be 0; a page with another total counts as
    // having no match.
    const QRegularExpression pageNumber(QStringLiteral("PageNumber \\(297\\) SHORT \\(3\\) 2<(\\d+) 0>"));
    for (const QString &section : dumpSections(run)) {
        const QRegularExpressionMatch match = pageNumber.match(section);
        pages.append(match.hasMatch() ? match.captured(1).toInt() : -1);
    }
    return pages;
}

// The type T decides how many bytes are appended. Calls with a plain literal name it explicitly,
// because 42 alone would be an int and take four bytes where the header needs two.
template <typename T>
void appendLittleEndian(QByteArray &bytes, T value)
{
    unsigned char raw[sizeof(T)];
    // Converts whatever the host's byte order is, so the built files are the same on any machine.
    qToLittleEndian(value, raw);
    bytes.append(reinterpret_cast<const char *>(raw), int(sizeof(T)));
}

// A one-page little-endian classic TIFF put together byte by byte, so that
// inconsistent files can be made without libtiff. One uncompressed strip.
class TiffBuilder
{
public:
    // The type codes of the TIFF format, written as they are into the directory entries.
    enum FieldType : uint16_t { kShort = 3, kLong = 4, kDouble = 12 };

    // Sets the fields of a consistent page, except for the strip's offset and length, which
    // build() works out. A test then replaces or removes single fields to make the file
    // inconsistent.
    TiffBuilder(uint32_t width, uint32_t height, uint16_t samples, uint16_t bits,
                uint16_t photometric)
    {
        setLong(256, width);
        setLong(257, height);
        // One value per sample, as the format asks: three samples of 8 bits give 8, 8, 8.
        setShorts(258, QVector<uint16_t>(samples, bits));
        setShorts(259, {1});
        setShorts(262, {photometric});
        setShorts(277, {samples});
        // As many rows per strip as the page has, which makes the whole image a single strip.
        setLong(278, height);
        setShorts(284, {1});
    }

    // Replaces an earlier value of the same tag, which is how tests override what the constructor
    // set. The count kept is the number of values, not bytes: two shorts give a count of 2 and
    // four bytes.
    void setShorts(uint16_t tag, const QVector<uint16_t> &values)
    {
        QByteArray bytes;
        for (uint16_t value : values)
            appendLittleEndian(bytes, value);
        m_fields[tag] = {kShort, uint32_t(values.size()), bytes};
    }
    void setLong(uint16_t tag, uint32_t value)
    {
        QByteArray bytes;
        appendLittleEndian(bytes, value);
        m_fields[tag] = {kLong, 1, bytes};
    }
    // The bit pattern is copied into an integer first, so that the same byte swapping serves for
    // doubles. With eight bytes the value does not fit into its entry, and build() places it
    // behind the directory.
    void setDouble(uint16_t tag, double value)
    {
        quint64 raw;
        std::memcpy(&raw, &value, sizeof raw);
        QByteArray bytes;
        appendLittleEndian(bytes, raw);
        m_fields[tag] = {kDouble, 1, bytes};
    }
    // The type is written unchecked and need not fit the samples; several crafted pages depend on
    // that. Tag 65011, the image source, is left out.
    void setPrivateTags(uint32_t type, const Metadata &meta)
    {
        setLong(65000, type);
        // Negative numbers are stored as their unsigned 32-bit counterpart, so a stage position of
        // -3 becomes 4294967293. Stage positions lose their upper 32 bits in the same way.
        setLong(65001, uint32_t(meta.gamma));
        setLong(65002, uint32_t(meta.brightness));
        setDouble(65003, double(meta.objective));
        setLong(65004, meta.lightType);
        setLong(65005, uint32_t(meta.offsetH));
        setLong(65006, uint32_t(meta.offsetV));
        setLong(65007, uint32_t(meta.stageX));
        setLong(65008, uint32_t(meta.stageY));
        setLong(65009, uint32_t(meta.stageZ));
        setShorts(65010, {1});
    }
    // Has no lasting effect on tags 273 and 279, because build() puts these in again.
    void removeField(uint16_t tag) { m_fields.remove(tag); }
    // claimedBytes < 0: the strip's true size.
    void setStrip(const QByteArray &pixels, qint64 claimedBytes = -1)
    {
        // The claim only goes into the byte count tag; the bytes written stay the true ones.
        // setStrip(100 bytes, 256) therefore makes a file that ends before its strip does.
        m_strip = pixels;
        m_claimed = claimedBytes < 0 ? pixels.size() : claimedBytes;
    }

    // Lays the file out as header, strip, directory and then the values too long for their
    // entries. Works on copies, so the builder is unchanged and can build again.
    QByteArray build() const
    {
        QByteArray out("II");
        appendLittleEndian<uint16_t>(out, 42);
        // A placeholder for the directory's offset, which is known only after the strip has been
        // added and is filled in below.
        appendLittleEndian<uint32_t>(out, 0);
        out += m_strip;
        // The directory has to start at an even offset, so a strip of odd length gets one byte of
        // padding that the byte count does not include.
        if (out.size() % 2)
            out += '\0';
        // The map is sorted by tag, which gives the ascending order a TIFF directory needs,
        // including for the two fields added here.
        QMap<uint16_t, Field> fields = m_fields;
        QByteArray offset;
        // The strip follows the header directly, and the header is eight bytes long.
        appendLittleEndian<uint32_t>(offset, 8);
        fields[273] = {kLong, 1, offset};
        QByteArray count;
        appendLittleEndian<uint32_t>(count, uint32_t(m_claimed));
        fields[279] = {kLong, 1, count};

        const uint32_t ifdOffset = uint32_t(out.size());
        // Overwrites the placeholder at bytes 4 to 7. Must come before more is appended only in so
        // far as out.size() is the directory's offset at this point.
        qToLittleEndian(ifdOffset, reinterpret_cast<uchar *>(out.data() + 4));
        // Skips the directory: two bytes for the count, twelve per entry and four for the link to
        // the next one. With a 12-byte strip and ten fields the directory starts at 20 and the
        // long values at 20 + 2 + 120 + 4 = 146.
        const uint32_t overflowStart = ifdOffset + 2 + 12 * uint32_t(fields.size()) + 4;
        QByteArray overflow;
        appendLittleEndian<uint16_t>(out, uint16_t(fields.size()));
        for (auto it = fields.constBegin(); it != fields.constEnd(); ++it) {
            appendLittleEndian<uint16_t>(out, it.key());
            appendLittleEndian<uint16_t>(out, it->type);
            appendLittleEndian<uint32_t>(out, it->count);
            // A value of up to four bytes sits in the entry itself, filled up with zeros behind
            // it. A longer one, such as three shorts with six bytes, goes to the overflow area and
            // the entry holds its offset from the start of the file.
            if (it->bytes.size() <= 4) {
                out += it->bytes;
                out += QByteArray(4 - it->bytes.size(), '\0');
            } else {
                appendLittleEndian<uint32_t>(out, overflowStart + uint32_t(overflow.size()));
                overflow += it->bytes;
                if (overflow.size() % 2)
                    overflow += '\0';
            }
        }
        // A link of 0 ends the chain, so the file has exactly one page.
        appendLittleEndian<uint32_t>(out, 0);
        return out + overflow;
    }

private:
    // count is in units of type while bytes is the encoded value: three shorts have a count of 3
    // and six bytes. The two must agree, since build() writes the count and picks the place by the
    // byte length.
    struct Field {
        uint16_t type;
        uint32_t count;
        QByteArray bytes;
    };
    // Keyed by tag, so setting a tag twice keeps the last value and no directory holds duplicates.
    QMap<uint16_t, Field> m_fields;
    QByteArray m_strip;
    // The length the file states for its strip, which may differ from the size of m_strip.
    qint64 m_claimed = 0;
};

// Bytes 0, step, 2 * step and so on, wrapping at 256: with a step of 3 the byte at index 99 is 297
// - 256 = 41.
QByteArray rampBytes(int count, int step)
{
    QByteArray bytes(count, '\0');
    for (int i = 0; i < count; ++i)
        bytes[i] = char(uchar(i * step));
    return bytes;
}

// 16-bit RGB samples k * 257 (k = 0..255, the first one 255), so dropping the
// low byte and scaling by the page's range give k alike.
QByteArray rgb48Samples(int width, int height, QByteArray *expected)
{
    // The samples are in file order for a little-endian TIFF; expected receives one byte per
    // sample, the 8-bit page that a conversion should give.
    QByteArray samples;
    expected->clear();
    for (int i = 0; i < width * height * 3; ++i) {
        // The first sample is 255 * 257 = 65535, which pins the page's maximum to full scale. The
        // next one has k = 48 and is stored as 12336, whose high and low bytes are both 48.
        const int k = i == 0 ? 255 : (i * 37 + 11) % 256;
        appendLittleEndian<uint16_t>(samples, uint16_t(k * 257));
        expected->append(char(uchar(k)));
    }
    return samples;
}

// Silences the log while a test feeds many broken files; counts the lines.
class QuietLog
{
public:
    // Takes the place of the current message handler, QTest's own included, so
    // QTest::ignoreMessage() sees nothing while an instance lives. The destructor puts the
    // previous handler back; nested instances must end in reverse order.
    QuietLog() { m_previous = qInstallMessageHandler(&QuietLog::handler); }
    ~QuietLog() { qInstallMessageHandler(m_previous); }
    static int lines() { return s_lines; }

private:
    // Static because Qt takes a plain function pointer, which is also why the counter is static.
    // The count runs on across instances and is not reset.
    static void handler(QtMsgType, const QMessageLogContext &, const QString &) { ++s_lines; }
    QtMessageHandler m_previous = nullptr;
    static int s_lines;
};
int QuietLog::s_lines = 0;

// Filled by position in pageSpecs(), so changing the order of the members means changing the rows
// as well.
struct PageSpec {
    image_type type;
    int width;
    int height;
    Metadata meta;
};

// The pages of the shared multi-page file: every format, distinct metadata.
const std::vector<PageSpec> &pageSpecs()
{
    // A row's index is the page index in the shared file and in m_pages, and the tests' data rows
    // name pages by it. The first and third rows have stage positions beyond 32 bits; the sizes
    // stay within what patternFrame() can fill without wrapping.
    static const std::vector<PageSpec> pageSpecList = {
        {IMAGE_RGB24, 24, 14, {3, 40, 10.0f, 1, -12, 7, 5000000000LL, -250, 1200}},
        {IMAGE_GRAY8, 16, 9, {-2, 0, 2.5f, 16, 0, -1, 0, 42, -9}},
        {IMAGE_GRAY16, 23, 17, {100, -40, 40.0f, 0, 640, 480, -5000000000LL, 7, 2147483647}},
        {IMAGE_RGBA32, 19, 11, {7, 7, 0.0f, 3, 1, 2, 3, 4, 5}},
    };
    return pageSpecList;
}

// Keeps the lower 32 bits and reads them as a signed number: 5000000000 becomes 705032704,
// 2147483653 becomes -2147483643, and -7 stays -7. The step through unsigned types makes the cut
// well defined for negative values.
int64_t low32Signed(int64_t value) { return int64_t(int32_t(uint32_t(uint64_t(value)))); }

// What a page keeps of the metadata: stage positions in 32 bits.
Metadata storedMetadata(Metadata meta)
{
    // meta is a copy, so the caller's specification stays as it was written. For the first shared
    // page stageX changes from 5000000000 to 705032704.
    meta.stageX = low32Signed(meta.stageX);
    meta.stageY = low32Signed(meta.stageY);
    meta.stageZ = low32Signed(meta.stageZ);
    return meta;
}

} // namespace

// QTest runs the private slots by itself: initTestCase() once at the start, each test once per row
// of the _data slot of the same name, and cleanup() after each run. Tests do not depend on one
// another, only on the shared pages file, which they must leave untouched.
class TestTiffFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void toolsShowPageTags_data();
    void toolsShowPageTags();
    void pagesReadBackEqual_data();
    void pagesReadBackEqual();
    void foreignPpm2tiffFile();
    void craftedPages_data();
    void craftedPages();
    void rgb48PageConverted_data();
    void rgb48PageConverted();
    void rgb48PageWithoutLibrary();
    void navigation_data();
    void navigation();
    void imageSource_data();
    void imageSource();
    void pageNumbersAndRefusedFrames_data();
    void pageNumbersAndRefusedFrames();
    void writerWithoutPagesLeavesNoFile_data();
    void writerWithoutPagesLeavesNoFile();
    void fileThatCannotBeOpened();
    void stagePositionLow32Bits_data();
    void stagePositionLow32Bits();
    void imageTextKeys_data();
    void imageTextKeys();
    void imageFormats_data();
    void imageFormats();
    void truncatedFilesNeverCrash();
    void fileCutWhileOpen();
    void randomDirectoriesNeverCrash();
    void failedWriteKeepsEarlierPages_data();
    void failedWriteKeepsEarlierPages();
    void libtiffMessagesGoToTheLog();
    void hugeClaimAllocatesNoFrame();

private:
    // Several tests use the same file name for each of their rows, so a file may still be there
    // from the row before.
    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Deletes the folder and what is in it when the test object goes away.
    QTemporaryDir m_dir;
    QString m_pagesFile;
    // The frames as they were before writing, in page order, for comparing with what the reader
    // returns.
    std::vector<FramePtr> m_pages;
};

// A failed check here makes QTest give up the remaining tests, which could not work without the
// folder or the shared file.
void TestTiffFile::initTestCase()
{
    QVERIFY(m_dir.isValid());
    AlgorithmLibrary::setFolder(TvTest::binDir());
    m_pagesFile = path(QStringLiteral("pages.tif"));
    // The 7 is the image source, which later tests expect in tag 65011 and from GetImageSource().
    // The writer goes out of scope at the end of this slot, before a test opens the file.
    TiffFileWriter writer(m_pagesFile, 7);
    int seed = 0;
    for (const PageSpec &pageSpec : pageSpecs()) {
        // The increasing seed keeps the pages' contents apart, so a reader that returned the wrong
        // page would not match.
        FramePtr frame = patternFrame(pageSpec.type, pageSpec.width, pageSpec.height, seed++);
        applyMetadata(*frame, pageSpec.meta);
        QVERIFY(writer.WriteKxData(frame.get()));
        // The frame is handed over to the list only after it has been written; the pointer is null
        // from here on.
        m_pages.push_back(std::move(frame));
    }
}

// Undoes the change of folder in rgb48PageWithoutLibrary(), also when that test failed halfway.
// Without it later tests would look for the library in a folder that is gone.
void TestTiffFile::cleanup() { AlgorithmLibrary::setFolder(TvTest::binDir()); }

// Derives the expected tool output from pageSpecs(), so a changed page specification needs no
// change here, but an added one needs a name as well.
void TestTiffFile::toolsShowPageTags_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QStringList>("dumpLines");
    QTest::addColumn<QStringList>("infoLines");

    const char *names[] = {"rgb24", "gray8", "gray16", "rgba32"};
    for (size_t i = 0; i < pageSpecs().size(); ++i) {
        const PageSpec &pageSpec = pageSpecs()[i];
        const int samples = pageSpec.type == IMAGE_RGB24 ? 3 : pageSpec.type == IMAGE_RGBA32 ? 4 : 1;
        const int bits = pageSpec.type == IMAGE_GRAY16 ? 16 : 8;
        // 8-bit pages are expected as JPEG, code 7, and 16-bit pages uncompressed, code 1.
        const int compression = bits == 8 ? 7 : 1;
        const Metadata &m = pageSpec.meta;
        // tiffdump prints LONG values unsigned and unknown tags in decimal and hex. An offset of
        // -12 is thus expected as 4294967284, and tag 65000 appears as "65000 (0xfde8)".
        auto longLine = [](int tag, int64_t value) {
            return QStringLiteral("%1 (0x%2) LONG (4) 1<%3>")
                .arg(tag)
                .arg(tag, 0, 16)
                .arg(quint64(uint32_t(uint64_t(value))));
        };
        // One entry per sample, so an RGB page is expected to show "3<8 8 8>".
        QStringList bitsList;
        for (int s = 0; s < samples; ++s)
            bitsList << QString::number(bits);
        // The field types are part of the expected text, so a tag written as LONG in place of
        // SHORT fails too. Page numbers start at 1 and the total is left at 0.
        QStringList dump = {
            QStringLiteral("SubFileType (254) LONG (4) 1<2>"),
            QStringLiteral("ImageWidth (256) SHORT (3) 1<%1>").arg(pageSpec.width),
            QStringLiteral("ImageLength (257) SHORT (3) 1<%1>").arg(pageSpec.height),
            QStringLiteral("BitsPerSample (258) SHORT (3) %1<%2>").arg(samples).arg(bitsList.join(' ')),
            QStringLiteral("Compression (259) SHORT (3) 1<%1>").arg(compression),
            QStringLiteral("Photometric (262) SHORT (3) 1<%1>").arg(samples >= 3 ? 2 : 1),
            QStringLiteral("Orientation (274) SHORT (3) 1<1>"),
            QStringLiteral("SamplesPerPixel (277) SHORT (3) 1<%1>").arg(samples),
            QStringLiteral("PlanarConfig (284) SHORT (3) 1<1>"),
            QStringLiteral("PageNumber (297) SHORT (3) 2<%1 0>").arg(i + 1),
            longLine(65000, pageSpec.type),
            longLine(65001, m.gamma),
            longLine(65002, m.brightness),
            QStringLiteral("65003 (0xfdeb) DOUBLE (12) 1<%1>").arg(double(m.objective)),
            longLine(65004, m.lightType),
            longLine(65005, m.offsetH),
            longLine(65006, m.offsetV),
            longLine(65007, m.stageX),
            longLine(65008, m.stageY),
            longLine(65009, m.stageZ),
            QStringLiteral("65010 (0xfdf2) SHORT (3) 1<1>"),
            QStringLiteral("65011 (0xfdf3) SHORT (3) 1<7>"),
        };
        // Only the RGBA page has a fourth sample, which must be declared as unassociated alpha.
        if (samples == 4)
            dump << QStringLiteral("ExtraSamples (338) SHORT (3) 1<2>");
        // The same page through libtiff's own reading of the tags, which also shows that the
        // private tags are acceptable to it. Doubles come out with six decimals here.
        const QStringList info = {
            QStringLiteral("Subfile Type: multi-page document (2 = 0x2)"),
            QStringLiteral("Page Number: %1-0").arg(i + 1),
            QStringLiteral("Compression Scheme: %1").arg(QLatin1String(bits == 8 ? "JPEG" : "None")),
            QStringLiteral("Tag 65000: %1").arg(int(pageSpec.type)),
            QStringLiteral("Tag 65003: %1").arg(double(m.objective), 0, 'f', 6),
            QStringLiteral("Tag 65010: 1"),
            QStringLiteral("Tag 65011: 7"),
        };
        QTest::newRow(names[i]) << int(i) << dump << info;
    }
}

void TestTiffFile::toolsShowPageTags()
{
    QFETCH(int, page);
    QFETCH(QStringList, dumpLines);
    QFETCH(QStringList, infoLines);

    const ToolRun dump = runTool(QStringLiteral("tiffdump"), {m_pagesFile});
    // With -D tiffinfo also reads and decompresses the image data, so a damaged strip is noticed
    // and not just a wrong tag.
    const ToolRun info = runTool(QStringLiteral("tiffinfo"), {QStringLiteral("-D"), m_pagesFile});
    if (!dump.found || !info.found)
        QSKIP("tiffdump or tiffinfo (libtiff-tools) is not installed");
    QCOMPARE(dump.exitCode, 0);
    QCOMPARE(info.exitCode, 0);
    // Leaving out the first letter matches both "Error" and "error".
    QVERIFY2(!info.err.contains(QLatin1String("rror")), qPrintable(info.err));

    const QStringList dumped = dumpSections(dump);
    const QStringList described = infoSections(info);
    // The counts are checked before a section is picked by the page index below, which would
    // otherwise run past the end of the list.
    QCOMPARE(dumped.size(), int(pageSpecs().size()));
    QCOMPARE(described.size(), int(pageSpecs().size()));
    // The newline makes the match reach to the end of the line. On a failure the message shows the
    // whole section beside the missing line.
    for (const QString &line : dumpLines)
        QVERIFY2(dumped[page].contains(line + '\n'), qPrintable(line + " in\n" + dumped[page]));
    for (const QString &line : infoLines)
        QVERIFY2(described[page].contains(line + '\n'), qPrintable(line + " in\n" + described[page]));
}

void TestTiffFile::pagesReadBackEqual_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("tolerance");
    // JPEG pages are lossy; 16-bit pages are stored as they are.
    QTest::newRow("rgb24") << 0 << 2;
    QTest::newRow("gray8") << 1 << 2;
    QTest::newRow("gray16") << 2 << 0;
    QTest::newRow("rgba32") << 3 << 2;
}

void TestTiffFile::pagesReadBackEqual()
{
    QFETCH(int, page);
    QFETCH(int, tolerance);

    // Relies on m_pages, the shared file and the specifications having the same order.
    const KxData &original = *m_pages[size_t(page)];
    TiffFileReader reader(m_pagesFile);
    QCOMPARE(reader.GetPageCount(), int(pageSpecs().size()));
    FramePtr frame(reader.ReadKxdata(page));
    QVERIFY(frame);
    QCOMPARE(frame->m_type, original.m_type);
    QCOMPARE(frame->m_width, original.m_width);
    QCOMPARE(frame->m_height, original.m_height);
    QCOMPARE(frame->m_len, original.m_len);
    // Compares with the metadata cut to what the file can hold, not with the values the frame had
    // when it was written.
    compareMetadata(*frame, storedMetadata(pageSpecs()[size_t(page)].meta));
    // The helper's failure ends only the helper, so the test has to leave by itself.
    if (QTest::currentTestFailed())
        return;
    // m_len was found equal above, so neither buffer is read past its end.
    const int difference = maxDifference(frame->m_data, original.m_data, size_t(original.m_len));
    QVERIFY2(difference <= tolerance, qPrintable(QStringLiteral("differs by %1").arg(difference)));
}

// Reads a file by another writer, without private tags: the pixels must come through unchanged and
// everything else must take its default.
void TestTiffFile::foreignPpm2tiffFile()
{
    const int width = 7;
    const int height = 5;
    QByteArray pixels(width * height * 3, '\0');
    // A fixed seed gives the same pixels in each run, so a failure can be repeated.
    QRandomGenerator random(17);
    for (char &byte : pixels)
        byte = char(random.bounded(256));
    const QString ppm = path(QStringLiteral("foreign.ppm"));
    const QString tif = path(QStringLiteral("foreign.tif"));
    // The size is spelled out in the PPM header and has to be kept in step with width and height
    // above.
    QVERIFY(TvTest::writeTextFile(ppm, QByteArray("P6\n7 5\n255\n") + pixels));
    const ToolRun run = runTool(QStringLiteral("ppm2tiff"), {ppm, tif});
    if (!run.found)
        QSKIP("ppm2tiff (libtiff-tools) is not installed");
    QCOMPARE(run.exitCode, 0);

    TiffFileReader reader(tif);
    QCOMPARE(reader.GetPageCount(), 1);
    FramePtr frame(reader.ReadFirst());
    QVERIFY(frame);
    QCOMPARE(frame->m_type, IMAGE_RGB24);
    QCOMPARE(frame->m_width, width);
    QCOMPARE(frame->m_height, height);
    compareMetadata(*frame, Metadata());
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(frame->m_data), int(frame->m_len)), pixels);
    // 0 stands for a page without the image source tag.
    QCOMPARE(reader.GetImageSource(), 0);
}

// Each row holds a complete file. The builder's arguments are width, height, samples, bits per
// sample and photometric code, and most rows change one thing about an otherwise plausible page.
void TestTiffFile::craftedPages_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("type"); // -1: the page reads as null
    QTest::addColumn<QByteArray>("pixels");
    QTest::addColumn<int>("gamma");
    QTest::addColumn<QString>("logged"); // a warning expected, empty: none checked

    // Shared by the rows with private tags. Of these values the test compares only gamma, to show
    // whether the tags were used.
    Metadata meta;
    meta.gamma = 5;
    meta.objective = 4.0f;
    meta.stageX = -3;

    {
        TiffBuilder b(4, 3, 1, 8, 1);
        b.setStrip(rampBytes(12, 17));
        QTest::newRow("foreign gray8") << b.build() << int(IMAGE_GRAY8) << rampBytes(12, 17) << 0
                                       << QString();
    }
    {
        // 3 x 2 samples of two bytes make the 12 bytes. They are compared with the frame's memory
        // as they stand, which assumes a little-endian host.
        TiffBuilder b(3, 2, 1, 16, 1);
        b.setStrip(rampBytes(12, 23));
        b.setPrivateTags(IMAGE_GRAY16, meta);
        QTest::newRow("private gray16") << b.build() << int(IMAGE_GRAY16) << rampBytes(12, 23)
                                        << 5 << QString();
    }
    {
        // The samples alone would make a valid RGB page; the private type tag with the value 0 is
        // what gets it refused.
        TiffBuilder b(4, 3, 3, 8, 2);
        b.setStrip(rampBytes(36, 5));
        b.setPrivateTags(0, meta);
        QTest::newRow("image type 0") << b.build() << -1 << QByteArray() << 0
                                     << QStringLiteral("has no image type");
    }
    {
        // The claimed type has one byte per pixel and the samples have three, so going by the
        // claim would size the frame wrongly.
        TiffBuilder b(4, 3, 3, 8, 2);
        b.setStrip(rampBytes(36, 5));
        b.setPrivateTags(IMAGE_GRAY8, meta);
        QTest::newRow("gray8 type on rgb samples")
            << b.build() << -1 << QByteArray() << 0 << QStringLiteral("claims image type 3");
    }
    {
        // The opposite case: 12 bytes of samples, but a type that needs 48 for the same page.
        TiffBuilder b(4, 3, 1, 8, 1);
        b.setStrip(rampBytes(12, 5));
        b.setPrivateTags(IMAGE_RGBA32, meta);
        QTest::newRow("rgba32 type on gray samples")
            << b.build() << -1 << QByteArray() << 0 << QStringLiteral("claims image type 2");
    }
    {
        TiffBuilder b(4, 3, 1, 8, 1);
        b.setStrip(rampBytes(12, 5));
        b.setPrivateTags(IMAGE_GRAY16, meta);
        QTest::newRow("gray16 type on 8-bit samples")
            << b.build() << -1 << QByteArray() << 0 << QStringLiteral("claims image type 4");
    }
    {
        // A claim of IMAGE_RGB48 is refused even though it fits the samples. 16-bit RGB pages are
        // read only with no claim or with IMAGE_RGB24, as rgb48PageConverted() shows.
        TiffBuilder b(2, 2, 3, 16, 2);
        b.setStrip(rampBytes(24, 5));
        b.setPrivateTags(IMAGE_RGB48, meta);
        QTest::newRow("rgb48 type") << b.build() << -1 << QByteArray() << 0
                                    << QStringLiteral("claims image type 5");
    }
    {
        TiffBuilder b(4, 3, 1, 8, 1);
        b.setStrip(rampBytes(12, 5));
        b.setPrivateTags(9, meta);
        QTest::newRow("unknown type") << b.build() << -1 << QByteArray() << 0
                                      << QStringLiteral("claims image type 9");
    }
    {
        // 10,000,000,000 pixels, more than 32 bits can count, so a size computed in 32 bits would
        // come out far too small.
        TiffBuilder b(100000, 100000, 1, 8, 1);
        b.setStrip(rampBytes(64, 1));
        QTest::newRow("huge page") << b.build() << -1 << QByteArray() << 0
                                   << QStringLiteral("is too large");
    }
    {
        // Claims IMAGE_RGB24 on 16-bit samples: 10.8 billion bytes as 8-bit RGB and twice that as
        // stored.
        TiffBuilder b(60000, 60000, 3, 16, 2);
        b.setStrip(rampBytes(64, 1));
        b.setPrivateTags(IMAGE_RGB24, meta);
        QTest::newRow("huge 16-bit rgb page") << b.build() << -1 << QByteArray() << 0
                                              << QStringLiteral("is too large");
    }
    {
        // The page has only three million pixels, so this is refused for its width alone and with
        // a different message from the rows above.
        TiffBuilder b(3000000, 1, 1, 8, 1);
        b.setStrip(rampBytes(64, 1));
        QTest::newRow("huge width") << b.build() << -1 << QByteArray() << 0
                                    << QStringLiteral("unsupported size");
    }
    {
        TiffBuilder b(4, 3, 3, 8, 2);
        b.setShorts(284, {2});
        b.setStrip(rampBytes(36, 5));
        QTest::newRow("separate planes") << b.build() << -1 << QByteArray() << 0
                                         << QStringLiteral("separate planes");
    }
    {
        // With 2 x 2 subsampling the 4 x 2 page consists of two blocks of six bytes, 12 in all,
        // where full RGB rows would need 24. The rows of the file therefore do not have the length
        // that the sample count suggests.
        TiffBuilder b(4, 2, 3, 8, 6);
        b.setShorts(530, {2, 2});
        b.setStrip(rampBytes(12, 5));
        QTest::newRow("subsampled ycbcr rows") << b.build() << -1 << QByteArray() << 0
                                               << QStringLiteral("has rows of");
    }
    {
        // 256 bytes are both needed and claimed, but only 100 are in the strip.
        TiffBuilder b(16, 16, 1, 8, 1);
        b.setStrip(rampBytes(100, 3), 256);
        QTest::newRow("strip shorter than claimed")
            << b.build() << -1 << QByteArray() << 0 << QStringLiteral("pixels but holds");
    }
    {
        // 46000 x 46000 is 2,116,000,000, just below 2^31, so the page passes as a possible size
        // and has to be refused by comparing it with what the file holds.
        TiffBuilder b(46000, 46000, 1, 8, 1);
        b.setStrip(rampBytes(16, 1));
        QTest::newRow("small file claiming a huge page")
            << b.build() << -1 << QByteArray() << 0 << QStringLiteral("claims 46000 x 46000 pixels but holds");
    }
    {
        // A compressed strip may well be shorter than its page, so the length alone proves
        // nothing. These four bytes cannot be unpacked into the 12 pixels, and the page must read
        // as null.
        TiffBuilder b(4, 3, 1, 8, 1);
        b.setShorts(259, {8}); // Adobe deflate
        b.setStrip(rampBytes(4, 1));
        QTest::newRow("compressed strip too small for its page")
            << b.build() << -1 << QByteArray() << 0 << QString();
    }
    {
        // A missing bit depth is not replaced by a guess of 8, although the strip would fit it.
        TiffBuilder b(4, 3, 1, 8, 1);
        b.removeField(258);
        b.setStrip(rampBytes(12, 17));
        QTest::newRow("no bits per sample")
            << b.build() << -1 << QByteArray() << 0 << QStringLiteral("holds 1 samples of 0 bits");
    }
    {
        TiffBuilder b(4, 3, 1, 8, 1);
        b.removeField(277);
        b.setStrip(rampBytes(12, 17));
        // TIFF's default, one sample, as baseline gray pages leave it out.
        QTest::newRow("no samples per pixel")
            << b.build() << int(IMAGE_GRAY8) << rampBytes(12, 17) << 0 << QString();
    }
    {
        // 4 samples of 12 bits take 6 bytes per row, so the 18 bytes are a complete page; it is
        // the bit depth that has no matching frame type.
        TiffBuilder b(4, 3, 1, 12, 1);
        b.setStrip(rampBytes(18, 5));
        QTest::newRow("12-bit samples") << b.build() << -1 << QByteArray() << 0 << QString();
    }
}

void TestTiffFile::craftedPages()
{
    QFETCH(QByteArray, file);
    QFETCH(int, type);
    QFETCH(QByteArray, pixels);
    QFETCH(int, gamma);
    QFETCH(QString, logged);

    const QString name = path(QStringLiteral("crafted.tif"));
    QVERIFY(TvTest::writeTextFile(name, file));
    // Has to be registered before the reader is created, and fails the test if the warning does
    // not come. The text is escaped, so it is matched literally.
    if (!logged.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(logged)));
    TiffFileReader reader(name);
    FramePtr frame(reader.ReadKxdata(0));
    // For refused pages the pixels and gamma columns are only fillers and are not compared.
    if (type < 0) {
        QVERIFY(!frame);
        return;
    }
    QVERIFY(frame);
    QCOMPARE(int(frame->m_type), type);
    QCOMPARE(frame->m_cameraGamma, gamma);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(frame->m_data), int(frame->m_len)), pixels);
}

// Both rows use the same samples; only the source of the metadata differs.
void TestTiffFile::rgb48PageConverted_data()
{
    QTest::addColumn<bool>("privateTags");
    QTest::newRow("with private tags") << true;
    QTest::newRow("foreign") << false;
}

void TestTiffFile::rgb48PageConverted()
{
    QFETCH(bool, privateTags);
    // The conversion from 16 to 8 bits is done by the algorithm library, so the test makes no
    // sense without it.
    if (!AlgorithmLibrary::isAvailable())
        QSKIP("the algorithm library is not built beside the program");

    const int width = 5;
    const int height = 3;
    QByteArray expected;
    TiffBuilder b(width, height, 3, 16, 2);
    b.setStrip(rgb48Samples(width, height, &expected));
    Metadata meta;
    meta.gamma = 9;
    meta.stageZ = 77;
    if (privateTags)
        b.setPrivateTags(IMAGE_RGB24, meta);
    const QString name = path(QStringLiteral("rgb48.tif"));
    QVERIFY(TvTest::writeTextFile(name, b.build()));

    // The success message with flag 1 must appear, which shows that the library did the work and
    // that the result is not just a left-over buffer.
    QTest::ignoreMessage(QtDebugMsg, "函数执行成功，resFlag: 1");
    TiffFileReader reader(name);
    FramePtr frame(reader.ReadFirst());
    QVERIFY(frame);
    QCOMPARE(frame->m_type, IMAGE_RGB24);
    QCOMPARE(frame->m_width, width);
    QCOMPARE(frame->m_height, height);
    // The values fit into 32 bits, so they are compared without storedMetadata().
    compareMetadata(*frame, privateTags ? meta : Metadata());
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(frame->m_data), int(frame->m_len)), expected);
}

// When the library cannot be found, the reader is expected to return a frame of the right size and
// type filled with zeros, not null. Callers cannot tell such a page from a black one by the
// pointer.
void TestTiffFile::rgb48PageWithoutLibrary()
{
    QTemporaryDir empty;
    QVERIFY(empty.isValid());
    // Points the library lookup at an empty folder; cleanup() sets it back after the test.
    AlgorithmLibrary::setFolder(empty.path());

    QByteArray expected;
    TiffBuilder b(4, 2, 3, 16, 2);
    b.setStrip(rgb48Samples(4, 2, &expected));
    const QString name = path(QStringLiteral("rgb48-nolib.tif"));
    QVERIFY(TvTest::writeTextFile(name, b.build()));

    QTest::ignoreMessage(QtWarningMsg, "函数执行有误，resFlag: 0");
    TiffFileReader reader(name);
    FramePtr frame(reader.ReadFirst());
    QVERIFY(frame);
    QCOMPARE(frame->m_type, IMAGE_RGB24);
    // Half the size of the samples in the file, since each 16-bit sample becomes one byte.
    QCOMPARE(frame->m_len, uint64_t(4 * 2 * 3));
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(frame->m_data), int(frame->m_len)),
             QByteArray(24, '\0'));
}

void TestTiffFile::navigation_data()
{
    // F first, L last, N next, P previous, R first page, S<n> set index,
    // I image source; pages are listed for the reading steps.
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("pages");
    QTest::newRow("next wraps to the first page") << "F N N N" << "0 1 2 0";
    QTest::newRow("previous wraps to the last page") << "F P P" << "0 2 1";
    QTest::newRow("next after last") << "L N" << "2 0";
    // A new reader stands on page 0 although it has not returned it yet, so the first "next" gives
    // page 1 and the first "previous" wraps to page 2.
    QTest::newRow("next from the start") << "N" << "1";
    QTest::newRow("previous from the start") << "P" << "2";
    QTest::newRow("set index") << "S1 N P" << "2 1";
    // R returns page 0 but leaves the index at 1, so the following N gives page 2; with F in its
    // place it would give page 1.
    QTest::newRow("first page keeps the index") << "S1 R N" << "0 2";
    QTest::newRow("image source keeps the index") << "S1 I N" << "2";
    // After setting index 7 in a file of three pages, "next" lands on page 0. Had the call been
    // ignored, the result would be page 1.
    QTest::newRow("index out of range") << "S7 N" << "0";
}

void TestTiffFile::navigation()
{
    QFETCH(QString, steps);
    QFETCH(QString, pages);

    const QString name = path(QStringLiteral("three.tif"));
    {
        // The inner block ends the writer's life before the reader opens the file.
        TiffFileWriter writer(name, 3);
        for (int page = 0; page < 3; ++page) {
            FramePtr frame = patternFrame(IMAGE_GRAY16, 8, 8, page);
            // The gamma value marks the page, so the loop below can tell which one a step returned
            // without looking at pixels.
            frame->SetGamma(100 + page);
            QVERIFY(writer.WriteKxData(frame.get()));
        }
    }
    QTest::ignoreMessage(QtDebugMsg, "m_imgCount 3");
    TiffFileReader reader(name);
    QCOMPARE(reader.GetPageCount(), 3);

    QStringList read;
    for (const QString &step : steps.split(' ')) {
        KxData *frame = nullptr;
        switch (step.at(0).toLatin1()) {
        case 'F':
            frame = reader.ReadFirst();
            break;
        case 'L':
            frame = reader.ReadLast();
            break;
        case 'N':
            frame = reader.ReadNext();
            break;
        case 'P':
            frame = reader.ReadPrevious();
            break;
        case 'R':
            frame = reader.ReadFirstPage();
            break;
        case 'S':
            reader.SetIndex(step.mid(1).toInt());
            continue;
        case 'I':
            QCOMPARE(reader.GetImageSource(), 3);
            continue;
        default:
            QFAIL(qPrintable(step));
        }
        QVERIFY(frame);
        read << QString::number(frame->m_cameraGamma - 100);
        // The reader hands its frames over to the caller, who has to delete them.
        delete frame;
    }
    QCOMPARE(read.join(' '), pages);
}

void TestTiffFile::imageSource_data()
{
    QTest::addColumn<int>("source");
    QTest::addColumn<bool>("tagWritten");
    QTest::newRow("0 is not written") << 0 << false;
    QTest::newRow("7") << 7 << true;
    // The largest value that the SHORT tag can hold.
    QTest::newRow("65535") << 65535 << true;
}

void TestTiffFile::imageSource()
{
    QFETCH(int, source);
    QFETCH(bool, tagWritten);

    const QString name = path(QStringLiteral("source.tif"));
    {
        TiffFileWriter writer(name, source);
        // The temporary frame lives until the end of the full expression, so the pointer stays
        // valid during the write.
        for (int page = 0; page < 2; ++page)
            QVERIFY(writer.WriteKxData(patternFrame(IMAGE_GRAY8, 4, 4, page).get()));
    }
    TiffFileReader reader(name);
    // Asks from the second page, so the value must not depend on standing on the first one.
    reader.SetIndex(1);
    QCOMPARE(reader.GetImageSource(), source);

    const ToolRun dump = runTool(QStringLiteral("tiffdump"), {name});
    if (!dump.found)
        QSKIP("tiffdump (libtiff-tools) is not installed");
    // The tag must be on both pages or on neither. The search text stops before the value, which
    // the reader has already confirmed.
    for (const QString &section : dumpSections(dump))
        QCOMPARE(section.contains(QLatin1String("65011 (0xfdf3) SHORT (3) 1<")), tagWritten);
}

void TestTiffFile::pageNumbersAndRefusedFrames_data()
{
    // Frames offered in turn: an image type, or "null" for no frame.
    QTest::addColumn<QString>("frames");
    QTest::addColumn<QString>("results");
    QTest::addColumn<QList<int>>("pageNumbers");
    QTest::addColumn<bool>("fileKept");
    // A refused type still uses up a number: the frame of type 5 would have been page 2, so the
    // next one is numbered 3 though it is the second page in the file.
    QTest::newRow("type 5 keeps later page numbers") << "1 5 3" << "1 0 1" << QList<int>{1, 3} << true;
    QTest::newRow("unknown type") << "9 4" << "0 1" << QList<int>{2} << true;
    QTest::newRow("type 0") << "0 2" << "0 1" << QList<int>{2} << true;
    // A refused frame is enough for the file to stay, even with no page in it, unlike the case of
    // the null frame below.
    QTest::newRow("only a refused frame") << "5" << "0" << QList<int>{} << true;
    // A null frame, by contrast, uses up no number.
    QTest::newRow("null frame is no page") << "3 null 3" << "1 0 1" << QList<int>{1, 2} << true;
    QTest::newRow("only a null frame") << "null" << "0" << QList<int>{} << false;
}

void TestTiffFile::pageNumbersAndRefusedFrames()
{
    QFETCH(QString, frames);
    QFETCH(QString, results);
    QFETCH(QList<int>, pageNumbers);
    QFETCH(bool, fileKept);

    const QString name = path(QStringLiteral("numbers.tif"));
    QStringList answers;
    {
        TiffFileWriter writer(name, 0);
        for (const QString &token : frames.split(' ')) {
            FramePtr frame;
            if (token != QLatin1String("null")) {
                const image_type type = image_type(token.toInt());
                // patternFrame() cannot fill types of unknown pixel size, so those frames are
                // offered as constructed; they are meant to be refused for their type alone.
                frame = bytesPerPixel(type) ? patternFrame(type, 6, 5, 1)
                                            : FramePtr(new KxData(6, 5, type));
            }
            answers << QString::number(int(writer.WriteKxData(frame.get())));
        }
    }
    QCOMPARE(answers.join(' '), results);
    // Checked after the writer is gone, since that is when a file without pages disappears.
    QCOMPARE(QFileInfo::exists(name), fileKept);
    if (!fileKept)
        return;

    TiffFileReader reader(name);
    QCOMPARE(reader.GetPageCount(), pageNumbers.size());
    for (int page = 0; page < reader.GetPageCount(); ++page)
        QVERIFY(FramePtr(reader.ReadKxdata(page)));
    if (pageNumbers.isEmpty())
        return;
    // dumpedPageNumbers() returns an empty list without the tool, which would look like wrong
    // numbers, so this is asked first.
    if (QStandardPaths::findExecutable(QStringLiteral("tiffdump")).isEmpty())
        QSKIP("tiffdump (libtiff-tools) is not installed");
    QCOMPARE(dumpedPageNumbers(name), pageNumbers);
}

void TestTiffFile::writerWithoutPagesLeavesNoFile_data()
{
    QTest::addColumn<bool>("existed");
    QTest::newRow("new file") << false;
    QTest::newRow("replaced file") << true;
}

void TestTiffFile::writerWithoutPagesLeavesNoFile()
{
    QFETCH(bool, existed);
    const QString name = path(QStringLiteral("empty.tif"));
    // Clears what the previous row may have left, so that "new file" really starts without one.
    QFile::remove(name);
    if (existed)
        QVERIFY(TvTest::writeTextFile(name, "an older file"));
    {
        TiffFileWriter writer(name, 1);
        // The file is there as soon as the writer exists, before a page has been offered.
        QVERIFY(QFileInfo::exists(name));
        QVERIFY(!writer.WriteKxData(nullptr));
    }
    // Going out of scope removes the file. In the second row this means that the older file at
    // this path is lost although nothing was written in its place.
    QVERIFY(!QFileInfo::exists(name));
}

// Neither constructor reports the failure itself; it shows in each later call, which must return
// false, null or 0 rather than crash.
void TestTiffFile::fileThatCannotBeOpened()
{
    const QString name = path(QStringLiteral("missing-folder/file.tif"));
    {
        TiffFileWriter writer(name, 1);
        FramePtr frame = patternFrame(IMAGE_GRAY8, 4, 4, 0);
        QVERIFY(!writer.WriteKxData(frame.get()));
        QVERIFY(!writer.WriteImage(frame->ToQImage(true)));
    }
    TiffFileReader reader(name);
    QCOMPARE(reader.GetPageCount(), 0);
    QVERIFY(!reader.ReadFirst());
    QVERIFY(!reader.ReadNext());
    QVERIFY(!reader.ReadPrevious());
    QVERIFY(!reader.ReadLast());
    QVERIFY(!reader.ReadFirstPage());
    QCOMPARE(reader.GetImageSource(), 0);
}

void TestTiffFile::stagePositionLow32Bits_data()
{
    QTest::addColumn<qint64>("position");
    QTest::addColumn<quint32>("stored");
    // The value modulo 2^32: 5000000000 - 4294967296 = 705032704, and for -7 it is 4294967296 - 7
    // = 4294967289. The reader gives the same bits back as a signed number.
    QTest::newRow("5000000000") << qint64(5000000000LL) << quint32(705032704u);
    QTest::newRow("-7") << qint64(-7) << quint32(4294967289u);
    QTest::newRow("2^31 + 5") << qint64(2147483653LL) << quint32(2147483653u);
    QTest::newRow("-5000000000") << qint64(-5000000000LL) << quint32(3589934592u);
}

void TestTiffFile::stagePositionLow32Bits()
{
    QFETCH(qint64, position);
    QFETCH(quint32, stored);

    const QString name = path(QStringLiteral("stage.tif"));
    {
        TiffFileWriter writer(name, 0);
        FramePtr frame = patternFrame(IMAGE_GRAY16, 4, 4, 0);
        // Y differs from the other two, so a mix-up between the axes would be seen.
        frame->SetStagePosition(position, 1, position);
        QVERIFY(writer.WriteKxData(frame.get()));
    }
    TiffFileReader reader(name);
    FramePtr frame(reader.ReadFirst());
    QVERIFY(frame);
    // The 32 stored bits come back sign-extended.
    QCOMPARE(frame->GetStageX(), low32Signed(position));
    QCOMPARE(frame->GetStageY(), int64_t(1));
    QCOMPARE(frame->GetStageZ(), low32Signed(position));

    const ToolRun dump = runTool(QStringLiteral("tiffdump"), {name});
    if (!dump.found)
        QSKIP("tiffdump (libtiff-tools) is not installed");
    QVERIFY(dump.out.contains(QStringLiteral("65007 (0xfdef) LONG (4) 1<%1>").arg(stored)));
}

void TestTiffFile::imageTextKeys_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("dumped");
    QTest::addColumn<qint64>("readBack");
    QTest::newRow("Objective 10") << "Objective" << "10" << "65003 (0xfdeb) DOUBLE (12) 1<10>"
                                  << qint64(10);
    // Text that is no number is stored as 0 and does not make the write fail.
    QTest::newRow("Objective not a number")
        << "Objective" << "ten" << "65003 (0xfdeb) DOUBLE (12) 1<0>" << qint64(0);
    QTest::newRow("Gamma -3") << "Gamma" << "-3" << "65001 (0xfde9) LONG (4) 1<4294967293>"
                              << qint64(-3);
    // The null string means that the key is not set on the image at all.
    QTest::newRow("Brightness missing") << "Brightness" << QString()
                                        << "65002 (0xfdea) LONG (4) 1<0>" << qint64(0);
    QTest::newRow("LightSource 2") << "LightSource" << "2" << "65004 (0xfdec) LONG (4) 1<2>"
                                   << qint64(2);
    // Blanks around the number are allowed.
    QTest::newRow("OffsetH 12") << "OffsetH" << " 12 " << "65005 (0xfded) LONG (4) 1<12>"
                                << qint64(12);
    QTest::newRow("OffsetV -640") << "OffsetV" << "-640"
                                  << "65006 (0xfdee) LONG (4) 1<4294966656>" << qint64(-640);
    QTest::newRow("StageX 5000000000") << "StageX" << "5000000000"
                                       << "65007 (0xfdef) LONG (4) 1<705032704>"
                                       << qint64(705032704);
    // The fraction is not cut off to 1; the whole text is rejected and 0 is stored.
    QTest::newRow("StageY 1.5 is no integer") << "StageY" << "1.5"
                                              << "65008 (0xfdf0) LONG (4) 1<0>" << qint64(0);
    QTest::newRow("StageZ 99") << "StageZ" << "99" << "65009 (0xfdf1) LONG (4) 1<99>"
                               << qint64(99);
}

void TestTiffFile::imageTextKeys()
{
    QFETCH(QString, key);
    QFETCH(QString, text);
    QFETCH(QString, dumped);
    QFETCH(qint64, readBack);

    QImage image(6, 4, QImage::Format_Grayscale8);
    image.fill(90);
    // Tests for null, not empty, because only the null string stands for a missing key.
    if (!text.isNull())
        image.setText(key, text);
    const QString name = path(QStringLiteral("text.tif"));
    {
        TiffFileWriter writer(name, 0);
        QVERIFY(writer.WriteImage(image));
    }
    TiffFileReader reader(name);
    FramePtr frame(reader.ReadFirst());
    QVERIFY(frame);
    // All nine values are collected, so the loop below can also verify that one key does not spill
    // into another field: the rest must be 0.
    const QMap<QString, qint64> values = {
        {"Gamma", frame->m_cameraGamma},
        {"Brightness", frame->m_brightness},
        {"Objective", qint64(frame->m_objective)},
        {"LightSource", frame->m_lightType},
        {"OffsetH", frame->m_offsetH},
        {"OffsetV", frame->m_offsetV},
        {"StageX", frame->GetStageX()},
        {"StageY", frame->GetStageY()},
        {"StageZ", frame->GetStageZ()},
    };
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        QCOMPARE(it.value(), it.key() == key ? readBack : qint64(0));
    // The map holds the objective as an integer, which would hide a fraction, so it is compared
    // once more as a float.
    if (key == QLatin1String("Objective"))
        QCOMPARE(frame->m_objective, float(readBack));

    const ToolRun dump = runTool(QStringLiteral("tiffdump"), {name});
    if (!dump.found)
        QSKIP("tiffdump (libtiff-tools) is not installed");
    QVERIFY2(dump.out.contains(dumped + '\n'), qPrintable(dump.out));
}

void TestTiffFile::imageFormats_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("type"); // -1: refused
    QTest::addColumn<int>("tolerance");
    QTest::newRow("RGB888") << int(QImage::Format_RGB888) << int(IMAGE_RGB24) << 2;
    QTest::newRow("RGBA8888") << int(QImage::Format_RGBA8888) << int(IMAGE_RGBA32) << 2;
    QTest::newRow("Grayscale8") << int(QImage::Format_Grayscale8) << int(IMAGE_GRAY8) << 2;
    QTest::newRow("Grayscale16") << int(QImage::Format_Grayscale16) << int(IMAGE_GRAY16) << 0;
    // These formats hold a colour image too, but with another byte order or a palette. The writer
    // refuses them instead of converting.
    QTest::newRow("ARGB32") << int(QImage::Format_ARGB32) << -1 << 0;
    QTest::newRow("RGB32") << int(QImage::Format_RGB32) << -1 << 0;
    QTest::newRow("Indexed8") << int(QImage::Format_Indexed8) << -1 << 0;
}

void TestTiffFile::imageFormats()
{
    QFETCH(int, format);
    QFETCH(int, type);
    QFETCH(int, tolerance);

    // Odd widths give padded lines for the 1-, 2- and 3-byte formats.
    const int width = 13;
    const int height = 9;
    QImage image(width, height, QImage::Format(format));
    QVERIFY(!image.isNull());
    // The bytes that carry pixels, without the padding at the end of a line: 13 * 24 / 8 = 39 for
    // RGB888, where QImage's lines are 40 bytes long.
    const int rowBytes = width * image.depth() / 8;
    for (int y = 0; y < height; ++y) {
        uchar *line = image.scanLine(y);
        for (int i = 0; i < rowBytes; ++i) {
            // The 16-bit page is stored unchanged, so its bytes may wrap. The 8-bit values must
            // form a smooth gradient for JPEG: the highest is 20 + 51 * 3 + 8 * 9 = 245.
            line[i] = format == int(QImage::Format_Grayscale16) ? uchar(i * 53 + y * 29)
                                                           : uchar(20 + i * 3 + y * 9);
        }
        // The padding gets a value of its own, so a writer that copied whole lines would leave
        // traces in the pixels or shift the rows.
        for (int i = rowBytes; i < image.bytesPerLine(); ++i)
            line[i] = 0xee;
    }
    image.setText(QStringLiteral("Gamma"), QStringLiteral("4"));

    const QString name = path(QStringLiteral("image.tif"));
    {
        TiffFileWriter writer(name, 0);
        QCOMPARE(writer.WriteImage(image), type >= 0);
        // The null image is offered to the same writer, so the file must still end up without
        // pages.
        if (type < 0)
            QVERIFY(!writer.WriteImage(QImage()));
    }
    TiffFileReader reader(name);
    if (type < 0) {
        QCOMPARE(reader.GetPageCount(), 0);
        return;
    }
    FramePtr frame(reader.ReadFirst());
    QVERIFY(frame);
    QCOMPARE(int(frame->m_type), type);
    QCOMPARE(frame->m_width, width);
    QCOMPARE(frame->m_height, height);
    QCOMPARE(frame->m_cameraGamma, 4);
    for (int y = 0; y < height; ++y) {
        // The frame's rows are packed while the image's are padded, so each side finds its row in
        // its own way and only the pixel bytes are compared.
        const int difference = maxDifference(frame->m_data + size_t(y) * rowBytes,
                                             image.constScanLine(y), size_t(rowBytes));
        QVERIFY2(difference <= tolerance, qPrintable(QStringLiteral("row %1 differs by %2")
                                                         .arg(y)
                                                         .arg(difference)));
    }
}

void TestTiffFile::truncatedFilesNeverCrash()
{
    const QByteArray whole = TvTest::readFileBytes(m_pagesFile);
    QVERIFY(whole.size() > 100);
    // The short lengths lie around the eight-byte header, the last two cut just the end of the
    // file. The loop below adds about a hundred evenly spread cuts.
    QList<int> lengths = {0, 1, 4, 7, 8, 9, 16, whole.size() - 1, whole.size() - 4};
    // The lower bound of 1 keeps the loop going forward even if the step were to round down to 0.
    for (int length = 24; length < whole.size(); length += std::max(1, whole.size() / 97))
        lengths << length;

    const QString name = path(QStringLiteral("truncated.tif"));
    QuietLog quiet;
    for (int length : lengths) {
        QVERIFY(TvTest::writeTextFile(name, whole.left(length)));
        TiffFileReader reader(name);
        QVERIFY(reader.GetPageCount() <= int(pageSpecs().size()));
        for (int page = 0; page < reader.GetPageCount(); ++page) {
            FramePtr frame(reader.ReadKxdata(page));
            // A page lost to the cut may read as null. If there is a frame, though, it must have
            // the shape of the original page.
            if (!frame)
                continue;
            const PageSpec &pageSpec = pageSpecs()[size_t(page)];
            QCOMPARE(frame->m_type, pageSpec.type);
            QCOMPARE(frame->m_width, pageSpec.width);
            QCOMPARE(frame->m_height, pageSpec.height);
        }
        // Wrapping the result in a FramePtr frees it at once; only surviving the call matters
        // here.
        for (int step = 0; step < 3; ++step)
            FramePtr(reader.ReadPrevious());
        // Either the tag was read or it was not; a third value would mean that rubbish had been
        // taken for the image source.
        QCOMPARE(reader.GetImageSource() == 0 || reader.GetImageSource() == 7, true);
    }
}

void TestTiffFile::fileCutWhileOpen()
{
    const QString name = path(QStringLiteral("cut.tif"));
    // QFile::copy() does not overwrite an existing file.
    QFile::remove(name);
    QVERIFY(QFile::copy(m_pagesFile, name));
    TiffFileReader reader(name);
    QCOMPARE(reader.GetPageCount(), int(pageSpecs().size()));
    // The reader has already counted its pages. Now the header remains but the directories and
    // pixels are gone from under it.
    QVERIFY(QFile::resize(name, 16));

    QuietLog quiet;
    for (int page = 0; page < reader.GetPageCount(); ++page) {
        FramePtr frame(reader.ReadKxdata(page));
        // A page may still be returned, for instance from what was read before the cut, but then
        // it must have the right width.
        if (frame)
            QCOMPARE(frame->m_width, pageSpecs()[size_t(page)].width);
    }
    QVERIFY(QFile::resize(name, 0));
    // Five steps are more than the four pages, so the wrap to the first page is tried on the
    // emptied file too.
    for (int step = 0; step < 5; ++step)
        FramePtr(reader.ReadNext());
}

void TestTiffFile::randomDirectoriesNeverCrash()
{
    const QString name = path(QStringLiteral("random.tif"));
    QuietLog quiet;
    // The loop value is the seed, so a file that causes trouble can be made again from its number.
    for (quint32 seed = 1; seed <= 200; ++seed) {
        QRandomGenerator random(seed);
        // A valid header and a directory of random entries over a few
        // meaningful tags, with random values and offsets into the file.
        QByteArray bytes("II");
        appendLittleEndian<uint16_t>(bytes, 42);
        appendLittleEndian<uint32_t>(bytes, 8);
        const uint16_t tags[] = {254, 256, 257, 258, 259, 262, 273, 277, 278, 279, 284, 297,
                                 338, 65000, 65003, 65010, 65011};
        // Between 4 and 17 entries. They are neither sorted nor unique, which a proper writer
        // would not produce.
        const int count = 4 + int(random.bounded(14));
        appendLittleEndian<uint16_t>(bytes, uint16_t(count));
        for (int i = 0; i < count; ++i) {
            appendLittleEndian<uint16_t>(bytes, tags[random.bounded(int(std::size(tags)))]);
            appendLittleEndian<uint16_t>(bytes, uint16_t(1 + random.bounded(12)));
            appendLittleEndian<uint32_t>(bytes, 1 + random.bounded(8));
            // About half of the values are small, so that they work as sizes or as offsets near or
            // inside the file, which is 362 to 518 bytes long. The others use all 32 bits.
            appendLittleEndian<uint32_t>(bytes, random.bounded(2) ? random.bounded(400)
                                                                  : random.generate());
        }
        // In three of four files, on average, the chain ends here. Otherwise the link may lead
        // into any of the first 400 bytes, even back to this directory.
        appendLittleEndian<uint32_t>(bytes, random.bounded(4) ? 0 : random.bounded(400));
        for (int i = 0; i < 300; ++i)
            bytes.append(char(random.bounded(256)));
        QVERIFY(TvTest::writeTextFile(name, bytes));

        TiffFileReader reader(name);
        // Limits the time spent when a stray link makes many pages out of few bytes.
        for (int page = 0; page < std::min(reader.GetPageCount(), 4); ++page)
            FramePtr(reader.ReadKxdata(page));
        reader.GetImageSource();
    }
}

void TestTiffFile::failedWriteKeepsEarlierPages_data()
{
    QTest::addColumn<int>("failingType");
    QTest::newRow("16-bit page") << int(IMAGE_GRAY16);
    QTest::newRow("JPEG page") << int(IMAGE_RGB24);
}

// Makes a write fail in the middle by limiting the file size for this process, then expects the
// two pages written before to be intact and the half-written one to be gone.
void TestTiffFile::failedWriteKeepsEarlierPages()
{
    QFETCH(int, failingType);

    rlimit previous{};
    if (getrlimit(RLIMIT_FSIZE, &previous) != 0)
        QSKIP("the file size limit cannot be read");
    const QString name = path(QStringLiteral("failing.tif"));
    std::vector<FramePtr> good;
    for (int page = 0; page < 2; ++page) {
        good.push_back(patternFrame(IMAGE_GRAY16, 40, 30, page));
        good.back()->SetGamma(page + 1);
    }
    {
        TiffFileWriter writer(name, 2);
        for (const FramePtr &frame : good)
            QVERIFY(writer.WriteKxData(frame.get()));

        // Writes past the limit fail with EFBIG instead of raising SIGXFSZ.
        const qint64 written = QFileInfo(name).size();
        rlimit limited = previous;
        // Leaves 2048 bytes of room, so the next page can begin but not finish. Only the soft
        // limit is lowered, as the process may raise it back to the old value by itself.
        limited.rlim_cur = rlim_t(written + 2048);
        auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        if (setrlimit(RLIMIT_FSIZE, &limited) != 0) {
            std::signal(SIGXFSZ, oldHandler);
            QSKIP("the file size limit cannot be set");
        }
        FramePtr big = patternFrame(image_type(failingType), 400, 300, 9);
        // Noise hardly compresses, so even as JPEG the 400 x 300 page is far larger than the room
        // left. The pattern alone might have shrunk too much to be sure.
        QRandomGenerator noise(5);
        for (uint64_t i = 0; i < big->m_len; ++i)
            big->m_data[i] = uchar(noise.bounded(256));
        // The results are only stored at first: a QVERIFY that failed here would return with the
        // limit and the ignored signal still in force for all later tests.
        const bool bigWritten = writer.WriteKxData(big.get());
        const bool afterWritten = writer.WriteKxData(good.front().get());
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, oldHandler);
        QVERIFY(!bigWritten);
        QVERIFY(!afterWritten);
        // Once given up, the file takes no more pages even with room again.
        QVERIFY(!writer.WriteKxData(good.front().get()));
    }

    TiffFileReader reader(name);
    QCOMPARE(reader.GetPageCount(), 2);
    for (int page = 0; page < 2; ++page) {
        FramePtr frame(reader.ReadKxdata(page));
        QVERIFY(frame);
        QCOMPARE(frame->m_cameraGamma, page + 1);
        // The good pages are 16-bit and stored without loss, so their bytes can be compared
        // exactly.
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(frame->m_data), int(frame->m_len)),
                 QByteArray(reinterpret_cast<const char *>(good[size_t(page)]->m_data),
                            int(good[size_t(page)]->m_len)));
    }
    const ToolRun info = runTool(QStringLiteral("tiffinfo"), {QStringLiteral("-D"), name});
    if (!info.found)
        QSKIP("tiffinfo (libtiff-tools) is not installed");
    // libtiff's own tool must find the file in order as well, with no third directory left from
    // the failed page.
    QCOMPARE(info.exitCode, 0);
    QCOMPARE(infoSections(info).size(), 2);
}

void TestTiffFile::libtiffMessagesGoToTheLog()
{
    const QString name = path(QStringLiteral("not-a-tiff.tif"));
    QVERIFY(TvTest::writeTextFile(name, "this is not a TIFF file at all"));
    // libtiff's errors have to arrive as Qt warnings with this prefix. The expectation is set
    // first because the message comes while the file is being opened.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^libtiff error: ")));
    TiffFileReader reader(name);
    QCOMPARE(reader.GetPageCount(), 0);
}

void TestTiffFile::hugeClaimAllocatesNoFrame()
{
    // 46000 x 46000 gray pixels would take 2.1 GB.
    TiffBuilder b(46000, 46000, 1, 8, 1);
    b.setStrip(rampBytes(16, 1));
    const QByteArray bytes = b.build();
    // Makes sure that the huge size exists only as a claim: the ten-field file comes to 8 + 16 + 2
    // + 120 + 4 = 150 bytes.
    QVERIFY(bytes.size() < 200);
    const QString name = path(QStringLiteral("huge-claim.tif"));
    QVERIFY(TvTest::writeTextFile(name, bytes));
    // The bound of 50 MB is far below the 2.1 GB of the frame, so the claim has to be refused
    // before memory is asked for. The child reports success when the page is counted but reads as
    // null.
    const int outcome = TvTest::runWithinAddressSpace(50 * 1024 * 1024, [&name] {
        QuietLog quiet;
        TiffFileReader reader(name);
        return reader.GetPageCount() == 1 && !FramePtr(reader.ReadKxdata(0));
    });
    // A negative outcome says nothing about the reader, only that the child could not be set up,
    // so it leads to a skip.
    if (outcome < 0)
        QSKIP("no child with a bounded address space could be made");
    QCOMPARE(outcome, 0);
}

TV_TEST_MAIN(TestTiffFile)

#include "tst_tifffile.moc"
