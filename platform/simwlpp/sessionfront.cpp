/*
 * Serves one TCP client at a time on loopback, in a single thread. After listen(), run() polls the
 * control descriptor together with the listener or, during a session, the client. Received bytes
 * pass through the splitter, and each whole frame is logged and given to the model, whose answers
 * are sent back before the next frame is taken. m_client is -1 between sessions; m_inputClosed
 * ends the loop and also breaks off a send in progress.
 */
#include "sessionfront.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace wlppcam {

SessionFront::SessionFront(CameraModel &model, FrameLog &log, int controlFd)
    : m_model(model), m_log(log), m_control(controlFd)
{
}

SessionFront::~SessionFront()
{
    if (m_client >= 0)
        ::close(m_client);
    if (m_listener >= 0)
        ::close(m_listener);
    for (int filler : m_fillers)
        ::close(filler);
}

bool SessionFront::listen(std::uint16_t port, std::string *why)
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listener < 0) {
        *why = std::strerror(errno);
        return false;
    }
    const int on = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    socklen_t length = sizeof address;
    // getsockname() writes the bound port back into address, so port 0 yields the one the kernel
    // chose, both for m_port and for the filler connections below.
    if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(m_listener, m_model.knobs().fullBacklog ? 0 : 8) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        *why = "127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
        return false;
    }
    m_port = ntohs(address.sin_port);
    if (m_model.knobs().fullBacklog) {
        // A backlog of 0 holds one connection; a few more make sure it is full.
        for (int i = 0; i < 4; ++i) {
            // Non-blocking, because connects that find the queue full would otherwise hang here.
            const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (filler < 0)
                break;
            ::connect(filler, reinterpret_cast<sockaddr *>(&address), sizeof address);
            m_fillers.push_back(filler);
        }
        ::usleep(100000); // lets the handshakes that can complete do so
    }
    return true;
}

// Bytes on the control descriptor are read and thrown away; only end of file or a read error marks
// it closed.
void SessionFront::checkInput(int timeoutMs)
{
    pollfd in{m_control, POLLIN, 0};
    if (::poll(&in, 1, timeoutMs) == 1) {
        char byte[256];
        if (::read(m_control, byte, sizeof byte) <= 0)
            m_inputClosed = true;
    }
}

// Returns true only when all n bytes were handed to the kernel. A send may take fewer: if 600 of
// 1000 go out, the next round continues at offset 600 with 400 left. The control descriptor is
// watched too, so a client that stops reading can't hold up shutdown.
bool SessionFront::sendBytes(const char *bytes, std::size_t n)
{
    std::size_t sent = 0;
    while (sent < n) {
        pollfd fds[2] = {{m_client, POLLOUT, 0}, {m_control, POLLIN, 0}};
        if (::poll(fds, 2, 1000) < 0 && errno != EINTR)
            return false;
        if (fds[1].revents) {
            checkInput(0);
            if (m_inputClosed)
                return false;
        }
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))
            return false;
        if (!(fds[0].revents & POLLOUT))
            continue;
        // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
        // SIGPIPE that would end the process.
        const ssize_t done = ::send(m_client, bytes + sent, n - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (done < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (done <= 0)
            return false;
        sent += std::size_t(done);
    }
    return true;
}

bool SessionFront::sendFrames(const std::vector<std::string> &frames)
{
    for (const std::string &frame : frames) {
        if (!m_model.knobs().byteByByte) {
            if (!sendBytes(frame.data(), frame.size()))
                return false;
            continue;
        }
        for (char byte : frame) {
            if (!sendBytes(&byte, 1))
                return false;
            ::usleep(100);
        }
    }
    return true;
}

void SessionFront::startSession()
{
    // Without TCP_NODELAY the kernel could merge the single bytes that byteByByte sends.
    const int on = 1;
    ::setsockopt(m_client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // A fresh splitter drops any partial frame left by the previous client, which would otherwise
    // be joined to this one's first bytes.
    m_splitter = FrameSplitter();
    m_log.sessionStarted();
    if (!sendFrames(m_model.sessionStarted()))
        endSession("closed by peer");
    else if (m_model.wantsClose())
        endSession("closed");
}

void SessionFront::endSession(const char *why)
{
    // Makes a second call harmless, so run() can call this on exit whether or not a session is
    // open.
    if (m_client < 0)
        return;
    ::close(m_client);
    m_client = -1;
    m_log.event(why);
}

void SessionFront::readClient()
{
    char buffer[65536];
    const ssize_t got = ::recv(m_client, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (got <= 0) {
        endSession("closed by peer");
        return;
    }
    m_splitter.feed(buffer, std::size_t(got));
    FrameHeader header;
    std::string body;
    // One read may hold several frames or only part of one. Once endSession() has set m_client to
    // -1, frames still buffered are neither logged nor answered.
    while (m_client >= 0 && m_splitter.next(&header, &body)) {
        const std::string headerBytes = encodeFrame(header, std::string());
        m_log.frame(header, headerBytes, body);
        const std::vector<std::string> answers = m_model.frameReceived(header, body);
        // The delay comes once per received frame that has answers, and stream frames falling due
        // meanwhile wait as well.
        if (!answers.empty() && m_model.knobs().answerDelayMs > 0)
            ::usleep(useconds_t(m_model.knobs().answerDelayMs) * 1000);
        if (!sendFrames(answers))
            endSession("closed by peer");
        else if (m_model.wantsClose())
            endSession("closed");
    }
}

int SessionFront::run()
{
    while (!m_inputClosed) {
        // poll() ignores a negative descriptor, so with fullBacklog the listener never reports a
        // connection and accept4() isn't reached.
        const int watched = m_client >= 0 ? m_client : m_model.knobs().fullBacklog ? -1 : m_listener;
        pollfd fds[2] = {{m_control, POLLIN, 0}, {watched, POLLIN, 0}};
        const long long wait = m_client >= 0 ? m_model.msUntilNextFrame(CameraModel::nowMs()) : -1;
        // Sleeps until the next stream frame but at most a second: 40 gives 40 ms, while -1 or
        // 5000 gives 1000 ms.
        if (::poll(fds, 2, wait >= 0 && wait < 1000 ? int(wait) : 1000) < 0) {
            if (errno == EINTR)
                continue;
            return 1;
        }
        if (fds[0].revents)
            checkInput(0);
        if (m_client >= 0 && !m_inputClosed) {
            if (!sendFrames(m_model.dueFrames(CameraModel::nowMs())))
                endSession("closed by peer");
        }
        if (!fds[1].revents || m_inputClosed)
            continue;
        if (m_client >= 0) {
            readClient();
            continue;
        }
        // A connection aborted before it is accepted leaves m_client negative and the loop goes
        // on; unexpected errors end run() with 1.
        m_client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (m_client >= 0)
            startSession();
        else if (errno != EAGAIN && errno != EINTR && errno != ECONNABORTED)
            return 1;
    }
    endSession("closed");
    return 0;
}

} // namespace wlppcam
