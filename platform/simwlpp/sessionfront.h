#pragma once

// The simulated camera's TCP session front on 127.0.0.1: one client at a
// time (later ones wait in the accept queue), frames split and logged, the
// model's frames sent back. It runs until its control descriptor (standard
// input unless told otherwise) reaches its end or fails. With
// the full-backlog knob it never accepts: its own connections fill the
// accept queue, so Linux drops a client's SYN and the connect never completes.

#include "cameramodel.h"
#include "framelog.h"

#include <cstdint>
#include <string>
#include <vector>

namespace wlppcam {

class SessionFront
{
public:
    SessionFront(CameraModel &model, FrameLog &log, int controlFd = 0);
    ~SessionFront();
    SessionFront(const SessionFront &) = delete;
    SessionFront &operator=(const SessionFront &) = delete;

    // Listens on 127.0.0.1:port (0: a free one).
    bool listen(std::uint16_t port, std::string *why);
    std::uint16_t port() const { return m_port; }
    // Serves until the control descriptor closes; 0, or 1 after a listener error.
    int run();

private:
    void startSession();
    void endSession(const char *why);
    void readClient();
    // Sends whole frames (byte by byte when the knob says so); false when
    // the client went away or the control descriptor closed meanwhile.
    bool sendFrames(const std::vector<std::string> &frames);
    bool sendBytes(const char *bytes, std::size_t n);
    void checkInput(int timeoutMs);

    CameraModel &m_model;
    FrameLog &m_log;
    int m_listener = -1;
    int m_client = -1;
    std::uint16_t m_port = 0;
    int m_control = 0;
    bool m_inputClosed = false;
    FrameSplitter m_splitter;
    std::vector<int> m_fillers; // own connections filling the accept queue
};

} // namespace wlppcam
