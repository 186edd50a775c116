#pragma once

// The video window of the link's Lua module: the thread "l_gl_wnd" opens a
// window with its OpenGL context, centred on the screen, and every 15 ms
// (Win::Clock) takes the next due picture of the decoder under its key and
// draws it letterboxed. The decoder list lock is held while the thread looks
// up the decoder, runs its pacing step and draws.
//
// The renderer lives in the decoder entry's renderer slot from the context's
// first moment (event 2024) to the thread's end (2025). A decoder closed
// meanwhile on another thread hands its renderer back to the window, whose
// thread deletes the GL objects with its own context current at its next
// tick or at its end; a renderer handed back after the thread ended only
// frees its picture.

#include "namedthread.h"
#include "viewport.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace GlWindow {
class VideoWindow;
}

namespace qlink {

class VideoRenderer;

class GlVideoWindow
{
public:
    static constexpr std::uint32_t kRenderIntervalMs = 15;
    static constexpr std::size_t kTitleMax = 128;

    // view: the Lua object's record of the last picture size and client
    // size; written by the window thread only.
    GlVideoWindow(int key, int clientWidth, int clientHeight, const std::string &title, ViewState *view);
    // Stops the thread.
    ~GlVideoWindow();
    GlVideoWindow(const GlVideoWindow &) = delete;
    GlVideoWindow &operator=(const GlVideoWindow &) = delete;

    bool start();
    // Clears the run flag and waits for the thread without a bound.
    void stop();
    bool isRunning() const { return m_runFlag.load() != 0; }

    // The decoder entry's release of a renderer (under the decoder list lock).
    static void releaseRenderer(void *renderer);

private:
    static int threadMain(void *self, RunFlag *runFlag);
    void run(const RunFlag *runFlag);
    void handleEvent(int code, bool *quit);
    void contextReady();          // 2024
    void threadEnding();          // 2025
    void renderTick(std::uint32_t now); // 2026
    void sizeChanged();           // 5
    void applyViewport(bool forced);
    void adopt(VideoRenderer *renderer);
    void freeHandedBack(bool withContext);

    const int m_key;
    const int m_requestedWidth;
    const int m_requestedHeight;
    const std::string m_title;
    ViewState *const m_view;

    std::uint32_t m_lastRender;
    std::uint32_t m_currentTick;
    int m_clientWidth = 0;
    int m_clientHeight = 0;
    bool m_formatLogged = false;

    GlWindow::VideoWindow *m_window = nullptr; // the thread's, while it runs
    RunFlag m_runFlag{0};
    NamedThread *m_thread = nullptr;

    std::mutex m_handBackLock;
    std::vector<VideoRenderer *> m_handedBack;
    bool m_ended = false;
};

} // namespace qlink
