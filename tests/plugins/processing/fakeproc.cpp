/*
 * Acts as a stitching and merging back end with a thread of its own, so that the host can be
 * tested against signals from a worker. The two enable slots only log and queue a command;
 * workerLoop takes the commands in order and emits the tiles or frames of a run, shaped by a JSON
 * file beside the library. m_mutex guards the queue, the running and quit flags and the viewer
 * pointer, while m_logMutex guards the call log. The destructor must stop the worker before it
 * frees what that thread uses.
 */
#include "fakeproc.h"

#include "kxdata.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>
#include <QToolButton>
#include <QWidget>

#include <cstring>
#include <dlfcn.h>

using ORVIK::GENERAL::KxData;
using ORVIK::INTERFACES::PluginMenuEntry;
using ORVIK::INTERFACES::StitchTileInfo;

namespace {

// Gives dladdr an address inside this library rather than in the program that loaded it.
void libraryAnchor() {}

QString ownLibraryPath()
{
    Dl_info info;
    if (dladdr(reinterpret_cast<void *>(&libraryAnchor), &info) == 0 || !info.dli_fname)
        return QString();
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absoluteFilePath();
}

// Names the calling thread for the log. Without an application object the answer is "worker".
QString threadName()
{
    QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread() ? QStringLiteral("gui")
                                                            : QStringLiteral("worker");
}

// An unknown name clears ok but still gives RGB24, so a caller that does not look at ok goes on
// with RGB24 frames.
ORVIK::GENERAL::image_type typeByName(const QString &name, bool *ok)
{
    *ok = true;
    if (name == QLatin1String("RGB24"))
        return ORVIK::GENERAL::IMAGE_RGB24;
    if (name == QLatin1String("GRAY8"))
        return ORVIK::GENERAL::IMAGE_GRAY8;
    if (name == QLatin1String("GRAY16"))
        return ORVIK::GENERAL::IMAGE_GRAY16;
    if (name == QLatin1String("RGB48"))
        return ORVIK::GENERAL::IMAGE_RGB48;
    *ok = false;
    return ORVIK::GENERAL::IMAGE_RGB24;
}

} // namespace

FakeProc::FakeProc()
{
    readConfig();
    // Started only after the settings are read, because the worker reads m_config without a lock.
    // Nothing may change m_config from here on.
    m_worker = std::thread([this] { workerLoop(); });
}

FakeProc::~FakeProc()
{
    {
        // Setting the flag under the mutex keeps the worker from missing the wake-up between
        // testing its condition and going to sleep.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    // Has to come before the deletes below: the worker uses m_keptFrames without a lock, so the
    // list may be touched here only once that thread has ended.
    if (m_worker.joinable())
        m_worker.join();
    for (KxData *frame : m_keptFrames)
        delete frame;
    // A QPointer turns null when the host has already deleted the widget, and deleting null does
    // nothing.
    for (const QPointer<QWidget> &widget : m_widgets)
        delete widget.data();
    for (const QPointer<QWidget> &panel : qAsConst(m_panels))
        delete panel.data();
    delete m_toolBarWidget.data();
}

// A file that cannot be opened leaves the defaults; one that is not a JSON object does too, but is
// also noted in m_problems.
void FakeProc::readConfig()
{
    const QFileInfo self(ownLibraryPath());
    // For libother.so this is libother.json, so copies of the library under different names can be
    // set up differently. The shared file is only the fallback.
    QString path = self.absolutePath() + QLatin1Char('/') + self.completeBaseName()
                   + QStringLiteral(".json");
    if (!QFile::exists(path))
        path = self.absolutePath() + QStringLiteral("/fakeproc.json");
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
        if (doc.isObject())
            m_config = doc.object();
        else
            m_problems << QStringLiteral("fakeproc: %1 is not a JSON object").arg(path);
    }
    m_name = m_config.value(QStringLiteral("name")).toString(m_name);
    m_title = m_config.value(QStringLiteral("title")).toString(m_name);
    m_needViewer = m_config.value(QStringLiteral("needViewer")).toBool(false);
    const QString logName = m_config.value(QStringLiteral("log")).toString();
    // Takes a plain file name only, which keeps the log in the library's folder. Any other name
    // leaves m_logPath alone.
    if (!logName.isEmpty() && !logName.contains(QLatin1Char('/')) && !logName.contains(QLatin1String("..")))
        m_logPath = self.absolutePath() + QLatin1Char('/') + logName;
    for (const QJsonValue &value : m_config.value(QStringLiteral("menu")).toArray()) {
        const QJsonObject item = value.toObject();
        PluginMenuEntry entry;
        entry.name = item.value(QStringLiteral("name")).toString();
        entry.father_name = item.value(QStringLiteral("father")).toString(m_name);
        entry.kind = item.value(QStringLiteral("kind")).toInt(2);
        entry.level = item.value(QStringLiteral("level")).toInt(0);
        const QString widget = item.value(QStringLiteral("widget")).toString();
        if (!widget.isEmpty()) {
            auto *made = new QWidget;
            made->setObjectName(widget);
            made->setWindowTitle(item.value(QStringLiteral("widgetTitle")).toString(entry.name));
            // The entry carries a plain pointer to the host, while this list lets the destructor
            // delete the widget if it still exists.
            m_widgets.append(made);
            entry.widget = made;
        }
        m_entries.append(entry);
    }
}

// Called from both threads. The lock also covers the file write, so the file has its lines in the
// same order as m_calls. The file is opened and closed for each line, which lets a test read it
// while the program runs. A typical line is "stitch tiles sent @worker".
void FakeProc::log(const QString &line) const
{
    const QString text = line + QStringLiteral(" @") + threadName();
    QMutexLocker lock(&m_logMutex);
    m_calls.append(text);
    if (m_logPath.isEmpty())
        return;
    QFile file(m_logPath);
    if (file.open(QIODevice::Append | QIODevice::Text))
        file.write(text.toUtf8() + '\n');
}

QStringList FakeProc::calls() const
{
    QMutexLocker lock(&m_logMutex);
    return m_calls;
}

// Also true while a command waits in the queue, before the worker has set m_running.
bool FakeProc::isRunning() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_running || !m_commands.empty();
}

void FakeProc::SetWindowStyle(int style)
{
    log(QStringLiteral("SetWindowStyle %1").arg(style));
}

QVector<QAction *> FakeProc::GetActions()
{
    return {};
}

QString FakeProc::GetTitle()
{
    return m_title;
}

void FakeProc::SetParentWidget(QWidget *mainWindow)
{
    log(QStringLiteral("SetParentWidget %1").arg(mainWindow ? QStringLiteral("window")
                                                            : QStringLiteral("null")));
}

QString FakeProc::GetName()
{
    return m_name;
}

bool FakeProc::NeedPluginViewer()
{
    return m_needViewer;
}

void FakeProc::InputData(int channel, KxData *frame)
{
    // Called under the viewer's frame mutex: log the first frame only.
    if (m_inputFrames++ == 0)
        log(QStringLiteral("InputData %1 %2").arg(channel).arg(frame ? QStringLiteral("frame")
                                                                     : QStringLiteral("null")));
}

bool FakeProc::InputCapture(KxData *still)
{
    log(QStringLiteral("InputCapture %1").arg(still ? QStringLiteral("still") : QStringLiteral("null")));
    return false;
}

bool FakeProc::MousePressEvent(ORVIK::INTERFACES::IOverlayerManager *, int x, int y)
{
    log(QStringLiteral("MousePressEvent %1,%2").arg(x).arg(y));
    return true;
}

// Moves are accepted like presses and releases but not logged, as they would swamp the log.
bool FakeProc::MouseMoveEvent(ORVIK::INTERFACES::IOverlayerManager *, int, int)
{
    return true;
}

bool FakeProc::MouseReleaseEvent(ORVIK::INTERFACES::IOverlayerManager *, int x, int y)
{
    log(QStringLiteral("MouseReleaseEvent %1,%2").arg(x).arg(y));
    return true;
}

void FakeProc::SetOverlayerManager(ORVIK::INTERFACES::IOverlayerManager *overlay)
{
    Q_UNUSED(overlay);
}

void FakeProc::OnOverlayerChanged(QString)
{
}

QWidget *FakeProc::GetToolBarWidget()
{
    if (!m_config.value(QStringLiteral("toolBarWidget")).toBool(false))
        return nullptr;
    // The button is made once and handed out again on later calls; if the host has deleted it, the
    // null QPointer leads to a new one.
    if (!m_toolBarWidget) {
        auto *button = new QToolButton;
        button->setObjectName(m_name + QStringLiteral(" tool"));
        button->setText(m_name);
        m_toolBarWidget = button;
    }
    return m_toolBarWidget.data();
}

QMap<QString, QWidget *> FakeProc::GetParameters()
{
    const QJsonObject panels = m_config.value(QStringLiteral("panels")).toObject();
    QMap<QString, QWidget *> out;
    for (auto it = panels.constBegin(); it != panels.constEnd(); ++it) {
        // Indexing adds an empty pointer for a title not seen before, so the panel is created on
        // the first call and reused while it lives. In the settings the key is the title and the
        // value the object name.
        QPointer<QWidget> &panel = m_panels[it.key()];
        if (!panel) {
            panel = new QWidget;
            panel->setObjectName(it.value().toString());
            panel->setWindowTitle(it.key());
        }
        out.insert(it.key(), panel.data());
    }
    return out;
}

QVector<PluginMenuEntry> FakeProc::GetMenuEntries()
{
    return m_entries;
}

void FakeProc::SetViewer(ORVIK::UI::PictureViewer *viewer)
{
    log(QStringLiteral("SetViewer %1").arg(viewer ? QStringLiteral("viewer") : QStringLiteral("null")));
    // The worker reads the pointer through viewerArg while the host may be changing it. It is only
    // passed on here, never dereferenced.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_viewerRaw = viewer;
}

ORVIK::UI::PictureViewer *FakeProc::GetViewer()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_viewerRaw;
}

// Takes m_mutex, which is not recursive, so callers must not hold it. With sendViewer set to false
// the signals carry null instead of the viewer.
void *FakeProc::viewerArg() const
{
    if (!m_config.value(QStringLiteral("sendViewer")).toBool(true))
        return nullptr;
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_viewerRaw;
}

// Each signal carries a new heap image that nothing here deletes; it passes to the receiver.
void FakeProc::emitAutoSave(int width, int height, bool worker)
{
    auto make = [width, height] {
        auto *image = new QImage(width, height, QImage::Format_RGB888);
        image->fill(QColor(10, 20, 30));
        return image;
    };
    if (!worker) {
        log(QStringLiteral("emit AutoSaveEvent"));
        emit AutoSaveEvent(make());
        return;
    }
    // Joined at once, so the call returns only after the signal has been emitted. A receiver on
    // the calling thread must not use a blocking queued connection, as each thread would then wait
    // for the other.
    std::thread([this, make] {
        log(QStringLiteral("emit AutoSaveEvent"));
        emit AutoSaveEvent(make());
    }).join();
}

void FakeProc::emitCloseCamera()
{
    log(QStringLiteral("emit CloseCamera"));
    emit CloseCamera();
}

void FakeProc::emitReopenCamera(const QString &name)
{
    log(QStringLiteral("emit ReopenCamera ") + name);
    emit ReopenCamera(name);
}

void FakeProc::emitIRXStatus(bool state)
{
    emit IRXStatusEvent(state);
}

void FakeProc::emitGetCurrentData(int type)
{
    emit Signal_getCurrentData(type);
}

void FakeProc::emitGetScale()
{
    emit signal_send_getScale();
}

void FakeProc::emitGetIsOpenCountView()
{
    emit signal_getIsOpenCountView();
}

void FakeProc::emitAddViewTab()
{
    emit addpicViewTab();
}

void FakeProc::emitRemoveViewTab()
{
    emit removepicViewTab();
}

void FakeProc::emitRemoveFluoToolBar()
{
    emit removeFluoToolBar();
}

// Returns before the run begins; the value is interpreted later by runStitch on the worker.
void FakeProc::onEnableStitchThread(int enable)
{
    log(QStringLiteral("onEnableStitchThread %1").arg(enable));
    post(Kind::Stitch, enable);
}

void FakeProc::onEnableMergeThread(int enable)
{
    log(QStringLiteral("onEnableMergeThread %1").arg(enable));
    post(Kind::Merge, enable);
}

void FakeProc::onAddStitchImage()
{
    log(QStringLiteral("onAddStitchImage"));
}

void FakeProc::onSetStitchMode(bool bmanual)
{
    log(QStringLiteral("onSetStitchMode %1").arg(bmanual ? QStringLiteral("true")
                                                         : QStringLiteral("false")));
}

void FakeProc::GetCurrentData(KxData *data)
{
    log(QStringLiteral("GetCurrentData %1").arg(data ? QStringLiteral("%1x%2").arg(data->m_width).arg(data->m_height)
                                                     : QStringLiteral("null")));
}

void FakeProc::on_getScale(QString length, QString area, float scale)
{
    log(QStringLiteral("on_getScale %1 %2 %3").arg(length, area).arg(double(scale), 0, 'g', 9));
}

void FakeProc::Get_ViewType(int type)
{
    log(QStringLiteral("Get_ViewType %1").arg(type));
}

void FakeProc::Get_isOpenCountView(bool open)
{
    log(QStringLiteral("Get_isOpenCountView %1").arg(open ? QStringLiteral("true")
                                                          : QStringLiteral("false")));
}

void FakeProc::on_count_CloseTab(bool closed)
{
    log(QStringLiteral("on_count_CloseTab %1").arg(closed ? QStringLiteral("true")
                                                          : QStringLiteral("false")));
}

void FakeProc::RefreshSegState()
{
}

void FakeProc::close_case()
{
    log(QStringLiteral("close_case"));
}

// Notifies after the lock is released, so that the woken worker does not run straight into a held
// mutex.
void FakeProc::post(Kind kind, int value)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_commands.push_back({kind, value});
    }
    m_wake.notify_all();
}

void FakeProc::workerLoop()
{
    for (;;) {
        Command command;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_quit || !m_commands.empty(); });
            // Tested before the queue is read, so commands still waiting at shutdown are dropped.
            if (m_quit)
                return;
            command = m_commands.front();
            m_commands.pop_front();
        }
        // Runs outside the lock: both functions take m_mutex again, directly and through
        // viewerArg, and holding it here would deadlock.
        if (command.kind == Kind::Stitch)
            runStitch(command.value);
        else
            runMerge(command.value);
    }
}

// Besides pictures it can give a null pointer ("null") or a frame of size 0 by 0 ("empty"), so the
// host can be tried with both. Each call makes a new frame, and the seed makes one differ from the
// next.
KxData *FakeProc::makeFrame(int seed) const
{
    const QString format = m_config.value(QStringLiteral("frameType")).toString(QStringLiteral("RGB24"));
    if (format == QLatin1String("null"))
        return nullptr;
    const int width = m_config.value(QStringLiteral("frameWidth")).toInt(8);
    const int height = m_config.value(QStringLiteral("frameHeight")).toInt(6);
    if (format == QLatin1String("empty"))
        return new KxData(0, 0, ORVIK::GENERAL::IMAGE_RGB24);
    bool ok = false;
    const ORVIK::GENERAL::image_type type = typeByName(format, &ok);
    auto *frame = new KxData(width, height, type);
    const size_t bytes = size_t(width) * size_t(height) * size_t(KxData::BytesPerPixel(type));
    unsigned char *data = frame->GetData();
    // A repeatable pattern: seed 2 gives 62 for byte 0 and 83 for byte 3, and seed 99 starts at
    // 3069 & 0xff = 253.
    for (size_t i = 0; data && i < bytes; ++i)
        data[i] = static_cast<unsigned char>((i * 7 + size_t(seed) * 31) & 0xff);
    return frame;
}

// Value 1 starts a run and sends its tiles; 0 and 2 end it with one closing signal. Other values
// do nothing.
void FakeProc::runStitch(int value)
{
    if (value == 1) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_running = true;
        }
        QList<int> types;
        for (const QJsonValue &type : m_config.value(QStringLiteral("tileTypes")).toArray())
            types.append(type.toInt());
        // An empty list is replaced as well as a missing one, which keeps the modulo below from
        // dividing by zero.
        if (types.isEmpty())
            types = {1, 2, 3, 4};
        const int count = m_config.value(QStringLiteral("tileCount")).toInt(4);
        log(QStringLiteral("stitch run %1 tiles").arg(count));
        for (int i = 0; i < count; ++i) {
            auto *tile = new StitchTileInfo;
            tile->type = types.at(i % types.size());
            // Tiles go in rows of three and start again at the origin after nine. Tile 4 lands at
            // x = 4, y = 3, and tile 9 at 0, 0. The steps are half the default frame of 8 by 6, so
            // neighbours overlap.
            tile->x = (i % 3) * 4;
            tile->y = (i / 3 % 3) * 3;
            emit PreviewEvent(makeFrame(i), tile, viewerArg());
        }
        log(QStringLiteral("stitch tiles sent"));
        // m_running stays true after the last tile; only a later 0 or 2 clears it.
        return;
    }
    if (value != 0 && value != 2)
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // An end without a run emits nothing, so a repeated stop gives no second closing signal.
        if (!m_running)
            return;
    }
    auto *tile = new StitchTileInfo;
    // Value 0 closes with the configured type, 5 by default, and usually a frame; value 2 closes
    // with type 6 and no frame.
    tile->type = value == 0 ? m_config.value(QStringLiteral("finishType")).toInt(5) : 6;
    KxData *frame = value == 0 && m_config.value(QStringLiteral("finishWithFrame")).toBool(true)
                        ? makeFrame(99)
                        : nullptr;
    log(QStringLiteral("emit PreviewEvent %1").arg(tile->type));
    emit PreviewEvent(frame, tile, viewerArg());
    // Locked only after the signal, since viewerArg needs the mutex too. The run thus counts as
    // running until emit has returned.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_running = false;
}

// Values 1 and 3 both start a run and send one frame for each configured status; 0 and 2 end it.
// Like runStitch, it leaves m_running set between the two.
void FakeProc::runMerge(int value)
{
    if (value == 1 || value == 3) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_running = true;
        }
        QList<int> statuses;
        for (const QJsonValue &status : m_config.value(QStringLiteral("mergeStart")).toArray())
            statuses.append(status.toInt());
        // Tests for the key, not for an empty list, so an empty mergeStart gives a run that starts
        // without any signal.
        if (!m_config.contains(QStringLiteral("mergeStart")))
            statuses = {0, 1};
        for (int status : statuses) {
            // Statuses 0 and 1 stay ours: kept until the run has ended.
            KxData *frame = makeFrame(status);
            if (status == 0 || status == 1)
                m_keptFrames.push_back(frame);
            log(QStringLiteral("emit mergeEvent %1").arg(status));
            emit mergeEvent(frame, status, viewerArg());
        }
        return;
    }
    if (value != 0 && value != 2)
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_running)
            return;
    }
    // Value 0 ends with status 2 and a final frame, value 2 with status 3 and null.
    const int status = value == 0 ? 2 : 3;
    log(QStringLiteral("emit mergeEvent %1").arg(status));
    // The kept frames are deleted right after this, which relies on the receiver having let go of
    // them when emit returns, as with a direct or blocking queued connection.
    emit mergeEvent(status == 2 ? makeFrame(2) : nullptr, status, viewerArg());
    // The viewer now shows the final frame (or is gone): ours can go.
    for (KxData *frame : m_keptFrames)
        delete frame;
    // Emptied so that neither the next run nor the destructor deletes the same frames again.
    m_keptFrames.clear();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_running = false;
}
