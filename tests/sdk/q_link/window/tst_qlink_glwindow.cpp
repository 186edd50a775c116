// The video window's pieces: the letterbox as a pure function, and the
// window layer with the renderer under an Xvfb of the test's own (skipped
// with the reason when Xvfb is not installed).

#include "qlinktestsupport.h"
#include "testkit.h"

#include "qlinkpicture.h"
#include "videorenderer.h"
#include "videowindow.h"
#include "viewport.h"

#include <GL/gl.h>

#include <QElapsedTimer>

#include <cstdlib>
#include <cstring>

using qlink::Picture;
using qlink::VideoRenderer;

namespace {

// Adding 3 and then clearing the two low bits rounds up to a multiple of four: 30 becomes 33 and
// then 32, while 32 becomes 35 and then 32 again.
constexpr int kRoundUp4 = 3;

// A picture of format 6 with constant planes, laid out as the decoder gives it.
Picture *constantPicture(int width, int height, std::uint8_t y, std::uint8_t u, std::uint8_t v)
{
    // For a width of 30 the first stride is 32; the halved width 15 becomes 18 and then 16 for the
    // other two planes.
    const int strides[3] = {(width + kRoundUp4) & ~kRoundUp4, (width / 2 + kRoundUp4) & ~kRoundUp4,
                            (width / 2 + kRoundUp4) & ~kRoundUp4};
    // The integer division drops the odd row, so a height of 1081 leaves 540 rows in each of the
    // two smaller planes.
    const int rows[3] = {height, height / 2, height / 2};
    // The second and third planes have equal strides and rows, hence the factor 2. A 30x20 picture
    // takes 32 * 20 + 2 * 16 * 10 = 960 bytes, padding included.
    const std::size_t bytes = std::size_t(strides[0]) * rows[0] + 2 * std::size_t(strides[1]) * rows[1];
    // calloc leaves every field not set below at zero. Both the struct and its buffer come from
    // the C allocator, so they have to be released with free, not delete. The tests hand the
    // picture to VideoRenderer::show and do not touch it afterwards.
    auto *picture = static_cast<Picture *>(std::calloc(1, sizeof(Picture)));
    picture->buffer = static_cast<std::uint8_t *>(std::malloc(bytes));
    picture->format = qlink::kPictureYuv420pSeparate;
    picture->width = width;
    picture->height = height;
    picture->capacity = std::int32_t(bytes);
    const std::uint8_t values[3] = {y, u, v};
    // The planes lie back to back in one buffer. This pointer moves on by stride times rows, the
    // same product that went into the size above, so the two must change together.
    std::uint8_t *at = picture->buffer;
    for (int i = 0; i < 3; ++i) {
        picture->planes[i] = {at, strides[i]};
        // The fill covers the whole stride, not just the picture's width, so the padding columns
        // carry the plane's value too and no uninitialised bytes reach a texture.
        std::memset(at, values[i], std::size_t(strides[i]) * rows[i]);
        at += std::size_t(strides[i]) * rows[i];
    }
    return picture;
}

} // namespace

// The viewport tests are plain arithmetic and need no display. The window tests each look at
// m_skip first and build their own window, so they share only the X server and not any GL state.
class TstQlinkGlWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void viewport_data();
    void viewport();
    void viewportStoresTheClientSize();
    void windowEvents();
    void renderer_data();
    void renderer();
    void failedShaderShowsBlack();

private:
    // A window shown and sized, on this thread; null after a failed check.
    std::unique_ptr<GlWindow::VideoWindow> shownWindow(int width, int height);

    // A member, so that the one server lasts as long as the test object and serves every window
    // test.
    QlinkTest::XvfbServer m_xvfb;
    // Empty when the server is running; otherwise the reason that each window test gives to QSKIP.
    QString m_skip;
};

void TstQlinkGlWindow::initTestCase()
{
    QString why;
    bool missing = false;
    // The two out values tell an absent server, which only skips tests, from one that is present
    // and fails to start, which is an error.
    if (!m_xvfb.start(&why, &missing)) {
        if (!missing)
            QFAIL(qPrintable(why));
        // The reason is kept rather than passed to QSKIP here, because a skip in initTestCase
        // would also skip the viewport tests, which need no server.
        m_skip = why;
        return;
    }
    // Set before any window test runs, so that X connections to the default display reach the
    // test's own server.
    qputenv("DISPLAY", m_xvfb.display().toLatin1());
}

void TstQlinkGlWindow::viewport_data()
{
    QTest::addColumn<int>("pictureWidth");
    QTest::addColumn<int>("pictureHeight");
    QTest::addColumn<int>("clientWidth");
    QTest::addColumn<int>("clientHeight");
    QTest::addColumn<bool>("set");
    QTest::addColumn<QList<int>>("rect");
    // The full width fits: 960 * 720 / 1280 = 540 rows, and the 420 rows left over are halved into
    // y = 210.
    QTest::newRow("bars above and below") << 1280 << 720 << 960 << 960 << true << QList<int>{0, 210, 960, 540};
    // The full height fits: 500 * 1920 / 1080 = 888.9, cut to 888. The 112 columns left over are
    // halved into x = 56.
    QTest::newRow("bars left and right") << 1920 << 1080 << 1000 << 500 << true << QList<int>{56, 0, 888, 500};
    QTest::newRow("same aspect") << 1920 << 1080 << 960 << 540 << true << QList<int>{0, 0, 960, 540};
    // In the rows with set false the rectangle stays empty, since viewport() does not compare it
    // for them.
    QTest::newRow("no picture width") << 0 << 1080 << 960 << 540 << false << QList<int>{};
    QTest::newRow("no picture height") << 1920 << 0 << 960 << 540 << false << QList<int>{};
    QTest::newRow("no client area") << 1920 << 1080 << 0 << 0 << false << QList<int>{};
    // 60000 x 40000 overflows 32 bits.
    QTest::newRow("large sides") << 60000 << 40000 << 60000 << 60000 << true << QList<int>{0, 10000, 60000, 40000};
}

void TstQlinkGlWindow::viewport()
{
    QFETCH(int, pictureWidth);
    QFETCH(int, pictureHeight);
    QFETCH(int, clientWidth);
    QFETCH(int, clientHeight);
    QFETCH(bool, set);
    QFETCH(QList<int>, rect);
    qlink::ViewState state;
    state.pictureWidth = pictureWidth;
    state.pictureHeight = pictureHeight;
    // The value -1 marks the rectangle as unwritten, which lets the refused rows show that it was
    // left alone.
    qlink::ViewportRect got{-1, -1, -1, -1};
    // The update is forced. A new state already holds a client size of 0, so without force the row
    // with no client area could be refused for being unchanged instead of for being empty.
    QCOMPARE(qlink::updateViewport(state, clientWidth, clientHeight, true, &got), set);
    if (set) {
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        QCOMPARE((QList<int>{got.x, got.y, got.width, got.height}), rect);
        QCOMPARE(state.clientWidth, clientWidth);
        QCOMPARE(state.clientHeight, clientHeight);
    } else {
        QCOMPARE(got.x, -1);
        // A refused update must not store the client size either, even though the update was
        // forced.
        QCOMPARE(state.clientWidth, 0);
    }
}

void TstQlinkGlWindow::viewportStoresTheClientSize()
{
    qlink::ViewState state;
    state.pictureWidth = 1280;
    state.pictureHeight = 720;
    qlink::ViewportRect rect;
    // No force is needed here, because the size differs from the one in the new state. The call
    // stores 960x960, which is what the next two calls are measured against.
    QVERIFY(qlink::updateViewport(state, 960, 960, false, &rect));
    // The same client size again: only when forced.
    QVERIFY(!qlink::updateViewport(state, 960, 960, false, &rect));
    QVERIFY(qlink::updateViewport(state, 960, 960, true, &rect));
    QVERIFY(qlink::updateViewport(state, 1000, 500, false, &rect));
    // 500 * 1280 / 720 = 888.9, cut to 888, which shows that the rectangle was worked out anew for
    // the changed size.
    QCOMPARE(rect.width, 888);
}

// Leaves the window's context current on the calling thread, so callers can make GL calls at once.
// Failures come back as null and do not end the test, so each caller has to check the result
// itself.
std::unique_ptr<GlWindow::VideoWindow> TstQlinkGlWindow::shownWindow(int width, int height)
{
    std::string error;
    auto window = GlWindow::VideoWindow::create(width, height, "hello", &error);
    if (!window) {
        qWarning("%s", error.c_str());
        return nullptr;
    }
    window->show();
    // Mapped: the size event follows (bounded, real time: the server's pace).
    GlWindow::Event event;
    bool sized = false;
    QElapsedTimer waited;
    waited.start();
    // Events before the size event are taken and dropped. The loop sleeps only when the queue is
    // empty, and a size event that does not come within 30 seconds ends in a null window.
    while (!sized && waited.elapsed() < 30000) {
        if (window->nextEvent(&event))
            sized = event.code == GlWindow::kEventSize;
        else
            QTest::qWait(1);
    }
    if (!sized || !window->makeCurrent())
        return nullptr;
    return window;
}

void TstQlinkGlWindow::windowEvents()
{
    if (!m_skip.isEmpty())
        QSKIP(qPrintable(m_skip));
    std::string error;
    // The window is not shown here, so the create event is expected first and no size event has to
    // be waited for.
    auto window = GlWindow::VideoWindow::create(960, 540, "hello", &error);
    QVERIFY2(window, error.c_str());
    GlWindow::Event event;
    QVERIFY(window->nextEvent(&event));
    QCOMPARE(event.code, int(GlWindow::kEventCreate));
    QCOMPARE(window->clientSize().width, 960);
    QCOMPARE(window->clientSize().height, 540);
    QCOMPARE(window->screenSize().width, 1920);
    QCOMPARE(window->screenSize().height, 1080);
    QCOMPARE(window->outerSize().width, 960);
    QVERIFY(window->makeCurrent());
    // glGetString needs a current context and gives null without one, hence the makeCurrent check
    // just before.
    const QString version = QString::fromLatin1(reinterpret_cast<const char *>(glGetString(GL_VERSION)));
    // Either a compatibility profile or a 2.x context will do; a version string with neither mark
    // fails and is printed.
    QVERIFY2(version.contains(QStringLiteral("Compatibility")) || version.startsWith(QStringLiteral("2.")),
             qPrintable(version));
    window->sendEscape();
    QVERIFY(window->nextEvent(&event));
    QCOMPARE(event.code, int(GlWindow::kEventEscape));
    window->destroy();
    QVERIFY(window->nextEvent(&event));
    QCOMPARE(event.code, int(GlWindow::kEventDestroy));
    QVERIFY(!window->nextEvent(&event));
    // The context outlives the destroy event: the owner's GL objects can go.
    QVERIFY(window->makeCurrent());
}

void TstQlinkGlWindow::renderer_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QList<int>>("textures"); // Y, U, V: width and height each
    QTest::newRow("64x48") << 64 << 48 << QList<int>{64, 48, 32, 24, 32, 24};
    // 1081 / 2 is cut to 540, so the smaller textures have 540 rows and the odd last row has no
    // row of its own there.
    QTest::newRow("odd height 1081") << 1920 << 1081 << QList<int>{1920, 1081, 960, 540, 960, 540};
    // Textures are as wide as the strides, not the picture: 30 gives 32, and 15 gives 16.
    QTest::newRow("strides rounded up") << 30 << 20 << QList<int>{32, 20, 16, 10, 16, 10};
}

// Y 128, U 128, V 192 gives (202, 90, 129) through the shader's matrix.
void TstQlinkGlWindow::renderer()
{
    if (!m_skip.isEmpty())
        QSKIP(qPrintable(m_skip));
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QList<int>, textures);
    auto window = shownWindow(320, 240);
    QVERIFY(window);
    // Declared after the window it points to, so it is destroyed first.
    VideoRenderer renderer(window.get());
    renderer.build();
    QCOMPARE(renderer.programState(), int(VideoRenderer::kProgramBuilt));
    // The viewport covers the whole window whatever the picture's shape, so the centre pixel read
    // below always lies inside the picture.
    glViewport(0, 0, 320, 240);
    renderer.show(constantPicture(width, height, 128, 128, 192));
    window->flush();
    QCOMPARE(int(glGetError()), int(GL_NO_ERROR));
    std::vector<std::uint8_t> pixel;
    QVERIFY(window->readFrontBuffer(160, 120, 1, 1, &pixel));
    // The margin of 2 in each channel leaves room for rounding in the conversion and in the frame
    // buffer.
    QVERIFY2(std::abs(pixel[0] - 202) <= 2 && std::abs(pixel[1] - 90) <= 2 && std::abs(pixel[2] - 129) <= 2,
             qPrintable(QStringLiteral("%1 %2 %3").arg(pixel[0]).arg(pixel[1]).arg(pixel[2])));
    QList<int> sizes;
    for (int plane = 0; plane < 3; ++plane) {
        int w = 0, h = 0;
        QVERIFY(renderer.textureSize(plane, &w, &h));
        sizes << w << h;
    }
    QCOMPARE(sizes, textures);
    // Called while the context is still current, as deleting GL objects requires; the error check
    // after it covers the deletion as well.
    renderer.releaseGl();
    QCOMPARE(int(glGetError()), int(GL_NO_ERROR));
}

void TstQlinkGlWindow::failedShaderShowsBlack()
{
    if (!m_skip.isEmpty())
        QSKIP(qPrintable(m_skip));
    auto window = shownWindow(320, 240);
    QVERIFY(window);
    // White goes in first, so that the black pixel read at the end must come from show() and not
    // from an untouched buffer.
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    VideoRenderer renderer(window.get(), "this is no shader");
    renderer.build();
    QCOMPARE(renderer.programState(), int(VideoRenderer::kProgramFailed));
    // The same plane values as in renderer(), which would come out as (202, 90, 129) if the
    // picture were drawn.
    renderer.show(constantPicture(64, 48, 128, 128, 192));
    window->flush();
    std::vector<std::uint8_t> pixel;
    QVERIFY(window->readFrontBuffer(160, 120, 1, 1, &pixel));
    QCOMPARE((QList<int>{pixel[0], pixel[1], pixel[2], pixel[3]}), (QList<int>{0, 0, 0, 255}));
    renderer.releaseGl();
    QCOMPARE(int(glGetError()), int(GL_NO_ERROR));
}

TV_TEST_MAIN(TstQlinkGlWindow)
#include "tst_qlink_glwindow.moc"
