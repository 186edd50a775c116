#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <memory>

namespace ORVIK {
namespace GENERAL {
class KxData;
class TiffFileReader;
}
namespace UI {

class KxDataViewer;

// Pages through a multi-page TIFF for one viewer: next, first, play, export
// and previous, one command at a time. Pages are read on this thread and
// shown with KxDataViewer::setData (the viewer takes each page over).
//
// Threads: commands are issued on the GUI thread and carried out here; a
// command issued while another runs is dropped, except stop, which a play
// sees between pages. kxdPos and playFinished reach GUI-thread receivers
// queued. The viewer outlives the thread (it deletes it).
class KxdPlayThread : public QThread
{
    Q_OBJECT

public:
    enum Command { Next = 0, First = 1, Play = 2, Export = 3, Previous = 4 };

    // Opens the file; pageCount is known at once (0 for a file that does not open).
    KxdPlayThread(const QString &filePath, KxDataViewer *viewer, QObject *parent = nullptr);
    // Ends the loop (at most one page later during a play or an export) and waits.
    ~KxdPlayThread() override;

    QString filePath() const;
    int pageCount() const;
    // 1-based page shown.
    int position() const;
    // Milliseconds between pages while playing (40).
    int interval() const;
    void setInterval(int milliseconds);
    // True while a command is being carried out.
    bool isBusy() const;

    // Next, First, Play or Previous; dropped while a command runs.
    void issue(Command command);
    // Export to path (page 1 as path, page i + 1 as base_i.suffix).
    void issueExport(const QString &path);
    // Ends a play after the page being shown; does not wake the thread.
    void requestStop();

signals:
    void playFinished();
    void kxdPos(int count, int idx);
    // An export ended: pages written, and the names that could not be
    // written or pages that could not be read.
    void exportFinished(int written, QStringList failures);

protected:
    void run() override;

private:
    void carryOut(int command);
    void show(GENERAL::KxData *page);
    void next();
    void first();
    void play();
    void previous();
    void exportPages();
    // Saves atomically; false leaves no file behind.
    static bool savePage(GENERAL::KxData *page, const QString &path, QString *why);

    const QString m_filePath;
    KxDataViewer *const m_viewer;
    std::unique_ptr<GENERAL::TiffFileReader> m_reader; // used on this thread once started
    const int m_pageCount;

    QMutex m_mutex; // guards the hand-over of a command
    QWaitCondition m_wake;
    bool m_running = true;
    bool m_pending = false;
    int m_command = Next;
    QString m_exportPath;
    std::atomic<bool> m_busy{false};
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_quit{false}; // m_running as the pages loop reads it
    std::atomic<int> m_position{1};
    std::atomic<int> m_interval{40};
};

} // namespace UI
} // namespace ORVIK
