/*
 * Hooks a recorder into the current UIManager and turns what reaches it into lists that tests can
 * read. Calling instance() runs install(), which registers a back end, creates the status labels
 * and sets the observer, once for each new manager. Frames and mouse calls come in through the
 * back end, scales and pixel readouts are parsed back from label text, and drags and activations
 * come from the observer.
 */
#include "recordinguimanager.h"

#include "ibackend.h"
#include "pictureviewer.h"
#include "uimanager.h"

#include <QCoreApplication>
#include <QLabel>
#include <QRegularExpression>
#include <QStatusBar>

#include <memory>

using ORVIK::GENERAL::KxData;
using ORVIK::GLOBAL::UIManager;
using ORVIK::INTERFACES::IOverlayerManager;

namespace {

// Has no state of its own: calls are written to the shared record, and the mouse handlers return
// the answers a test has set there.
class RecordingBackEnd : public ORVIK::INTERFACES::IBackEnd
{
public:
    QString GetName() override { return QStringLiteral("recorder"); }
    bool NeedPluginViewer() override { return false; }
    void InputData(int, KxData *frame) override
    {
        UiManagerRecord &r = UiManagerRecord::instance();
        // The hook is copied under the lock but called after its release, so a hook may block or
        // call frameCount() without deadlocking on the non-recursive mutex.
        std::function<void(KxData *)> hook;
        {
            QMutexLocker lock(&r.mutex);
            r.frames.append(frame);
            hook = r.onFrame;
        }
        if (hook)
            hook(frame);
    }
    bool InputCapture(KxData *) override { return false; }
    bool MousePressEvent(IOverlayerManager *overlay, int x, int y) override
    {
        UiManagerRecord &r = UiManagerRecord::instance();
        r.presses.append({overlay, QPoint(x, y)});
        return r.pressAnswer;
    }
    bool MouseMoveEvent(IOverlayerManager *overlay, int x, int y) override
    {
        UiManagerRecord &r = UiManagerRecord::instance();
        r.moves.append({overlay, QPoint(x, y)});
        return r.moveAnswer;
    }
    bool MouseReleaseEvent(IOverlayerManager *overlay, int x, int y) override
    {
        UiManagerRecord &r = UiManagerRecord::instance();
        r.releases.append({overlay, QPoint(x, y)});
        return r.releaseAnswer;
    }
    void SetOverlayerManager(IOverlayerManager *) override {}
    void OnOverlayerChanged(QString) override {}
    int Reserved10() override { return 0; }
    QWidget *GetToolBarWidget() override { return nullptr; }
    QMap<QString, QWidget *> GetParameters() override { return {}; }
    int Reserved13() override { return 0; }
};

RecordingBackEnd g_backEnd;
QStatusBar *g_statusBar = nullptr; // holds the manager's labels; deleted before the application
// Being weak, it does not keep an old manager alive, and a new manager is not mistaken for one
// that has expired.
std::weak_ptr<UIManager> g_installedOn;

// Runs when the application object is destroyed, since widgets must not outlive it. Resetting
// g_installedOn lets a later install() start again with a new bar.
void deleteStatusBar()
{
    delete g_statusBar;
    g_statusBar = nullptr;
    g_installedOn.reset();
}

// Reads a status label back into the values the viewer passed.
void readLabel(QLabel *label)
{
    UiManagerRecord &r = UiManagerRecord::instance();
    const QList<QLabel *> labels = UIManager::instance()->statusLabels();
    const QString text = label->text();
    // value() gives null for an index that is not there, so a short label list matches nothing.
    if (labels.value(0) == label) {
        static const QRegularExpression pixel(QStringLiteral(
            "^\\(x:\\s*(-?\\d+),y:\\s*(-?\\d+)\\) Red:(-?\\d+),Green:(-?\\d+),Blue:(-?\\d+)"
            "(?:,Dab:(-?\\d+))?$"));
        const QRegularExpressionMatch m = pixel.match(text);
        // Text of another form, such as an empty label, records nothing. A readout without the Dab
        // part gets 0 as its extra value.
        if (m.hasMatch()) {
            r.pixels.append({m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(),
                             m.captured(4).toInt(), m.captured(5).toInt(),
                             m.captured(6).isEmpty() ? 0 : m.captured(6).toInt()});
        }
    } else if (labels.value(2) == label) {
        // The label shows a percentage, so "Scale:150%" is recorded as 1.5.
        static const QRegularExpression scale(QStringLiteral("^Scale:(-?[0-9.]+)%$"));
        const QRegularExpressionMatch m = scale.match(text);
        if (m.hasMatch())
            r.scales.append(float(m.captured(1).toDouble() / 100.0));
    }
}

} // namespace

UiManagerRecord &UiManagerRecord::instance()
{
    static UiManagerRecord record;
    record.install();
    return record;
}

void UiManagerRecord::install()
{
    std::shared_ptr<UIManager> manager = UIManager::instance();
    if (g_installedOn.lock() == manager)
        return;
    // Marked before the steps below, so a nested call to instance() returns early instead of
    // registering the back end twice.
    g_installedOn = manager;
    manager->AddBackEnd(&g_backEnd);
    if (!g_statusBar) {
        g_statusBar = new QStatusBar;
        qAddPostRoutine(deleteStatusBar);
    }
    manager->CreateStatusLabels(g_statusBar);
    UIManager::Observer observer;
    observer.statusShown = readLabel;
    observer.shapeDragged = [] { ++UiManagerRecord::instance().dragShapeCalls; };
    observer.viewerActivated = [](QWidget *widget) {
        UiManagerRecord::instance().activeViewers.append(
            qobject_cast<ORVIK::UI::PictureViewer *>(widget));
    };
    UIManager::setObserver(observer);
}

void UiManagerRecord::reset()
{
    install();
    {
        // A hook that InputData has already copied can still run after this, so whatever it
        // captured must live until the frames under way are done.
        QMutexLocker lock(&mutex);
        frames.clear();
        onFrame = nullptr;
    }
    presses.clear();
    moves.clear();
    releases.clear();
    pressAnswer = moveAnswer = releaseAnswer = true;
    scales.clear();
    pixels.clear();
    dragShapeCalls = 0;
    activeViewers.clear();
}

int UiManagerRecord::frameCount()
{
    QMutexLocker lock(&mutex);
    return frames.size();
}
