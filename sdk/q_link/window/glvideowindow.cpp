/*
 * Shows the pictures of one decoder in a window run by its own thread. run creates the window and
 * its GL context, puts a VideoRenderer into the decoder entry of m_key, then handles window events
 * and, between them, render ticks that take a due picture and draw it. Decoder entries are used
 * under decoderLock. A renderer released from its entry by other code comes back through
 * releaseRenderer into m_handedBack, where the window thread picks it up, because releasing its GL
 * objects needs this thread's context.
 */
#include "glvideowindow.h"

#include "context.h"
#include "h26xdecoder.h"
#include "qlinkpicture.h"
#include "videorenderer.h"
#include "videowindow.h"

#include "winapi.h"

#include <epoxy/gl.h>

#include <cstdio>

namespace qlink {

namespace {

// The decoder entry of key, null when none.
DecoderEntry *entryOf(Context &context, int key)
{
    // The caller holds decoderLock and must not use the pointer after letting it go.
    auto it = context.decoders.find(key);
    return it == context.decoders.end() ? nullptr : &it->second;
}

// The entry's renderer when this window made it.
VideoRenderer *ownRenderer(const DecoderEntry &entry, const void *home)
{
    // The release function serves as a type tag: object may be cast to VideoRenderer only when it
    // matches. The home check then rules out another window's renderer.
    if (entry.renderer.release != &GlVideoWindow::releaseRenderer || !entry.renderer.object)
        return nullptr;
    auto *renderer = static_cast<VideoRenderer *>(entry.renderer.object);
    return renderer->home() == home ? renderer : nullptr;
}

bool isShowable(const Picture &picture)
{
    // Chroma planes are half as wide as luma: a picture 640 pixels wide needs strides of at least
    // 640, 320 and 320.
    return picture.format == kPictureYuv420pSeparate && picture.width > 0 && picture.height > 0
        && picture.planes[0].data && picture.planes[1].data && picture.planes[2].data
        && picture.planes[0].stride >= picture.width && picture.planes[1].stride >= picture.width / 2
        && picture.planes[2].stride >= picture.width / 2;
}

} // namespace

GlVideoWindow::GlVideoWindow(int key, int clientWidth, int clientHeight, const std::string &title, ViewState *view)
    : m_key(key), m_requestedWidth(clientWidth), m_requestedHeight(clientHeight),
      m_title(title.substr(0, kTitleMax)), m_view(view), m_lastRender(Win::GetTickCount()),
      m_currentTick(m_lastRender)
{
}

GlVideoWindow::~GlVideoWindow()
{
    stop();
    // Nothing can hand a renderer back once the thread has ended.
    for (VideoRenderer *renderer : m_handedBack)
        delete renderer;
}

// A thread that ended by itself still counts as started until stop clears m_thread.
bool GlVideoWindow::start()
{
    if (!m_thread)
        m_thread = startNamedThread(&GlVideoWindow::threadMain, this, &m_runFlag, "l_gl_wnd");
    return m_thread != nullptr;
}

void GlVideoWindow::stop()
{
    stopNamedThread(m_thread);
    m_thread = nullptr;
}

int GlVideoWindow::threadMain(void *self, RunFlag *runFlag)
{
    static_cast<GlVideoWindow *>(self)->run(runFlag);
    return 0;
}

void GlVideoWindow::run(const RunFlag *runFlag)
{
    std::string error;
    std::unique_ptr<GlWindow::VideoWindow> window =
        GlWindow::VideoWindow::create(m_requestedWidth, m_requestedHeight, m_title, &error);
    if (!window) {
        std::fprintf(stderr, "l_gl_wnd: %s\n", error.c_str());
        // threadEnding runs on this path too, so that adopt stops queuing renderers that no thread
        // would pick up.
        m_runFlag.store(0);
        threadEnding();
        return;
    }
    m_window = window.get();
    const GlWindow::Size client = window->clientSize();
    m_clientWidth = client.width;
    m_clientHeight = client.height;
    window->makeCurrent();
    contextReady();

    const GlWindow::Size outer = window->outerSize();
    const GlWindow::Size screen = window->screenSize();
    // Centred on the screen: a screen width of 1920 and an outer width of 1280 give x = 320.
    window->move((screen.width - outer.width) / 2, (screen.height - outer.height) / 2);
    window->show();

    bool quit = false;
    while (runFlag->load() && !quit) {
        GlWindow::Event event;
        // Pending events are drained first; a picture is looked for only when none is left.
        if (window->nextEvent(&event)) {
            handleEvent(event.code, &quit);
            continue;
        }
        m_currentTick = Win::GetTickCount();
        if (m_currentTick - m_lastRender >= kRenderIntervalMs) {
            renderTick(m_currentTick);
            m_lastRender = m_currentTick;
        }
        Win::Sleep(1);
    }
    m_runFlag.store(0);
    // Has to precede the window's destruction, since it makes the context current to free GL
    // objects.
    threadEnding();
    // Window, context and display connection go on this thread.
    m_window = nullptr;
    window.reset();
}

void GlVideoWindow::handleEvent(int code, bool *quit)
{
    switch (code) {
    case GlWindow::kEventSize: {
        const GlWindow::Size client = m_window->clientSize();
        m_clientWidth = client.width;
        m_clientHeight = client.height;
        sizeChanged();
        break;
    }
    case GlWindow::kEventEscape:
        // The loop does not end here but on the destroy event, which sets quit.
        m_window->destroy();
        break;
    case GlWindow::kEventDestroy:
        *quit = true;
        break;
    default: // create and paint need nothing here
        break;
    }
}

// run calls this once, with the GL context already current for build. A decoder that appears later
// gets no renderer from this window.
void GlVideoWindow::contextReady()
{
    const std::shared_ptr<Context> context = currentContext();
    if (!context)
        return;
    std::lock_guard<std::mutex> guard(context->decoderLock);
    DecoderEntry *entry = entryOf(*context, m_key);
    // Another window's renderer stays; this window then draws nothing.
    if (!entry || entry->renderer.object)
        return;
    auto *renderer = new (std::nothrow) VideoRenderer(this);
    if (!renderer)
        return;
    renderer->build();
    entry->renderer = RendererSlot{renderer, &GlVideoWindow::releaseRenderer};
}

void GlVideoWindow::threadEnding()
{
    const bool withContext = m_window && m_window->makeCurrent();
    if (const std::shared_ptr<Context> context = currentContext()) {
        std::lock_guard<std::mutex> guard(context->decoderLock);
        DecoderEntry *entry = entryOf(*context, m_key);
        if (VideoRenderer *renderer = entry ? ownRenderer(*entry, this) : nullptr) {
            // Emptied under decoderLock, so that no later release through the entry can reach this
            // window by the renderer's home pointer.
            entry->renderer = RendererSlot();
            if (withContext)
                renderer->releaseGl();
            delete renderer;
        }
    }
    {
        std::lock_guard<std::mutex> guard(m_handBackLock);
        // Set before the last drain: a renderer adopted after this point is freed by adopt itself,
        // so none is left behind in the list.
        m_ended = true;
    }
    freeHandedBack(withContext);
}

void GlVideoWindow::releaseRenderer(void *object)
{
    auto *renderer = static_cast<VideoRenderer *>(object);
    if (!renderer)
        return;
    // The home window outlives every renderer in a decoder entry: its thread
    // takes its renderer out of the entry before it ends.
    auto *home = static_cast<GlVideoWindow *>(const_cast<void *>(renderer->home()));
    home->adopt(renderer);
}

// Queues the renderer for the window thread. After that thread's end, or when the list cannot
// grow, the calling thread deletes it, using releaseCpu in place of releaseGl.
void GlVideoWindow::adopt(VideoRenderer *renderer)
{
    std::lock_guard<std::mutex> guard(m_handBackLock);
    if (!m_ended) {
        try {
            m_handedBack.push_back(renderer);
            return;
        } catch (...) {
        }
    }
    renderer->releaseCpu();
    delete renderer;
}

void GlVideoWindow::freeHandedBack(bool withContext)
{
    std::vector<VideoRenderer *> renderers;
    {
        std::lock_guard<std::mutex> guard(m_handBackLock);
        // Swapped out so that the GL work runs without the lock and does not hold up adopt.
        renderers.swap(m_handedBack);
    }
    for (VideoRenderer *renderer : renderers) {
        if (withContext)
            renderer->releaseGl();
        delete renderer;
    }
}

void GlVideoWindow::renderTick(std::uint32_t now)
{
    if (!m_window->makeCurrent())
        return;
    freeHandedBack(true);
    const std::shared_ptr<Context> context = currentContext();
    if (!context)
        return;
    int width = 0, height = 0;
    bool drawn = false;
    {
        std::lock_guard<std::mutex> guard(context->decoderLock);
        DecoderEntry *entry = entryOf(*context, m_key);
        if (!entry || !entry->decoder)
            return;
        // The picture is now this function's to dispose of: each path below either hands it to
        // show or frees it.
        Picture *picture = entry->decoder->takeDuePicture(now);
        if (!picture)
            return;
        VideoRenderer *renderer = ownRenderer(*entry, this);
        if (renderer && isShowable(*picture)) {
            // Copied out first, because the picture is given away and the sizes are needed after
            // the lock is gone.
            width = picture->width;
            height = picture->height;
            renderer->show(picture);
            drawn = true;
        } else {
            // Without a renderer of its own the window still takes and drops due pictures, but
            // silently.
            if (renderer && !m_formatLogged) {
                m_formatLogged = true;
                std::fprintf(stderr, "l_gl_wnd: decoder %d gives pictures of format %d; only format 6 is shown\n",
                             m_key, int(picture->format));
            }
            freePicture(picture);
        }
    }
    if (!drawn)
        return;
    if (width != 0 && height != 0) {
        // A new picture size forces the viewport, for instance when a stream goes from 640x480 to
        // 1280x720.
        const bool forced = width != m_view->pictureWidth || height != m_view->pictureHeight;
        m_view->pictureWidth = width;
        m_view->pictureHeight = height;
        applyViewport(forced);
    }
    m_window->flush();
}

void GlVideoWindow::sizeChanged()
{
    if (m_window->makeCurrent())
        applyViewport(true);
}

void GlVideoWindow::applyViewport(bool forced)
{
    ViewportRect rect;
    // When updateViewport returns false, the GL state stays as it was.
    if (!updateViewport(*m_view, m_clientWidth, m_clientHeight, forced, &rect))
        return;
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(0, 0, 0, 1);
    glViewport(rect.x, rect.y, rect.width, rect.height);
}

} // namespace qlink
