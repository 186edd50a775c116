/*
 * Runs page commands for a multi-page TIFF on a worker thread. A caller leaves one command in
 * m_command under m_mutex and wakes run, which takes it, drops the lock and carries it out with
 * the reader. Pages to view go to the viewer and move m_position, while an export writes its pages
 * to disk. Atomics let other threads read the state and end a play without taking the mutex.
 * Commands are carried out only once the thread has been started.
 */
#include "kxdplaythread.h"

#include "kxdata.h"
#include "kxdataviewer.h"
#include "tifffile.h"

#include <QDebug>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QSaveFile>

namespace ORVIK {
namespace UI {

using GENERAL::KxData;
using GENERAL::TiffFileReader;

namespace {

int countPages(TiffFileReader *reader)
{
    return reader ? std::max(0, reader->GetPageCount()) : 0;
}

} // namespace

// The header declares m_reader before m_pageCount, so the reader exists when countPages asks it.
// Swapping the two members would read a pointer not yet built.
KxdPlayThread::KxdPlayThread(const QString &filePath, KxDataViewer *viewer, QObject *parent)
    : QThread(parent), m_filePath(filePath), m_viewer(viewer),
      m_reader(new TiffFileReader(filePath)), m_pageCount(countPages(m_reader.get()))
{
}

KxdPlayThread::~KxdPlayThread()
{
    {
        // Changed under the mutex so that run cannot test m_running and then miss the wake. m_quit
        // tells the page loops, which work without the lock.
        QMutexLocker lock(&m_mutex);
        m_running = false;
        m_quit = true;
        m_wake.wakeAll();
    }
    // Outside the lock, since run has to take the mutex again before it can end.
    wait();
}

QString KxdPlayThread::filePath() const
{
    return m_filePath;
}

int KxdPlayThread::pageCount() const
{
    return m_pageCount;
}

int KxdPlayThread::position() const
{
    return m_position.load();
}

int KxdPlayThread::interval() const
{
    return m_interval.load();
}

void KxdPlayThread::setInterval(int milliseconds)
{
    // Negative values become 0 because play casts the interval to unsigned, where -1 would mean a
    // sleep of about 49 days.
    m_interval = std::max(0, milliseconds);
}

bool KxdPlayThread::isBusy() const
{
    return m_busy.load();
}

void KxdPlayThread::issue(Command command)
{
    QMutexLocker lock(&m_mutex);
    // Export needs a path and so goes through issueExport. A command that is waiting but not yet
    // taken up is replaced by a later one.
    if (m_busy.load() || command == Export)
        return;
    m_command = command;
    m_pending = true;
    m_wake.wakeOne();
}

void KxdPlayThread::issueExport(const QString &path)
{
    QMutexLocker lock(&m_mutex);
    if (m_busy.load())
        return;
    m_exportPath = path;
    m_command = Export;
    m_pending = true;
    m_wake.wakeOne();
}

void KxdPlayThread::requestStop()
{
    m_stopRequested = true;
}

void KxdPlayThread::run()
{
    emit kxdPos(m_pageCount, m_position.load());
    QMutexLocker lock(&m_mutex);
    while (m_running) {
        // The predicate keeps a command issued before the first wait.
        while (m_running && !m_pending)
            m_wake.wait(&m_mutex);
        if (!m_running)
            break;
        const int command = m_command;
        // Both flags change under one lock, so issue finds the command either waiting or busy,
        // with no gap between the two.
        m_pending = false;
        m_busy = true;
        // Unlocked for the work, so that issue can return at once and the destructor can set its
        // flags.
        lock.unlock();
        carryOut(command);
        lock.relock();
        m_busy = false;
    }
    lock.unlock();
    m_reader.reset();
}

void KxdPlayThread::carryOut(int command)
{
    switch (command) {
    case Next: next(); break;
    case First: first(); break;
    case Play: play(); break;
    case Export: exportPages(); break;
    case Previous: previous(); break;
    default: break;
    }
}

void KxdPlayThread::show(KxData *page)
{
    if (page)
        m_viewer->setData(page, true);
}

void KxdPlayThread::next()
{
    KxData *page = m_reader->ReadNext();
    if (!page) {
        first();
        return;
    }
    show(page);
    // With 3 pages the position runs 1, 2, 3 and back to 1.
    m_position = m_position.load() >= m_pageCount ? 1 : m_position.load() + 1;
    emit kxdPos(m_pageCount, m_position.load());
}

void KxdPlayThread::first()
{
    m_position = 1;
    show(m_reader->ReadFirst());
    emit kxdPos(m_pageCount, m_position.load());
}

void KxdPlayThread::previous()
{
    KxData *page = m_reader->ReadPrevious();
    if (page) {
        show(page);
        const int position = m_position.load() - 1;
        // From page 1 the step gives 0, which wraps to the last page.
        m_position = position <= 0 ? m_pageCount : position;
    } else {
        m_position = m_pageCount;
        show(m_reader->ReadLast());
    }
    emit kxdPos(m_pageCount, m_position.load());
}

void KxdPlayThread::play()
{
    // Clears a stop left from an earlier play, which would end this one after its first page.
    m_stopRequested = false;
    m_position = 1;
    if (KxData *page = m_reader->ReadFirst()) {
        show(page);
        emit kxdPos(m_pageCount, 1);
        msleep(unsigned(m_interval.load()));
    }
    for (;;) {
        if (m_stopRequested.load() || m_quit.load())
            break;
        KxData *page = m_reader->ReadNext();
        if (!page) {
            m_reader->SetIndex(0);
            m_position = 1;
            show(m_reader->ReadNext());
            emit kxdPos(m_pageCount, m_position.load());
            break;
        }
        show(page);
        // Wrapped as next does: a position past the count would never equal
        // it, and a one-page file would play for ever.
        m_position = m_position.load() >= m_pageCount ? 1 : m_position.load() + 1;
        emit kxdPos(m_pageCount, m_position.load());
        // With 3 pages, play shows 1, sleeps, shows 2, sleeps, shows 3 and ends here without a
        // last sleep.
        if (m_position.load() == m_pageCount)
            break;
        msleep(unsigned(m_interval.load()));
    }
    emit playFinished();
}

bool KxdPlayThread::savePage(KxData *page, const QString &path, QString *why)
{
    // By the page's type: an RGB reading of a gray page would overread.
    const QImage image = page->ToQImage(false);
    if (image.isNull()) {
        *why = QStringLiteral("unsupported page type %1").arg(int(page->m_type));
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *why = file.errorString();
        return false;
    }
    // The suffix picks the format in lower case, so scan.PNG is written as png.
    QImageWriter writer(&file, QFileInfo(path).suffix().toLatin1().toLower());
    if (!writer.write(image)) {
        *why = writer.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        *why = file.errorString();
        return false;
    }
    return true;
}

void KxdPlayThread::exportPages()
{
    QString path;
    {
        QMutexLocker lock(&m_mutex);
        path = m_exportPath;
    }
    if (path.isEmpty())
        return;
    m_position = m_pageCount;
    const QFileInfo info(path);
    const QString suffix = info.suffix();
    // For scan.tif the base is scan and dot is .tif, so the pages go to scan.tif, scan_1.tif,
    // scan_2.tif and so on.
    const QString base = suffix.isEmpty() ? path : path.left(path.size() - suffix.size() - 1);
    const QString dot = suffix.isEmpty() ? QString() : QStringLiteral(".") + suffix;

    int written = 0;
    QStringList failures;
    // Exported pages are not given to the viewer, so they are freed here. A page that fails is
    // noted and the export goes on.
    auto saveOne = [&](KxData *page, const QString &name) {
        std::unique_ptr<KxData> owned(page);
        QString why;
        if (!owned) {
            failures << QStringLiteral("%1: page not readable").arg(name);
        } else if (savePage(owned.get(), name, &why)) {
            ++written;
        } else {
            qWarning() << "export of" << name << "failed:" << why;
            failures << QStringLiteral("%1: %2").arg(name, why);
        }
    };
    saveOne(m_reader->ReadFirstPage(), path);
    m_reader->SetIndex(0);
    for (int i = 1; i < m_pageCount && !m_quit.load(); ++i)
        saveOne(m_reader->ReadNext(), base + QStringLiteral("_") + QString::number(i) + dot);
    emit exportFinished(written, failures);
}

} // namespace UI
} // namespace ORVIK
