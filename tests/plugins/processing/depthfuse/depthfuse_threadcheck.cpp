// Drives the depth-of-field plug-in's two worker threads hard, with the real
// library, for runs under ASan/UBSan (-DTV_SANITIZE=ON) and TSan: GRAY8 and
// GRAY16 runs to their end, a size change mid-run, 100 cancels while passes
// run, and unloads mid-run. Each wait is bounded; the exit code is 0 when
// every run ended as it should. Built beside the tests, not run by ctest:
//   depthfuse_threadcheck [cancels]
// ASan: LSAN_OPTIONS=suppressions=tests/kit/lsan.supp; TSan: a build with
// -fsanitize=thread (qmutextsan.cpp then shows Qt's mutexes to it) and
// TSAN_OPTIONS=suppressions=depthfuse_threadcheck.tsan.supp.

#include "algorithmlibrary.h"
#include "edfstack.h"
#include "fuseframes.h"
#include "fusethreads.h"
#include "kxdata.h"
#include "realtimefuseplugin.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <memory>
#include <vector>

using ORVIK::GENERAL::KxData;
using ORVIK::PLUGIN::RealTimeFusePlugin;
using EdfStack::Image;

namespace {

constexpr int kBoundMs = 60000;

// The plug-in with a receiver of its results in the GUI thread (blocking
// queued, as the host connects it).
class Run
{
public:
    Run()
        : m_plugin(new RealTimeFusePlugin)
    {
        QObject::connect(m_plugin.get(),
                         qOverload<KxData *, int, void *>(&RealTimeFusePlugin::mergeEvent),
                         &m_context,
                         [this](KxData *data, int status, void *) {
                             m_statuses.push_back(status);
                             if (status == 1 && m_cancelled)
                                 m_faults.push_back("status 1 after a cancel's 3");
                             m_cancelled = m_cancelled || status == 3;
                             if (status == 2) {
                                 m_final.reset(data);
                             } else if (status == 3 && data) {
                                 m_faults.push_back("status 3 with data");
                             }
                         },
                         Qt::BlockingQueuedConnection);
    }

    RealTimeFusePlugin &plugin() { return *m_plugin; }
    // A new live run (results may follow a cancel again).
    void start()
    {
        m_cancelled = false;
        m_plugin->onEnableMergeThread(1);
    }
    void unload() { m_plugin.reset(); }
    int count(int status) const
    {
        int n = 0;
        for (const int s : m_statuses)
            n += s == status ? 1 : 0;
        return n;
    }
    const KxData *finalResult() const { return m_final.get(); }
    const std::vector<const char *> &faults() const { return m_faults; }

    void feed(const Image &image, ORVIK::GENERAL::image_type type)
    {
        std::unique_ptr<KxData> frame(FuseFrames::frameOf(image, type));
        m_plugin->InputData(0, frame.get());
    }
    // Feeds image until count statuses of that kind arrived.
    bool feedUntil(const Image &image, ORVIK::GENERAL::image_type type, int status, int count)
    {
        QDeadlineTimer deadline(kBoundMs);
        while (this->count(status) < count) {
            if (deadline.hasExpired())
                return false;
            feed(image, type);
            QTest::qWait(5);
        }
        return true;
    }
    bool waitFor(int status, int count)
    {
        QDeadlineTimer deadline(kBoundMs);
        while (this->count(status) < count) {
            if (deadline.hasExpired())
                return false;
            QTest::qWait(5);
        }
        return true;
    }

private:
    QObject m_context;
    std::unique_ptr<RealTimeFusePlugin> m_plugin;
    std::vector<int> m_statuses;
    std::vector<const char *> m_faults;
    std::unique_ptr<KxData> m_final;
    bool m_cancelled = false;
};

int g_failures = 0;

void check(bool ok, const char *what)
{
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what);
    std::fflush(stdout);
    if (!ok)
        ++g_failures;
}

// Two frames, each sharp in one half, to the end of the run.
void finishedRun(ORVIK::GENERAL::image_type type, int channels, const char *name)
{
    const Image truth = EdfStack::texture(160, 120, channels);
    const Image soft = EdfStack::blurred(truth, 2);
    Run run;
    run.plugin().onEnableMergeThread(1);
    bool ok = run.feedUntil(EdfStack::bandSlice(truth, soft, 0, 2), type, 1, 1)
              && run.feedUntil(EdfStack::bandSlice(truth, soft, 1, 2), type, 1, 2);
    run.plugin().onEnableMergeThread(0);
    ok = ok && run.waitFor(2, 1) && run.finalResult() && run.finalResult()->m_type == type;
    QTest::qWait(100);
    check(ok && run.count(2) == 1 && run.count(3) == 0 && run.faults().empty(), name);
}

void sizeChange()
{
    Run run;
    run.plugin().onEnableMergeThread(1);
    bool ok = run.feedUntil(EdfStack::texture(96, 64, 3), ORVIK::GENERAL::IMAGE_RGB24, 1, 1)
              && run.feedUntil(EdfStack::texture(64, 48, 3, 5, 0), ORVIK::GENERAL::IMAGE_RGB24, 0, 8);
    run.plugin().onEnableMergeThread(0);
    ok = ok && run.waitFor(2, 1) && run.finalResult()->m_width == 96;
    check(ok && run.count(2) == 1 && run.count(3) == 0, "size change mid-run");
}

void cancels(int times)
{
    const Image a = EdfStack::texture(96, 64, 3);
    const Image b = EdfStack::texture(96, 64, 3, 3, 1);
    Run run;
    bool ok = true;
    for (int i = 0; ok && i < times; ++i) {
        run.start();
        ok = run.feedUntil(i % 2 ? a : b, ORVIK::GENERAL::IMAGE_RGB24, 1, run.count(1) + 1);
        // Every few rounds the cancel comes with a step under way.
        run.feed(i % 2 ? b : a, ORVIK::GENERAL::IMAGE_RGB24);
        if (i % 3 == 0)
            QTest::qWait(i % 7);
        run.plugin().onEnableMergeThread(2);
        ok = ok && run.waitFor(3, i + 1);
        QTest::qWait(i % 4);
    }
    QTest::qWait(100);
    char what[64];
    std::snprintf(what, sizeof what, "%d cancels during passes", times);
    check(ok && run.count(3) == times && run.count(2) == 0 && run.faults().empty(), what);
}

void unloads()
{
    bool ok = true;
    for (int i = 0; ok && i < 10; ++i) {
        Run run;
        run.plugin().onEnableMergeThread(i % 2 ? 3 : 1);
        const auto type = i % 2 ? ORVIK::GENERAL::IMAGE_GRAY8 : ORVIK::GENERAL::IMAGE_RGB24;
        const int channels = i % 2 ? 1 : 3;
        ok = run.feedUntil(EdfStack::texture(96, 64, channels), type, 1, 1);
        run.feed(EdfStack::texture(96, 64, channels, 4, 0), type);
        if (i % 3 == 1)
            run.plugin().onEnableMergeThread(i % 2 ? 2 : 0);
        QTest::qWait(i);
        run.unload();
    }
    check(ok, "unload mid-run");
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
    QApplication app(argc, argv);
    qRegisterMetaType<KxData *>("ORVIK::GENERAL::KxData*");
    ORVIK::GENERAL::AlgorithmLibrary::setFolder(QStringLiteral(TV_ALGORITHM_DIR));
    QSettings().setValue(QStringLiteral("ganeral/EDF_enable_shift"), true);
    const int times = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    finishedRun(ORVIK::GENERAL::IMAGE_GRAY8, 1, "GRAY8 run");
    finishedRun(ORVIK::GENERAL::IMAGE_GRAY16, 1, "GRAY16 run");
    finishedRun(ORVIK::GENERAL::IMAGE_RGB24, 3, "RGB24 run");
    sizeChange();
    cancels(times);
    unloads();
    std::printf("%s\n", g_failures ? "failures" : "all ended as they should");
    return g_failures ? 1 : 0;
}
