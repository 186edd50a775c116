// The CPU policy of streaming cameras: the power scheme changed from the
// first start to the last stop, the CPU-usage thread, which models take part,
// and the "CpuPolicy" switch read at start-up.
#include "cpupolicy.h"
#include "guid.h"
#include "orvikcamlog.h"
#include "processstart.h"
#include "processstate.h"
#include "regkey.h"

#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace orvikcam;

namespace {

// Written by the CPU-usage thread too.
std::mutex g_linesMutex;
std::vector<std::string> g_lines;
void collect(const char *line)
{
    // The lock covers the append because a reallocation during a push from another thread would
    // break a reader of the vector.
    std::lock_guard<std::mutex> lock(g_linesMutex);
    g_lines.emplace_back(line);
}

// Only the first two GUID fields are printed, which is enough to tell the GUIDs of these tests
// apart: kScheme gives "11111111-2222".
std::string guidText(const GUID &g)
{
    char text[40];
    std::snprintf(text, sizeof text, "%08X-%04X", unsigned(g.Data1), unsigned(g.Data2));
    return text;
}

constexpr GUID kScheme = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
// Differs from kScheme in Data1, a field guidText prints, so a recorded call shows which scheme it
// went to.
constexpr GUID kOtherScheme = {0x99999999, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};

// Records every call; values by (mains, setting's first word).
struct RecordingScheme : Win::PowerScheme {
    // Kept apart from the scheme object because initCpuPolicy takes ownership of that object. The
    // test holds a second shared_ptr and can still change the answers and read the calls
    // afterwards.
    struct Shared {
        std::vector<std::string> calls;
        std::map<std::string, std::uint32_t> values;
        GUID active = kScheme;
        // Type 4 is REG_DWORD, and the size is in bytes. Both are handed out by read as they
        // stand, so a test can fake a value of the wrong kind.
        std::uint32_t type = 4;
        std::uint32_t size = 4;
        bool readFails = false;
    };
    explicit RecordingScheme(std::shared_ptr<Shared> s) : shared(std::move(s)) {}
    // Joins the power source and the setting, for example "ac 6C2993B0-8F48". The same text
    // indexes the value map and appears in the recorded write calls.
    static std::string key(bool ac, const GUID &setting) { return (ac ? "ac " : "dc ") + guidText(setting); }

    bool getActive(GUID &scheme) override
    {
        scheme = shared->active;
        return true;
    }
    // Also moves the active scheme, so a later getActive sees the activation as it would on a real
    // system.
    bool setActive(const GUID &scheme) override
    {
        shared->calls.push_back("activate " + guidText(scheme));
        shared->active = scheme;
        return true;
    }
    // The scheme and the group are ignored: there is one set of values whichever scheme is active.
    // A failing read returns before it touches the outputs.
    bool read(bool ac, const GUID &, const GUID &, const GUID &setting, std::uint32_t &type, std::uint32_t &value,
              std::uint32_t &size) override
    {
        if (shared->readFails)
            return false;
        type = shared->type;
        size = shared->size;
        // Indexing the map adds a zero entry for an unknown setting. Reading anything beyond the
        // prepared settings would therefore make the later comparison with the saved copy fail.
        value = shared->values[key(ac, setting)];
        return true;
    }
    bool write(bool ac, const GUID &scheme, const GUID &, const GUID &setting, std::uint32_t value) override
    {
        // The target scheme is part of the text although the values are not kept per scheme.
        // otherSchemeActiveAtStop relies on it to see where the old values went.
        shared->calls.push_back("write " + key(ac, setting) + " = " + std::to_string(value) + " in " +
                                guidText(scheme));
        shared->values[key(ac, setting)] = value;
        return true;
    }
    std::shared_ptr<Shared> shared;
};

// These texts must have the form guidText produces, eight and four upper-case digits, or the
// prepared values would not be found by read.
const char *const kScaling = "6C2993B0-8F48";
const char *const kDemote = "4B92D758-5A24";
const char *const kPromote = "7B224883-B3CC";

// Gives both power sources values that all differ from the targets 0, 100 and 100, so a start has
// six settings to change.
std::shared_ptr<RecordingScheme::Shared> balancedScheme()
{
    auto s = std::make_shared<RecordingScheme::Shared>();
    for (const char *mains : {"ac ", "dc "}) {
        s->values[std::string(mains) + kScaling] = 1;
        s->values[std::string(mains) + kDemote] = 40;
        s->values[std::string(mains) + kPromote] = 60;
    }
    return s;
}

} // namespace

// Each test hands the policy a scheme through initCpuPolicy, then drives it with cpuPolicyStart
// and cpuPolicyStop and looks at the recorded calls, the camera count, the thread or the log
// lines. The policy's state is process-wide, so init and cleanup bracket every test.
class TestCpuPolicy : public QObject
{
    Q_OBJECT

    static bool logged(const std::string &text)
    {
        // The lock is held for the whole search, since the usage thread may append a line while
        // the loop walks the vector.
        std::lock_guard<std::mutex> lock(g_linesMutex);
        for (const std::string &l : g_lines)
            if (l == text)
                return true;
        return false;
    }

private slots:
    void init()
    {
        {
            // The inner block releases the mutex before the calls below. A line logged from them
            // on this thread would enter collect, and locking a std::mutex twice from one thread
            // is not allowed.
            std::lock_guard<std::mutex> lock(g_linesMutex);
            g_lines.clear();
        }
        setLogSink(collect);
        putFlags(kFlagLogDebug, kFlagLogLevels);
        // Must come before startProcess, which is where the count is picked up. usageThread
        // repeats the pair for its own counts.
        overrideProcessorCount(4);
        startProcess("/nonexistent/liborvikcam.so"); // the count the policy reads
    }
    void cleanup()
    {
        // The policy is shut down first, so a thread left by a test such as
        // missingPowerFunctionsFallBack ends before the sink is removed and the next test begins.
        QVERIFY(shutdownCpuPolicy());
        QVERIFY(!cpuUsageThreadRunning());
        setLogSink(nullptr);
        overrideProcessorCount(0);
    }

    // Two cameras: the scheme changes at the first start only and comes back
    // at the second stop only, all six values as they were.
    void powerSchemeFromFirstStartToLastStop()
    {
        // The two powrprof lines looked for below need the trace flag as well as the debug level;
        // powerSchemeMarks checks that they stay away without it.
        putFlags(kFlagLogDebug | kFlagTrace, kFlagLogLevels | kFlagTrace);
        auto shared = balancedScheme();
        // A copy, not a reference: the map in shared is changed by the writes, and the final
        // comparison needs the old contents.
        const auto before = shared->values;
        initCpuPolicy(1, std::make_unique<RecordingScheme>(shared));
        QCOMPARE(cpuPolicy(), 1u);
        cpuPolicyStart(0);
        const std::size_t started = shared->calls.size();
        QCOMPARE(started, std::size_t(7)); // six writes, one activation
        QCOMPARE(shared->calls.back(), "activate " + guidText(kScheme));
        for (const char *mains : {"ac ", "dc "}) {
            QCOMPARE(shared->values[std::string(mains) + kScaling], 0u);
            QCOMPARE(shared->values[std::string(mains) + kDemote], 100u);
            QCOMPARE(shared->values[std::string(mains) + kPromote], 100u);
        }
        QVERIFY(logged("start_cpu_powrprof"));
        cpuPolicyStart(0);
        cpuPolicyStop(0);
        // The second start raises the count to two and the first stop lowers it to one. Neither
        // crosses zero, so no further call may be recorded.
        QCOMPARE(shared->calls.size(), started);
        QCOMPARE(streamingCameras(), 1u);
        cpuPolicyStop(0);
        QCOMPARE(streamingCameras(), 0u);
        // Seven calls from the start and seven from the stop: six old values written back and one
        // activation.
        QCOMPARE(shared->calls.size(), std::size_t(14));
        QVERIFY(shared->values == before);
        QVERIFY(logged("stop_cpu_powrprof"));
        // A stop without a start changes nothing.
        cpuPolicyStop(0);
        QCOMPARE(shared->calls.size(), std::size_t(14));
        QCOMPARE(streamingCameras(), 0u);
    }

    // Only values that differ from the targets and read as 4-byte DWORDs are
    // changed and restored; nothing marked writes and activates nothing.
    void powerSchemeMarks_data()
    {
        QTest::addColumn<int>("scaling");
        QTest::addColumn<int>("threshold");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("readFails");
        // Writes on both power sources plus one activation: scaling alone gives 2 + 1 = 3 calls,
        // the two thresholds give 4 + 1 = 5.
        QTest::addColumn<int>("startCalls");
        QTest::newRow("already at the targets") << 0 << 100 << 4 << 4 << false << 0;
        QTest::newRow("scaling only") << 1 << 100 << 4 << 4 << false << 3;
        QTest::newRow("thresholds only") << 0 << 50 << 4 << 4 << false << 5;
        // Both values differ from the targets here, so only the reported type keeps them from
        // being marked.
        QTest::newRow("not a DWORD") << 1 << 50 << 1 << 4 << false << 0;
        QTest::newRow("wrong size") << 1 << 50 << 4 << 8 << false << 0;
        QTest::newRow("read fails") << 1 << 50 << 4 << 4 << true << 0;
    }
    void powerSchemeMarks()
    {
        putFlags(kFlagLogDebug, kFlagLogLevels | kFlagTrace); // no trace: no policy lines
        QFETCH(int, scaling);
        QFETCH(int, threshold);
        QFETCH(int, type);
        QFETCH(int, size);
        QFETCH(bool, readFails);
        QFETCH(int, startCalls);
        auto shared = std::make_shared<RecordingScheme::Shared>();
        for (const char *mains : {"ac ", "dc "}) {
            shared->values[std::string(mains) + kScaling] = std::uint32_t(scaling);
            shared->values[std::string(mains) + kDemote] = std::uint32_t(threshold);
            shared->values[std::string(mains) + kPromote] = std::uint32_t(threshold);
        }
        shared->type = std::uint32_t(type);
        shared->size = std::uint32_t(size);
        shared->readFails = readFails;
        // Taken before the start. In the rows without writes it also proves that no setting was
        // touched.
        const auto before = shared->values;
        initCpuPolicy(1, std::make_unique<RecordingScheme>(shared));
        cpuPolicyStart(0);
        QCOMPARE(int(shared->calls.size()), startCalls);
        cpuPolicyStop(0);
        // The stop must mirror the start, writing back the same marked settings and activating
        // once, so a start with 3 calls ends at 6 in total.
        QCOMPARE(int(shared->calls.size()), startCalls ? 2 * startCalls : 0);
        QVERIFY(shared->values == before);
        QVERIFY(!logged("start_cpu_powrprof") && !logged("stop_cpu_powrprof"));
    }

    // Another scheme active at the last stop: the old values go back into the
    // kept scheme, which is not activated over the user's choice.
    void otherSchemeActiveAtStop()
    {
        auto shared = balancedScheme();
        initCpuPolicy(1, std::make_unique<RecordingScheme>(shared));
        cpuPolicyStart(0);
        // Changed behind the policy's back, as if the user had picked another scheme while a
        // camera was streaming.
        shared->active = kOtherScheme;
        // Drops the calls of the start, so the six counted below belong to the stop alone; a
        // seventh would be an activation.
        shared->calls.clear();
        cpuPolicyStop(0);
        QCOMPARE(shared->calls.size(), std::size_t(6));
        for (const std::string &c : shared->calls)
            QVERIFY2(c.rfind("write ", 0) == 0 && c.find(guidText(kScheme)) != std::string::npos, c.c_str());
    }

    // This system's scheme takes the targets from the first start and gives
    // its defaults back at the last stop.
    void systemSchemeRoundTrip()
    {
        std::unique_ptr<Win::PowerScheme> owned = Win::systemPowerScheme();
        // Ownership moves to the policy on the next line, and this plain pointer is used
        // afterwards. It stays valid only as long as the policy keeps the object, which this test
        // needs until its last read.
        Win::PowerScheme *scheme = owned.get();
        initCpuPolicy(1, std::move(owned));
        // Reads through the same object the policy writes to, in the order scaling, demote,
        // promote, first on mains and then on battery. Six values come back, matching the order of
        // the expected lists.
        const auto values = [scheme] {
            std::vector<std::uint32_t> out;
            GUID active{};
            scheme->getActive(active);
            for (bool ac : {true, false})
                for (const char *id : {"{6C2993B0-8F48-481F-BCC6-00DD2742AA06}", "{4B92D758-5A24-4851-A470-815D78AEE119}",
                                       "{7B224883-B3CC-4D79-819F-8374152CBE7C}"}) {
                    // Set to zero for each setting, so no value can carry over from the previous
                    // round of the loop.
                    std::uint32_t type = 0, value = 0, size = 0;
                    scheme->read(ac, active, GUID{}, *Win::parseGuid(id), type, value, size);
                    out.push_back(value);
                }
            return out;
        };
        const std::vector<std::uint32_t> defaults{1, 40, 60, 1, 40, 60};
        QCOMPARE(values(), defaults);
        cpuPolicyStart(0);
        QCOMPARE(values(), std::vector<std::uint32_t>({0, 100, 100, 0, 100, 100}));
        cpuPolicyStop(0);
        QCOMPARE(values(), defaults);
    }

    // Missing power functions: the error line, then the CPU-usage policy.
    void missingPowerFunctionsFallBack()
    {
        // The error level alone is enough for the fallback line, unlike the trace lines of the
        // other tests.
        putFlags(kFlagLogError, kFlagLogLevels);
        // A null scheme stands for the missing functions. Policy 1 was asked for, and the policy
        // reported afterwards is 2.
        initCpuPolicy(1, nullptr);
        QCOMPARE(cpuPolicy(), 2u);
        QVERIFY(logged("InitDll: failed to init powrprof, force cpu policy to usage"));
        cpuPolicyStart(0);
        QVERIFY(cpuUsageThreadRunning());
    }

    // Which cameras start the CPU-usage thread, and when it ends.
    void usageThread_data()
    {
        QTest::addColumn<unsigned>("policy");
        QTest::addColumn<unsigned>("processors");
        QTest::addColumn<qulonglong>("modelFlags");
        QTest::addColumn<bool>("thread");
        QTest::newRow("policy 2") << 2u << 4u << 0ull << true;
        QTest::newRow("values above 2 mean 2") << 7u << 2u << 0ull << true;
        QTest::newRow("one processor") << 2u << 1u << 0ull << false;
        // The two model rows use a policy and a processor count that would otherwise start the
        // thread, so the flag alone decides.
        QTest::newRow("model without the usage policy") << 2u << 4u << qulonglong(kModelNoUsagePolicy) << false;
        QTest::newRow("model without any policy") << 2u << 4u << qulonglong(kModelNoCpuPolicy) << false;
        QTest::newRow("policy 0") << 0u << 4u << 0ull << false;
        QTest::newRow("policy 1") << 1u << 4u << 0ull << false;
    }
    void usageThread()
    {
        QFETCH(unsigned, policy);
        QFETCH(unsigned, processors);
        QFETCH(qulonglong, modelFlags);
        QFETCH(bool, thread);
        // Set before the policy runs, because the two thread lines checked at the end are only
        // expected with verbose and trace on.
        putFlags(kFlagLogVerbose | kFlagTrace, kFlagLogLevels | kFlagTrace);
        overrideProcessorCount(processors);
        // Run again after the override, since the start-up in init took the count of 4.
        startProcess("/nonexistent/liborvikcam.so");
        initCpuPolicy(policy, std::make_unique<RecordingScheme>(balancedScheme()));
        cpuPolicyStart(modelFlags);
        cpuPolicyStart(modelFlags);
        QCOMPARE(cpuUsageThreadRunning(), thread);
        cpuPolicyStop(modelFlags);
        // With two starts, the first stop leaves one camera streaming, so the thread must live on
        // until the second stop.
        QCOMPARE(cpuUsageThreadRunning(), thread);
        cpuPolicyStop(modelFlags);
        QVERIFY(!cpuUsageThreadRunning());
        QCOMPARE(streamingCameras(), 0u);
        // The log lines must agree with the thread: present when it ran, absent when it was never
        // started.
        QCOMPARE(logged("cleanup_cpu_usage"), thread);
        QCOMPARE(logged("thread_cpu_usage: -->"), thread);
    }

    // Detach with a camera still streaming ends the thread within its bound.
    void shutdownEndsTheThread()
    {
        // Policy 2 does not use the power scheme, so a null one is fine here.
        initCpuPolicy(2, nullptr);
        cpuPolicyStart(0);
        QVERIFY(cpuUsageThreadRunning());
        QVERIFY(shutdownCpuPolicy(5000));
        QVERIFY(!cpuUsageThreadRunning());
        // No stop was called: the shutdown itself has to bring the count back to zero, or the next
        // start would not count as the first.
        QCOMPARE(streamingCameras(), 0u);
    }

    // The "CpuPolicy" switch of the start-up; the wrong type keeps policy 1.
    void policySwitch_data()
    {
        QTest::addColumn<bool>("dword");
        QTest::addColumn<unsigned>("value");
        QTest::addColumn<unsigned>("policy");
        QTest::newRow("0") << true << 0u << 0u;
        QTest::newRow("2") << true << 2u << 2u;
        QTest::newRow("7 means 2") << true << 7u << 2u;
        QTest::newRow("as text") << false << 2u << 1u;
    }
    void policySwitch()
    {
        QFETCH(bool, dword);
        QFETCH(unsigned, value);
        QFETCH(unsigned, policy);
        // For the text row only the type is changed and the stored bytes stay those of the number.
        // The switch must therefore be refused for its type, giving 1 although the value says 2.
        RegValue v = RegValue::fromDword(value);
        if (!dword)
            v.type = REG_SZ;
        RegKey::setValue(RegRoot::LocalMachine, "SYSTEM", "CpuPolicy", v);
        // The switch is read during start-up, so the value has to be in the registry before this
        // call.
        startProcess("/nonexistent/liborvikcam.so");
        QCOMPARE(cpuPolicy(), policy);
        QCOMPARE(loadSwitches().cpuPolicy, policy);
        // The registry value outlives the test and init runs a start-up before each one, so 1 is
        // put back for those that follow.
        RegKey::setValue(RegRoot::LocalMachine, "SYSTEM", "CpuPolicy", RegValue::fromDword(1));
    }

    void load_data()
    {
        QTest::addColumn<int>("kernel");
        QTest::addColumn<int>("user");
        QTest::addColumn<int>("idle");
        QTest::addColumn<unsigned>("load");
        QTest::newRow("idle") << 100 << 0 << 100 << 0u;
        // Kernel time includes idle time, so the total is 60 + 40 = 100. With 80 of it idle, 20 is
        // busy, which gives 20 percent.
        QTest::newRow("a fifth") << 60 << 40 << 80 << 20u;
        QTest::newRow("busy") << 10 << 90 << 0 << 100u;
        // The total is zero here, so a plain division would have nothing to divide by; the result
        // is defined as 0.
        QTest::newRow("no time passed") << 0 << 0 << 0 << 0u;
        // The idle time of 50 exceeds the total of 10. An unsigned subtraction would wrap to a
        // huge number, so the load has to come out as 0.
        QTest::newRow("idle beyond the total") << 10 << 0 << 50 << 0u;
    }
    void load()
    {
        QFETCH(int, kernel);
        QFETCH(int, user);
        QFETCH(int, idle);
        QFETCH(unsigned, load);
        // The counters start at different non-zero values, so only a result taken from the
        // differences can match.
        const Win::SystemTimes first{1000, 2000, 500};
        const Win::SystemTimes last{1000 + std::uint64_t(kernel), 2000 + std::uint64_t(user), 500 + std::uint64_t(idle)};
        QCOMPARE(systemLoad(first, last), load);
    }

    void systemTimesRead()
    {
        Win::SystemTimes s;
        QVERIFY(Win::systemTimes(s));
        // Holds because the kernel counter includes the idle one, the convention systemLoad
        // depends on.
        QVERIFY(s.kernel >= s.idle);
        QVERIFY(s.kernel + s.user > 0);
    }
};

QTEST_GUILESS_MAIN(TestCpuPolicy)
#include "tst_cpupolicy.moc"
