// The SDK's H.264 decoders: options, pacing, backlog control, binding, and
// decoding a clip made by ffmpeg against ffmpeg's own output.

#include "decoderbacklog.h"
#include "decoderbinding.h"
#include "decoderoptions.h"
#include "h26xdecoder.h"
#include "mediarecord.h"
#include "pacing.h"
#include "qlinkpicture.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

using namespace qlink;

namespace {

// Stands in for the media dispatcher: listeners by name, called in order.
class TestRegistry : public MediaListenerRegistry {
public:
    // A taken name is refused with 1 and the old listener stays, which is what makes a second
    // binding to the same stream fail in the binding test.
    int addListener(const char *name, MediaListener listener, void *context) override
    {
        if (m_listeners.count(name))
            return 1;
        m_listeners[name] = {listener, context};
        return 0;
    }
    int removeListener(const char *name) override { return m_listeners.erase(name) ? 0 : 1; }
    // Passes the record to every listener whatever the ids are, so picking out its own stream is
    // the listener's job. The caller keeps its own reference and must still release it.
    void dispatch(int id, int k2, int k3, int k4, MediaRecord *record)
    {
        for (auto &entry : m_listeners)
            entry.second.first(entry.second.second, 20, id, k2, k3, k4, record);
    }
    QStringList names() const
    {
        QStringList out;
        for (auto &entry : m_listeners)
            out << QString::fromStdString(entry.first);
        return out;
    }

private:
    // A sorted map, so listeners are called and listed in order of name, not of registration.
    std::map<std::string, std::pair<MediaListener, void *>> m_listeners;
};

// The bytes of one unit, its delimiter included, and whether it holds an IDR slice, from which
// decoding can begin.
struct AccessUnit {
    QByteArray bytes;
    bool key;
};

// Annex-B stream split before each access unit delimiter (NAL type 9).
QVector<AccessUnit> splitAccessUnits(const QByteArray &stream)
{
    QVector<int> starts;
    QVector<AccessUnit> units;
    for (int i = 0; i + 3 < stream.size(); ++i) {
        // The low five bits of the byte after the start code are the NAL type. A zero just before
        // belongs to a four-byte start code, so the unit begins there: for 00 00 00 01 at offset
        // 100 the match is at 101 and 100 is stored.
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1 && (stream[i + 3] & 0x1f) == 9)
            starts << (i > 0 && stream[i - 1] == 0 ? i - 1 : i);
    }
    for (int n = 0; n < starts.size(); ++n) {
        // Each unit runs to the start of the next and the last one to the end of the stream. Bytes
        // before the first delimiter are dropped, and a stream without delimiters gives no units.
        const int end = n + 1 < starts.size() ? starts[n + 1] : stream.size();
        const QByteArray unit = stream.mid(starts[n], end - starts[n]);
        // One NAL of type 5 anywhere in the unit makes it a key unit, since the delimiter and
        // parameter sets come before the slice.
        bool key = false;
        for (int i = 0; i + 3 < unit.size(); ++i)
            if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1 && (unit[i + 3] & 0x1f) == 5)
                key = true;
        units.push_back({unit, key});
    }
    return units;
}

// A record as the WLPP reader makes it: header, body, zeroed padding.
MediaRecord *makeRecord(const QByteArray &data, bool key, qint64 timestamp, quint32 claimedLength)
{
    const int end = kMediaHeaderBytes + data.size();
    // Zeroed allocation clears both the header fields not set below and the padding after the
    // body.
    auto *buffer = static_cast<std::uint8_t *>(std::calloc(1, size_t(end + kMediaPadding)));
    buffer[3] = key ? 1 : 0;
    // The claimed length is stored apart from the true size, which createMediaRecord gets through
    // end. badInput makes the two disagree.
    std::memcpy(buffer + 4, &claimedLength, 4);
    std::memcpy(buffer + 16, &timestamp, 8);
    std::memcpy(buffer + kMediaHeaderBytes, data.constData(), size_t(data.size()));
    // The buffer is not freed here; from now on callers deal only with the record and release
    // that.
    return createMediaRecord(buffer, end, end);
}

// The honest form, with a claimed length equal to the body size.
MediaRecord *makeRecord(const AccessUnit &unit, qint64 timestamp)
{
    return makeRecord(unit.bytes, unit.key, timestamp, quint32(unit.bytes.size()));
}

// Frame spacing in microseconds at the clips' 25 frames per second: 1000000 / 25.
constexpr qint64 kFrameUs = 40000;

// Runs ffmpeg to its end and returns its standard output. ok becomes false when the program cannot
// be started, takes over two minutes, crashes or exits with an error, so one flag also covers a
// machine without ffmpeg.
QByteArray runTool(const QStringList &arguments, bool *ok)
{
    QProcess process;
    process.start(QStringLiteral("ffmpeg"), QStringList{"-v", "error", "-nostdin"} + arguments);
    *ok = process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return process.readAllStandardOutput();
}

// What a test has taken so far, one timestamp and one size for each picture, with the pixels of
// all pictures joined so that they compare directly with ffmpeg's raw output.
struct Collected {
    QVector<qint64> timestamps;
    QByteArray bytes; // pixels of each picture, rows without stride padding
    QVector<QSize> sizes;
};

void appendPixels(Collected &out, const Picture *picture)
{
    out.timestamps << qint64(picture->timestamp); // a copy: the packed field is not 8-byte aligned
    out.sizes << QSize(picture->width, picture->height);
    if (picture->format == kPictureYuv420pSeparate) {
        // Both chroma planes have half the width and half the rows. A 320x240 picture gives 76800
        // + 2 * 19200 = 115200 bytes, appended in the order Y, U, V as in ffmpeg's yuv420p output.
        const int widths[3] = {picture->width, picture->width / 2, picture->width / 2};
        const int rows[3] = {picture->height, picture->height / 2, picture->height / 2};
        for (int p = 0; p < 3; ++p)
            for (int y = 0; y < rows[p]; ++y)
                out.bytes.append(reinterpret_cast<const char *>(picture->planes[p].data) + y * picture->planes[p].stride,
                                 widths[p]);
    } else {
        // Packed formats are copied whole, so the comparison with raw video holds only if the
        // buffer has no padding between rows.
        out.bytes.append(reinterpret_cast<const char *>(picture->buffer), picture->capacity);
    }
}

// Feeds records one at a time through the registry and takes every picture,
// so the backlog never builds up. Bounds are on progress, not speed.
Collected feedAndCollect(H26xDecoder &decoder, TestRegistry &registry, const QVector<MediaRecord *> &records)
{
    Collected out;
    std::uint32_t tick = 0;
    // Each poll moves the tick on by a full second, far more than the 40 ms between frames, so
    // pacing does not hold a waiting picture back.
    auto drain = [&] {
        while (Picture *picture = decoder.takeDuePicture(tick += 1000)) {
            appendPixels(out, picture);
            freePicture(picture);
        }
    };
    for (MediaRecord *record : records) {
        registry.dispatch(1000, 0, 0, 0, record);
        // This drops the caller's reference. A decoder that queued the record holds its own.
        releaseMediaRecord(record);
        // Read after the dispatch, so that the record just accepted is counted. A record the
        // decoder turns away must not raise this number, or the wait below would last its full
        // minute.
        const std::uint64_t fed = decoder.recordsTaken();
        QElapsedTimer waited;
        waited.start();
        // Pictures are taken while waiting, because the decoder pauses once its picture queue is
        // full and the count would then stand still. A timeout is not reported here; it shows as
        // missing pictures or packets in the caller's checks.
        while (decoder.packetsDecoded() < fed && waited.elapsed() < 60000) {
            drain();
            QThread::msleep(1);
        }
        drain();
    }
    drain();
    return out;
}

// A started decoder bound to stream (1000, 0, 0, 0) of a test registry.
struct BoundDecoder {
    explicit BoundDecoder(int format) : decoder(format), binding(&decoder)
    {
        // The decoder is started only if the bind succeeded, so one flag tells the test that both
        // steps worked.
        bound = binding.bind(registry, 1000, 0, 0, 0) == 0 && decoder.start();
    }
    // Runs before the members are destroyed, so the registry and the decoder still exist while the
    // listener is removed.
    ~BoundDecoder() { binding.unbind(registry); }
    Collected feed(const QVector<MediaRecord *> &records) { return feedAndCollect(decoder, registry, records); }

    // The order of the members matters: binding holds a pointer to decoder, so decoder must be
    // built before it and destroyed after it.
    H26xDecoder decoder;
    TestRegistry registry;
    DecoderBinding binding;
    bool bound = false;
};

} // namespace

class TestH26xDecoder : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test pairs functions by name: the rows made in options_data are fed to options one by
    // one, and likewise for the other _data functions.
    void options_data();
    void options();
    void pictureLayout();
    void pacing_data();
    void pacing();
    void backlog_data();
    void backlog();
    void binding();
    void decodesLikeFfmpeg_data();
    void decodesLikeFfmpeg();
    void otherPixelFormatsGiveNothing();
    void nothingBeforeKeyFrame();
    void pacesQueuedPictures();
    void backlogWithoutConsumer();
    void sizeChangeRemakesScaler();
    void badInput();

private:
    QByteArray makeClip(const QString &name, const QStringList &extra);
    // The clips live in this directory, which is removed along with the test object.
    QTemporaryDir m_dir;
    QString m_clip;
    // The units of the shared clip, filled once by initTestCase and only read by the tests.
    QVector<AccessUnit> m_units;
};

// The first item of extra is the lavfi source and the rest are output options. Returns the encoded
// stream, or an empty array if ffmpeg failed.
QByteArray TestH26xDecoder::makeClip(const QString &name, const QStringList &extra)
{
    const QString path = m_dir.filePath(name);
    bool ok = false;
    // The tests depend on these options. 50 frames with a key interval of 25 put key frames at 0
    // and 25, zerolatency avoids B-frames so that decoding order is display order, and aud=1
    // writes the delimiters that splitAccessUnits looks for.
    runTool(QStringList{"-f", "lavfi", "-i", extra.value(0), "-frames:v", "50"} + extra.mid(1)
                + QStringList{"-c:v", "libx264", "-g", "25", "-tune", "zerolatency", "-x264-params", "aud=1",
                              "-bsf:v", "h264_mp4toannexb", "-f", "h264", "-y", path},
            &ok);
    if (!ok)
        return {};
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void TestH26xDecoder::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QByteArray clip =
        makeClip("clip.h264", {"testsrc=size=320x240:rate=25", "-pix_fmt", "yuv420p"});
    // A skip in initTestCase skips the whole class, so a machine without the encoder reports no
    // failures.
    if (clip.isEmpty())
        QSKIP("ffmpeg with libx264 is not available");
    m_clip = m_dir.filePath("clip.h264");
    m_units = splitAccessUnits(clip);
    QCOMPARE(m_units.size(), 50);
    // Later tests rely on these positions, above all nothingBeforeKeyFrame and
    // backlogWithoutConsumer.
    QVERIFY(m_units[0].key && m_units[25].key && !m_units[1].key);
}

void TestH26xDecoder::options_data()
{
    // Names and values match without regard to case, and whatever cannot be used falls back to 6,
    // the planar YUV format.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("code");
    QTest::newRow("rgb888") << QByteArray(R"({ "pix_fmt" : "RGB888" })") << 3;
    QTest::newRow("lower case value") << QByteArray(R"({ "pix_fmt" : "rgb888" })") << 3;
    QTest::newRow("upper case name") << QByteArray(R"({"PIX_FMT":"BgRa8888"})") << 47;
    QTest::newRow("argb") << QByteArray(R"({"pix_fmt":"ARGB8888"})") << 1;
    QTest::newRow("abgr") << QByteArray(R"({"pix_fmt":"ABGR8888"})") << 41;
    QTest::newRow("bgr") << QByteArray(R"({"pix_fmt":"BGR888"})") << 43;
    QTest::newRow("rgba") << QByteArray(R"({"pix_fmt":"RGBA8888"})") << 45;
    QTest::newRow("yuv") << QByteArray(R"({"pix_fmt":"YUV420P_SEPARATE"})") << 6;
    QTest::newRow("leading controls") << QByteArray("\t\r\n \x01{\"pix_fmt\":\"RGB888\"}") << 3;
    QTest::newRow("first member counts") << QByteArray(R"({"pix_fmt":"RGB888","PIX_FMT":"BGR888"})") << 3;
    // The first member with a matching name decides even when its value is no text: the valid
    // second one is not tried and the default applies.
    QTest::newRow("first member not text") << QByteArray(R"({"pix_fmt":3,"pix_fmt":"RGB888"})") << 6;
    QTest::newRow("empty object") << QByteArray("{}") << 6;
    QTest::newRow("unparsable") << QByteArray("{\"pix_fmt\":") << 6;
    QTest::newRow("unknown value") << QByteArray(R"({"pix_fmt":"NV12"})") << 6;
    QTest::newRow("null value") << QByteArray(R"({"pix_fmt":null})") << 6;
    QTest::newRow("array") << QByteArray(R"(["pix_fmt","RGB888"])") << 6;
    QTest::newRow("empty text") << QByteArray("") << 6;
}

void TestH26xDecoder::options()
{
    QFETCH(QByteArray, text);
    QFETCH(int, code);
    QCOMPARE(pictureFormatFromOptions(text.constData()), code);
    // Null must give the same default as empty text, and it is repeated for every row.
    QCOMPARE(pictureFormatFromOptions(nullptr), 6);
}

void TestH26xDecoder::pictureLayout()
{
    // The timestamp takes bytes 4 to 11 and the width follows at 12, so the structure is packed.
    // Code that reads the picture by offset would break if a member moved.
    QCOMPARE(offsetof(Picture, timestamp), size_t(4));
    QCOMPARE(offsetof(Picture, width), size_t(12));
    QCOMPARE(offsetof(Picture, planes), size_t(20));
    QCOMPARE(offsetof(Picture, buffer), size_t(56));
    QCOMPARE(offsetof(Picture, end), size_t(72));
}

void TestH26xDecoder::pacing_data()
{
    QTest::addColumn<QVector<qint64>>("timestamps");
    // media is the number of undecoded records added to the waiting pictures to form the backlog,
    // and given lists the polls, counted from 1, at which a picture leaves.
    QTest::addColumn<int>("media");
    QTest::addColumn<quint32>("firstTick");
    QTest::addColumn<int>("polls");
    QTest::addColumn<QString>("given");
    const QVector<qint64> two{1000000, 1040000};
    QVector<qint64> ten;
    for (int i = 0; i < 10; ++i)
        ten << 1000000 + i * kFrameUs;
    // Polls fall at 0, 15, 30 and 45 ms. The second picture is due at 40, so it leaves at the
    // fourth.
    QTest::newRow("two pictures 40 ms apart") << two << 0 << 5000u << 6 << "1,4";
    // The tick passes zero at the third poll: 0xfffffff0 + 30 is 0x0000000e. The elapsed time must
    // still come out as 30, which unsigned subtraction gives.
    QTest::newRow("across the tick wrap") << two << 0 << 0xfffffff0u << 6 << "1,4";
    // Once the first picture has left, nine remain, and the 40 ms step is then passed within 30 ms
    // of tick, so a picture leaves at every second poll.
    QTest::newRow("backlog 9 runs faster") << ten << 0 << 5000u << 8 << "1,3,5,7";
    // A jump this large is not waited out: the second picture leaves at the next poll, only 15 ms
    // later.
    QTest::newRow("a second ahead resyncs") << QVector<qint64>{1000000, 2000000} << 0 << 5000u << 3 << "1,2";
    QTest::newRow("stream behind the clock resyncs") << QVector<qint64>{1000000, 900000} << 0 << 5000u << 3
                                                     << "1,2";
    // The first picture leaves at once, so what counts is the backlog after it: 1 + 13 = 14 still
    // runs faster, while 1 + 14 = 15 in the next row resyncs.
    QTest::newRow("backlog 14 runs faster") << two << 13 << 5000u << 4 << "1,3";
    QTest::newRow("backlog 15 resyncs") << two << 14 << 5000u << 3 << "1,2";
}

// Polls every 15 ms of the tick; the picture queue shrinks as pictures leave.
void TestH26xDecoder::pacing()
{
    QFETCH(QVector<qint64>, timestamps);
    QFETCH(int, media);
    QFETCH(quint32, firstTick);
    QFETCH(int, polls);
    QFETCH(QString, given);
    PacingState state;
    QStringList out;
    quint32 tick = firstTick;
    for (int poll = 1; poll <= polls && !timestamps.isEmpty(); ++poll, tick += 15) {
        // The state carries the clock from one poll to the next, and the backlog is worked out
        // anew each time because a picture may have left.
        if (pacingStep(state, timestamps.first(), timestamps.size() + media, tick)) {
            out << QString::number(poll);
            timestamps.removeFirst();
        }
    }
    QCOMPARE(out.join(','), given);
}

void TestH26xDecoder::backlog_data()
{
    QTest::addColumn<int>("pictures");
    QTest::addColumn<QString>("keys"); // one character per queued record: K key frame, . other
    QTest::addColumn<int>("picturesLeft");
    QTest::addColumn<QString>("recordsLeft"); // indices of the records kept
    QTest::addColumn<bool>("waiting");
    // The key frames are at 0, 25 and 50 of 56 records; with four pictures the total is 60.
    const QString key3 = "K" + QString(24, '.') + "K" + QString(24, '.') + "K" + QString(5, '.');
    // The limits apply to pictures and records together: 4 + 25 = 29 changes nothing, while 4 + 26
    // = 30 in the next row costs one picture.
    QTest::newRow("29 untouched") << 4 << QString(25, '.') << 4 << "0-24" << false;
    QTest::newRow("30 drops a picture") << 4 << QString(26, '.') << 3 << "0-25" << false;
    // The last picture stays even at the limit, so there is still something to show.
    QTest::newRow("30 keeps the last picture") << 1 << QString(29, '.') << 1 << "0-28" << false;
    QTest::newRow("60 keeps key frames") << 4 << key3 << 3 << "0,25,50" << true;
    // Key frames alone can exceed the bound, so just the newest ten are kept, here 50 to 59.
    QTest::newRow("60 keeps the newest 10") << 0 << QString(60, 'K') << 0 << "50-59" << true;
    // With no key frame among them every record goes, and the decoder has to wait for the next
    // one.
    QTest::newRow("60 without key frames") << 2 << QString(58, '.') << 1 << "" << true;
}

void TestH26xDecoder::backlog()
{
    QFETCH(int, pictures);
    QFETCH(QString, keys);
    QFETCH(int, picturesLeft);
    QFETCH(QString, recordsLeft);
    QFETCH(bool, waiting);
    std::deque<MediaRecord *> media;
    // Each record's timestamp is its index, which identifies the survivors afterwards.
    for (int i = 0; i < keys.size(); ++i)
        media.push_back(makeRecord(QByteArray(8, 'x'), keys[i] == 'K', i, 8));
    std::deque<Picture *> queued;
    for (int i = 0; i < pictures; ++i) {
        auto *picture = static_cast<Picture *>(std::calloc(1, sizeof(Picture)));
        picture->timestamp = i;
        queued.push_back(picture);
    }
    bool wait = false;
    controlBacklog(media, queued, wait);
    QCOMPARE(int(queued.size()), picturesLeft);
    // The newest picture must survive, so pictures are dropped from the old end of the queue.
    if (picturesLeft)
        QCOMPARE(qint64(queued.back()->timestamp), qint64(pictures - 1));
    QStringList kept;
    for (MediaRecord *record : media) {
        qint64 ts;
        std::memcpy(&ts, record->mediaHeader + 16, 8);
        kept << QString::number(ts);
    }
    QString expected;
    // A dash marks a range that is written out in full, so 0-24 becomes 25 numbers. Other text is
    // already a list, or empty.
    if (recordsLeft.contains('-')) {
        const QStringList range = recordsLeft.split('-');
        QStringList all;
        for (int i = range[0].toInt(); i <= range[1].toInt(); ++i)
            all << QString::number(i);
        expected = all.join(',');
    } else {
        expected = recordsLeft;
    }
    QCOMPARE(kept.join(','), expected);
    QCOMPARE(wait, waiting);
    // Only what is still queued is released here; records and pictures that controlBacklog dropped
    // are no longer this test's to free.
    for (MediaRecord *record : media)
        releaseMediaRecord(record);
    for (Picture *picture : queued)
        freePicture(picture);
}

void TestH26xDecoder::binding()
{
    TestRegistry registry;
    // Neither decoder is started, so no thread takes records and the queue counts below are exact.
    H26xDecoder first(6), second(6);
    DecoderBinding a(&first), b(&second);
    QCOMPARE(a.bind(registry, 1000, 0, 0, 0), 0);
    // The listener name joins the four stream numbers without separators: 1000, 0, 0, 0 gives
    // 1000000 and 7, 1, 2, 3 gives 7123.
    QCOMPARE(QString(a.listenerName()), QString("_q_link_1000000"));
    QVERIFY(a.isBound());
    QCOMPARE(b.bind(registry, 1000, 0, 0, 0), 1);
    QVERIFY(!b.isBound());
    b.unbind(registry); // must not take the first decoder's listener
    QCOMPARE(registry.names(), QStringList{"_q_link_1000000"});

    // Only the bound stream's records are taken.
    MediaRecord *record = makeRecord(QByteArray(8, 0), true, 1, 8);
    // Each of these three differs from the bound stream in a single number, so every one of those
    // numbers has to take part in the match.
    registry.dispatch(1000, 0, 0, 1, record);
    registry.dispatch(1001, 0, 0, 0, record);
    registry.dispatch(1000, 2, 0, 0, record);
    QCOMPARE(first.queuedMedia(), 0);
    registry.dispatch(1000, 0, 0, 0, record);
    QCOMPARE(first.queuedMedia(), 1);
    // One reference belongs to this test and one to the decoder's queue, so the bytes are shared
    // and not copied.
    QCOMPARE(record->references->load(), 2);

    // Re-binding replaces the old listener.
    QCOMPARE(a.bind(registry, 7, 1, 2, 3), 0);
    QCOMPARE(registry.names(), QStringList{"_q_link_7123"});
    // The first stream is no longer bound, so the queue stays at the one record it had.
    registry.dispatch(1000, 0, 0, 0, record);
    QCOMPARE(first.queuedMedia(), 1);
    a.unbind(registry);
    QVERIFY(registry.names().isEmpty());
    QVERIFY(!a.isBound());
    releaseMediaRecord(record);
}

void TestH26xDecoder::decodesLikeFfmpeg_data()
{
    // option goes into the decoder's JSON text, and reference holds the ffmpeg arguments that
    // should yield the same bytes.
    QTest::addColumn<QString>("option");
    QTest::addColumn<QStringList>("reference");
    QTest::newRow("YUV420P_SEPARATE") << "YUV420P_SEPARATE" << QStringList{"-pix_fmt", "yuv420p"};
    // The scaler flags are named because the chosen filter affects the converted pixels, and the
    // comparison is exact.
    QTest::newRow("RGB888") << "RGB888" << QStringList{"-sws_flags", "bilinear", "-pix_fmt", "rgb24"};
}

void TestH26xDecoder::decodesLikeFfmpeg()
{
    QFETCH(QString, option);
    QFETCH(QStringList, reference);
    bool ok = false;
    // ffmpeg decodes the same clip and writes raw pictures to standard output, joined in the
    // layout that appendPixels builds.
    const QByteArray expected =
        runTool(QStringList{"-i", m_clip, "-f", "rawvideo"} + reference + QStringList{"-"}, &ok);
    QVERIFY(ok);
    const QByteArray options = QStringLiteral("{\"pix_fmt\":\"%1\"}").arg(option).toUtf8();
    BoundDecoder bound(pictureFormatFromOptions(options.constData()));
    QVERIFY(bound.bound);
    H26xDecoder &decoder = bound.decoder;
    QVector<MediaRecord *> records;
    for (int i = 0; i < m_units.size(); ++i)
        records << makeRecord(m_units[i], (i + 1) * kFrameUs);
    const Collected out = bound.feed(records);
    QCOMPARE(out.timestamps.size(), 50);
    QCOMPARE(out.timestamps.first(), kFrameUs);
    QCOMPARE(out.timestamps.last(), 50 * kFrameUs);
    QCOMPARE(out.sizes.first(), QSize(320, 240));
    QCOMPARE(out.bytes.size(), expected.size());
    // Every byte must agree: 50 * 115200 = 5760000 of them for YUV and 50 * 230400 = 11520000 for
    // RGB.
    QVERIFY(out.bytes == expected);
    // Planar output is the decoder's own layout and needs no scaler; RGB makes one and keeps it
    // for all 50 pictures.
    QCOMPARE(decoder.scalersMade(), option == "RGB888" ? 1 : 0);
}

void TestH26xDecoder::otherPixelFormatsGiveNothing()
{
    // No pixel format is requested here, so the encoder is not held to the 4:2:0 layout that the
    // other clips use.
    const QByteArray clip = makeClip("clip444.h264", {"testsrc=size=320x240:rate=25"});
    QVERIFY(!clip.isEmpty());
    const QVector<AccessUnit> units = splitAccessUnits(clip);
    QCOMPARE(units.size(), 50);
    for (int format : {6, 3}) {
        BoundDecoder bound(format);
        QVERIFY(bound.bound);
        H26xDecoder &decoder = bound.decoder;
        QVector<MediaRecord *> records;
        for (int i = 0; i < units.size(); ++i)
            records << makeRecord(units[i], (i + 1) * kFrameUs);
        const Collected out = bound.feed(records);
        // The packets must still be decoded and counted, which shows that the pictures were
        // dropped after decoding and that the stream was not refused.
        QCOMPARE(decoder.packetsDecoded(), quint64(50));
        QCOMPARE(out.timestamps.size(), 0);
    }
}

void TestH26xDecoder::nothingBeforeKeyFrame()
{
    BoundDecoder bound(6);
    QVERIFY(bound.bound);
    H26xDecoder &decoder = bound.decoder;
    QVector<MediaRecord *> records;
    // Leaving out unit 0 removes the first key frame, so units 1 to 24 have nothing to refer to.
    // Decoding starts at unit 25, stamped 26 * 40000, and the 25 units from there on are decoded.
    for (int i = 1; i < m_units.size(); ++i)
        records << makeRecord(m_units[i], (i + 1) * kFrameUs);
    const Collected out = bound.feed(records);
    QCOMPARE(decoder.packetsDecoded(), quint64(25));
    QCOMPARE(out.timestamps.size(), 25);
    QCOMPARE(out.timestamps.first(), 26 * kFrameUs);
}

// The decoder's own queue through the pacing step: two decoded pictures
// 40000 µs apart, polled every 15 ms of the tick, leave at polls 1 and 4.
void TestH26xDecoder::pacesQueuedPictures()
{
    BoundDecoder bound(6);
    QVERIFY(bound.bound);
    H26xDecoder &decoder = bound.decoder;
    // Dispatches directly instead of using feed, which would take the pictures out before their
    // pacing could be seen.
    for (int i = 0; i < 2; ++i) {
        MediaRecord *record = makeRecord(m_units[i], 5000000 + i * kFrameUs);
        bound.registry.dispatch(1000, 0, 0, 0, record);
        releaseMediaRecord(record);
    }
    // Both pictures have to be waiting before the first poll, or the timing of the thread would
    // decide the result.
    QTRY_VERIFY_WITH_TIMEOUT(decoder.queuedPictures() == 2 && decoder.queuedMedia() == 0, 60000);
    QStringList given;
    // The start value does not matter, since only differences between ticks count.
    std::uint32_t tick = 123456;
    for (int poll = 1; poll <= 6; ++poll, tick += 15) {
        if (Picture *picture = decoder.takeDuePicture(tick)) {
            given << QStringLiteral("%1@%2").arg(poll).arg(qint64(picture->timestamp));
            freePicture(picture);
        }
    }
    QCOMPARE(given.join(','), QStringLiteral("1@5000000,4@5040000"));
    // The queue is empty by now, so the call must return null.
    QVERIFY(!decoder.takeDuePicture(tick));
}

// 70 records arriving in one burst (queued before the thread runs, so the
// result does not depend on how fast this machine decodes) with nobody taking
// pictures: the reset keeps the key frames, at most 10 records stay queued.
void TestH26xDecoder::backlogWithoutConsumer()
{
    // BoundDecoder is not used here because it starts the thread at once, while the burst has to
    // be queued first.
    H26xDecoder decoder(3);
    TestRegistry registry;
    DecoderBinding binding(&decoder);
    QCOMPARE(binding.bind(registry, 1000, 0, 0, 0), 0);
    for (int i = 0; i < 70; ++i) {
        // The units repeat after 50, which puts key frames at records 0, 25 and 50.
        MediaRecord *record = makeRecord(m_units[i % 50], (i + 1) * kFrameUs);
        registry.dispatch(1000, 0, 0, 0, record);
        releaseMediaRecord(record);
    }
    // Queueing alone does not trim: all 70 records are still there until the thread runs.
    QCOMPARE(decoder.queuedMedia(), 70);
    // The thread fills the four picture places and then finds 66 records behind them, 70 in all
    // and over the limit. Trimming drops a picture as well, which makes room to decode on, so more
    // than four packets show that it resumed.
    QVERIFY(decoder.start());
    // The thread trims when it finds nothing to take (4 pictures wait); it
    // then resumes at a kept key frame.
    QTRY_VERIFY_WITH_TIMEOUT(decoder.queuedPictures() == H26xDecoder::kMaxPictures && decoder.queuedMedia() <= 10
                                 && decoder.packetsDecoded() > 4,
                             60000);
    // The counts are read again once the thread has stopped and can no longer change them.
    decoder.stop();
    QVERIFY(decoder.queuedMedia() <= 10);
    QCOMPARE(decoder.queuedPictures(), H26xDecoder::kMaxPictures);
    binding.unbind(registry);
}

void TestH26xDecoder::sizeChangeRemakesScaler()
{
    const QByteArray small = makeClip("small.h264", {"testsrc=size=160x120:rate=25", "-pix_fmt", "yuv420p"});
    QVERIFY(!small.isEmpty());
    const QVector<AccessUnit> smallUnits = splitAccessUnits(small);
    BoundDecoder bound(3);
    QVERIFY(bound.bound);
    H26xDecoder &decoder = bound.decoder;
    QVector<MediaRecord *> records;
    // The timestamps run on across the changes of size, so that only the size differs between the
    // three parts.
    qint64 ts = kFrameUs;
    for (int i = 0; i < 5; ++i, ts += kFrameUs)
        records << makeRecord(m_units[i], ts);
    // Each part begins with its clip's first unit, a key frame, so the decoder can switch to the
    // new size there.
    for (int i = 0; i < 5; ++i, ts += kFrameUs)
        records << makeRecord(smallUnits[i], ts);
    for (int i = 0; i < 5; ++i, ts += kFrameUs)
        records << makeRecord(m_units[i], ts);
    const Collected out = bound.feed(records);
    QCOMPARE(out.sizes.size(), 15);
    QCOMPARE(out.sizes[4], QSize(320, 240));
    QCOMPARE(out.sizes[5], QSize(160, 120));
    QCOMPARE(out.sizes[10], QSize(320, 240));
    // Going back to 320x240 makes a third scaler, so only the current one is kept and not one for
    // each size.
    QCOMPARE(decoder.scalersMade(), 3);
}

// Lying lengths are clamped to the body; garbage gives no picture and the
// stream decodes afterwards.
void TestH26xDecoder::badInput()
{
    BoundDecoder bound(6);
    QVERIFY(bound.bound);
    H26xDecoder &decoder = bound.decoder;
    // The fixed seed makes every run feed the same garbage.
    QRandomGenerator random(87);
    QVector<MediaRecord *> records;
    for (int i = 0; i < 20; ++i) {
        QByteArray garbage(int(random.bounded(1, 4000)), Qt::Uninitialized);
        for (char &c : garbage)
            c = char(random.bounded(256));
        // Garbage is marked as a key frame so that it reaches the decoder instead of being
        // discarded while waiting for one. Its claimed length is random too, and may be far above
        // or below the true size.
        records << makeRecord(garbage, true, i + 1, quint32(random.generate()));
    }
    // An empty body with a huge claim must be clamped to zero bytes.
    records << makeRecord(QByteArray(), true, 21, 0x7fffffff);
    // Claims more than the body holds: clamped.
    records << makeRecord(m_units[0].bytes, true, 100 * kFrameUs, 0xffffffffu);
    // Each of these claims 1000 bytes more than it has. They still decode exactly, because the
    // clamp cuts the length back to the body.
    for (int i = 1; i < 25; ++i)
        records << makeRecord(m_units[i].bytes, false, (100 + i) * kFrameUs, quint32(m_units[i].bytes.size() + 1000));
    const Collected out = bound.feed(records);
    // The unusable records count as well: 20 of garbage, one empty and 25 real ones make 46. That
    // also lets feedAndCollect move on past them without waiting for its timeout.
    QCOMPARE(decoder.packetsDecoded(), quint64(records.size()));
    QCOMPARE(out.timestamps.size(), 25);
    // The first picture carries the stamp of the first real unit, so none came from the garbage
    // before it.
    QCOMPARE(out.timestamps.first(), 100 * kFrameUs);
}

// Runs with a core application only, so the test needs no display.
QTEST_GUILESS_MAIN(TestH26xDecoder)
#include "tst_h26xdecoder.moc"
