#pragma once

// A top-level window with an OpenGL context, for a thread that draws video:
// the stand-in for a Win32 window of its own class with a WGL context. X11
// and GLX underneath, one display connection per window, so each window
// lives on the thread that created it: create, events, drawing and the
// destructor all run there. GL entry points come through libepoxy on the
// window's own context (make it current first).
//
// The visual is RGBA with 8 bits per colour, 24 depth bits, single-buffered:
// drawing goes to the front buffer and shows after flush().

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace GlWindow {

// Window events with the Win32 message numbers their callers know.
enum EventCode : int {
    kEventCreate = 1,  // once, first
    kEventDestroy = 2, // after destroy(), a window-manager close, or the window's end
    kEventSize = 5,    // the client size changed (clientSize() holds the new one)
    kEventPaint = 15,  // part of the window needs drawing again
    kEventEscape = 27, // the Escape key
};

struct Event {
    int code = 0;
};

struct Size {
    int width = 0;
    int height = 0;
};

class VideoWindow
{
public:
    // Opens a window of clientWidth x clientHeight (at least 1 each) titled
    // title, not yet shown, with its context; null with *error the reason
    // (no display, no such visual, no context).
    static std::unique_ptr<VideoWindow> create(int clientWidth, int clientHeight, const std::string &title,
                                               std::string *error);
    // Releases context, window and display connection (on the creating thread).
    ~VideoWindow();
    VideoWindow(const VideoWindow &) = delete;
    VideoWindow &operator=(const VideoWindow &) = delete;

    bool makeCurrent();
    // Takes the next pending event; false when none waits.
    bool nextEvent(Event *event);

    Size clientSize() const { return m_client; }
    // The window's size with its frame (what a window manager adds).
    Size outerSize() const;
    Size screenSize() const;
    // Top-left corner of the outer window on the screen.
    void move(int x, int y);
    void show();
    // glFlush: what was drawn reaches the screen.
    void flush();
    // Ends the window: hidden at once, kEventDestroy follows; the context
    // stays usable until the destructor.
    void destroy();
    bool isDestroyed() const { return m_destroyed; }
    std::string title() const { return m_title; }

    // Test hooks. readFrontBuffer: RGBA bytes of a rectangle of the front
    // buffer (origin bottom left), on the window's thread with its context
    // current. sendEscape (any thread): the Escape event as a key press
    // would give it. The knobs TV_GLWINDOW_PROBE and TV_GLWINDOW_ESCAPE reach
    // both through files (README.md).
    bool readFrontBuffer(int x, int y, int width, int height, std::vector<std::uint8_t> *rgba);
    void sendEscape();

private:
    struct Native;
    VideoWindow();
    void queue(int code);
    void probeAfterFlush();

    std::unique_ptr<Native> m_native;
    Size m_client;
    std::string m_title;
    std::vector<int> m_pending;
    bool m_destroyed = false; // destroy() or the window's end
    bool m_gone = false;      // the X window no longer exists
    std::atomic<bool> m_escapeRequested{false};
    std::string m_probePath;
    std::string m_escapePath;
};

} // namespace GlWindow
