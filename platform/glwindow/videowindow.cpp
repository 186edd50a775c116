/*
 * Opens an X11 window with a GLX context and turns X events into a queue of integer codes that the
 * caller takes one at a time. create() builds the connection, visual, colormap, window and context
 * in that order; nextEvent() reads the connection only while the queue is empty. Two flags track
 * the end: m_destroyed stops event reading, moving and showing, while m_gone means the X window
 * itself no longer exists and must not be used. Drawing needs makeCurrent() first, and flush()
 * then pushes it out and, with a probe path set, samples the centre pixel.
 */
#include "videowindow.h"

#include <epoxy/gl.h>
#include <epoxy/glx.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace GlWindow {

namespace {

std::once_flag g_threadsInitialised;

// An unset variable and an empty one both give "", which the callers take as switched off.
std::string knob(const char *name)
{
    const char *value = std::getenv(name);
    return value ? value : "";
}

// Writes text to path through a temporary file, so readers never see half a line.
void writeAtomically(const std::string &path, const std::string &text)
{
    // The temporary file sits in the same folder as the target, so the rename stays on one file
    // system and replaces the old file in one step.
    const std::string temporary = path + ".part";
    if (std::FILE *file = std::fopen(temporary.c_str(), "wb")) {
        const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
        // fclose() writes out what is still buffered, so its result counts as well; after a
        // failure the old file at path stays as it was.
        if (std::fclose(file) == 0 && written)
            std::rename(temporary.c_str(), path.c_str());
        else
            std::remove(temporary.c_str());
    }
}

// A connection made just after another client of this process closed its
// own is at times refused (EAGAIN, connection reset) while the server is
// still tearing the old one down: tries again for about 5 s.
Display *openDisplay()
{
    // Without DISPLAY no attempt can succeed, so this skips the 250 x 20 ms of waiting below.
    if (!std::getenv("DISPLAY"))
        return nullptr;
    for (int attempt = 0; attempt < 250; ++attempt) {
        if (Display *display = XOpenDisplay(nullptr))
            return display;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return nullptr;
}

} // namespace

// Null or zero marks what has not been created yet. The destructor relies on this to undo a
// create() that stopped halfway.
struct VideoWindow::Native {
    Display *display = nullptr;
    Window window = 0;
    Colormap colormap = 0;
    GLXContext context = nullptr;
    Atom deleteWindow = 0;
    int screen = 0;
};

VideoWindow::VideoWindow() : m_native(new Native) {}

std::unique_ptr<VideoWindow> VideoWindow::create(int clientWidth, int clientHeight, const std::string &title,
                                                 std::string *error)
{
    // XInitThreads() has to come before the other Xlib calls of the process, and windows may be
    // created on several threads, hence the once flag.
    std::call_once(g_threadsInitialised, [] { XInitThreads(); });
    std::unique_ptr<VideoWindow> self(new VideoWindow);
    Native &n = *self->m_native;
    // Returning null lets self go out of scope, so its destructor releases whatever was made up to
    // that point.
    auto fail = [&](const char *why) {
        if (error)
            *error = why;
        return nullptr;
    };
    n.display = openDisplay();
    if (!n.display)
        return fail("cannot open the X display (DISPLAY unset or no server)");
    n.screen = DefaultScreen(n.display);

    // RGBA, 8 bits a colour (alpha where the server has it), 24 depth bits, single-buffered.
    int withAlpha[] = {GLX_RGBA, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, GLX_ALPHA_SIZE, 8,
                       GLX_DEPTH_SIZE, 24, None};
    int withoutAlpha[] = {GLX_RGBA, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, GLX_DEPTH_SIZE, 24, None};
    // Neither list has GLX_DOUBLEBUFFER, which restricts the choice to single-buffered visuals.
    // Alpha is asked for first because the second list also accepts a server without it.
    XVisualInfo *visual = glXChooseVisual(n.display, n.screen, withAlpha);
    if (!visual)
        visual = glXChooseVisual(n.display, n.screen, withoutAlpha);
    if (!visual)
        return fail("no single-buffered RGBA visual with 24 depth bits");

    const Window root = RootWindow(n.display, n.screen);
    // The chosen visual can differ from the root window's. Such a window needs a colormap of its
    // own visual and an explicit border pixel, or the server answers BadMatch.
    n.colormap = XCreateColormap(n.display, root, visual->visual, AllocNone);
    XSetWindowAttributes attributes{};
    attributes.colormap = n.colormap;
    attributes.border_pixel = 0;
    // StructureNotifyMask brings ConfigureNotify, MapNotify and DestroyNotify; the close request
    // is a client message and needs no mask.
    attributes.event_mask = ExposureMask | StructureNotifyMask | KeyPressMask;
    // X refuses a window with a zero side, so a request for 0 x -5 becomes 1 x 1.
    self->m_client = {clientWidth < 1 ? 1 : clientWidth, clientHeight < 1 ? 1 : clientHeight};
    n.window = XCreateWindow(n.display, root, 0, 0, unsigned(self->m_client.width), unsigned(self->m_client.height),
                             0, visual->depth, InputOutput, visual->visual, CWColormap | CWBorderPixel | CWEventMask,
                             &attributes);
    n.context = n.window ? glXCreateContext(n.display, visual, nullptr, True) : nullptr;
    // Both calls that need the visual are done, and freeing it before the checks covers the
    // failure returns too.
    XFree(visual);
    if (!n.window)
        return fail("the window cannot be created");
    if (!n.context)
        return fail("no OpenGL context for the window");

    self->m_title = title;
    XStoreName(n.display, n.window, title.c_str());
    // With this protocol registered, a window manager's close button sends a message that
    // nextEvent() compares with this atom, instead of cutting the connection.
    n.deleteWindow = XInternAtom(n.display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(n.display, n.window, &n.deleteWindow, 1);
    self->m_probePath = knob("TV_GLWINDOW_PROBE");
    self->m_escapePath = knob("TV_GLWINDOW_ESCAPE");
    self->queue(kEventCreate);
    return self;
}

// The context is detached from the thread before it is destroyed, and the connection closes last
// because the other releases go through it. A window already gone is not destroyed again, since
// that would raise BadWindow.
VideoWindow::~VideoWindow()
{
    Native &n = *m_native;
    if (!n.display)
        return;
    if (n.context) {
        glXMakeCurrent(n.display, None, nullptr);
        glXDestroyContext(n.display, n.context);
    }
    if (n.window && !m_gone)
        XDestroyWindow(n.display, n.window);
    if (n.colormap)
        XFreeColormap(n.display, n.colormap);
    XCloseDisplay(n.display);
}

bool VideoWindow::makeCurrent()
{
    Native &n = *m_native;
    return !m_gone && glXMakeCurrent(n.display, n.window, n.context);
}

void VideoWindow::queue(int code)
{
    m_pending.push_back(code);
}

bool VideoWindow::nextEvent(Event *event)
{
    Native &n = *m_native;
    // exchange() reads and clears the flag in one step; several requests between two calls give
    // one Escape.
    if (m_escapeRequested.exchange(false))
        queue(kEventEscape);
    // The code is queued only if the file could be removed, so one file gives one Escape and not
    // one per call.
    if (!m_escapePath.empty() && ::access(m_escapePath.c_str(), F_OK) == 0 && ::unlink(m_escapePath.c_str()) == 0)
        queue(kEventEscape);
    // XPending() keeps XNextEvent() from blocking. The loop ends once an event has queued a code,
    // so m_client does not run ahead of the size event being handed out.
    while (m_pending.empty() && !m_destroyed && XPending(n.display) > 0) {
        XEvent x;
        XNextEvent(n.display, &x);
        switch (x.type) {
        case Expose:
            // count tells how many Expose events still follow: of a run 2, 1, 0 only the last asks
            // for a repaint.
            if (x.xexpose.count == 0)
                queue(kEventPaint);
            break;
        case ConfigureNotify:
            // Moving the window also sends ConfigureNotify; comparing sizes filters those out.
            if (x.xconfigure.width != m_client.width || x.xconfigure.height != m_client.height) {
                m_client = {x.xconfigure.width, x.xconfigure.height};
                queue(kEventSize);
            }
            break;
        case MapNotify:
            // The first size a caller sees, as a shown Win32 window reports it.
            queue(kEventSize);
            break;
        case KeyPress: {
            char text[8] = {};
            KeySym key = 0;
            // Tests the translated character, one byte of value 27 (ASCII escape), and not the key
            // symbol.
            if (XLookupString(&x.xkey, text, sizeof text, &key, nullptr) == 1 && text[0] == 27)
                queue(kEventEscape);
            break;
        }
        case ClientMessage:
            // destroy() sets m_destroyed, which also ends this loop; later X events stay unread.
            if (Atom(x.xclient.data.l[0]) == n.deleteWindow)
                destroy();
            break;
        case DestroyNotify:
            // Destroyed by someone else: the context has no window left.
            m_gone = true;
            if (!m_destroyed) {
                m_destroyed = true;
                queue(kEventDestroy);
            }
            break;
        default:
            break;
        }
    }
    if (m_pending.empty())
        return false;
    event->code = m_pending.front();
    m_pending.erase(m_pending.begin());
    return true;
}

Size VideoWindow::outerSize() const
{
    const Native &n = *m_native;
    Window root = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    if (m_gone || !XGetGeometry(n.display, n.window, &root, &x, &y, &width, &height, &border, &depth))
        return m_client;
    // The border lies on both sides: a width of 640 with a border of 2 gives 644.
    return {int(width + 2 * border), int(height + 2 * border)};
}

Size VideoWindow::screenSize() const
{
    const Native &n = *m_native;
    return {DisplayWidth(n.display, n.screen), DisplayHeight(n.display, n.screen)};
}

void VideoWindow::move(int x, int y)
{
    Native &n = *m_native;
    if (m_destroyed)
        return;
    // Placed where asked, also under a window manager.
    XSizeHints hints{};
    hints.flags = USPosition | PPosition;
    hints.x = x;
    hints.y = y;
    XSetWMNormalHints(n.display, n.window, &hints);
    XMoveWindow(n.display, n.window, x, y);
    // Xlib buffers requests; without the flush the move could wait until a later call on this
    // connection.
    XFlush(n.display);
}

void VideoWindow::show()
{
    Native &n = *m_native;
    if (m_destroyed)
        return;
    // The MapNotify that follows is what makes nextEvent() report the first size.
    XMapWindow(n.display, n.window);
    XFlush(n.display);
}

void VideoWindow::flush()
{
    // Needs the window's context current. There is no back buffer to swap, so flushing is enough.
    glFlush();
    if (!m_probePath.empty())
        probeAfterFlush();
}

void VideoWindow::destroy()
{
    Native &n = *m_native;
    if (m_destroyed)
        return;
    // Hidden at once; the X window itself goes with the context in the
    // destructor, so the owner can still delete its GL objects.
    if (!m_gone) {
        XUnmapWindow(n.display, n.window);
        XFlush(n.display);
    }
    m_destroyed = true;
    queue(kEventDestroy);
}

bool VideoWindow::readFrontBuffer(int x, int y, int width, int height, std::vector<std::uint8_t> *rgba)
{
    if (m_gone || width < 1 || height < 1 || !rgba)
        return false;
    // Four bytes a pixel, so 2 x 3 pixels take 24 bytes; the casts come first so that the product
    // is not computed in int.
    rgba->assign(std::size_t(width) * std::size_t(height) * 4, 0);
    GLint previous = 0;
    // The caller's read buffer is remembered here and put back after the read.
    glGetIntegerv(GL_READ_BUFFER, &previous);
    glReadBuffer(GL_FRONT);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba->data());
    glReadBuffer(GLenum(previous));
    return glGetError() == GL_NO_ERROR;
}

void VideoWindow::sendEscape()
{
    // Touches only the atomic flag, because m_pending and the X connection belong to the window's
    // thread; the next nextEvent() picks it up.
    m_escapeRequested.store(true);
}

// TV_GLWINDOW_PROBE: "<client w> <client h> <r> <g> <b>" of the client area's centre.
void VideoWindow::probeAfterFlush()
{
    std::vector<std::uint8_t> pixel;
    if (!readFrontBuffer(m_client.width / 2, m_client.height / 2, 1, 1, &pixel))
        return;
    char line[96];
    std::snprintf(line, sizeof line, "%d %d %u %u %u\n", m_client.width, m_client.height, pixel[0], pixel[1],
                  pixel[2]);
    writeAtomically(m_probePath, line);
}

} // namespace GlWindow
