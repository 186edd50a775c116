#pragma once

// A test peer as a child process: started with its arguments, it prints
// "ready <port>" as its first line (10 s bound), serves on 127.0.0.1 and
// exits when its standard input closes. It is ended by its own pid only
// (SIGKILL, which also ends a stopped process).

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace TvTest {

class PeerProcess
{
public:
    PeerProcess() = default;
    ~PeerProcess();
    PeerProcess(const PeerProcess &) = delete;
    PeerProcess &operator=(const PeerProcess &) = delete;

    // Starts program and waits at most 10 s for its ready line; on failure
    // *why gets the reason with what the peer wrote, and nothing runs.
    bool start(const QString &program, const QStringList &arguments, QString *why = nullptr);
    void setEnvironment(const QProcessEnvironment &environment) { m_process.setProcessEnvironment(environment); }
    // SIGKILL to the peer's pid, then waits for it.
    void stop();
    // Closes the peer's standard input: a well-behaved peer exits; true when
    // it did within timeoutMs.
    bool closeInput(int timeoutMs = 10000);
    bool suspend(); // SIGSTOP
    bool resume();  // SIGCONT

    bool isRunning() const { return m_process.state() == QProcess::Running; }
    quint16 port() const { return m_port; }
    qint64 pid() const { return m_process.processId(); }
    // What the peer wrote to its standard error so far.
    QByteArray readStandardError() { return m_process.readAllStandardError(); }

private:
    QProcess m_process;
    quint16 m_port = 0;
};

} // namespace TvTest
