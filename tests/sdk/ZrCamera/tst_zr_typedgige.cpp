// The GigE name rules of the typed feature exports on a scripted GigE camera
// set: "ReverseXY" written through two integer writes and read through two
// enumeration reads, "UserSetSelector" reloading the stored parameters.
#include "ZrCamera.h"
#include "cameraset.h"
#include "gigefeatures.h"
#include "handletable.h"
#include "testkit.h"

#include <QTemporaryDir>

#include <map>
#include <string>
#include <vector>

namespace {

// Stands in for an opened GigE camera behind a real handle. It logs integer and enumeration
// writes, answers enumeration reads from a table, fails the names a test lists and counts
// parameter reloads. The other overrides just report success or a fixed state.
class ScriptedGige : public ZR_CC_CameraSet, public ZrGigeFeatureAccess
{
public:
    explicit ScriptedGige(const ZrDeviceInfo &info) : ZR_CC_CameraSet(info)
    {
        // The name rules depend on this kind: userSetSelectorReloads changes it and the same call
        // is refused.
        kind = ZR_TRANSPORT_GIGE;
        opened = 1;
    }
    std::uint32_t Open() override { return 0; }
    std::uint32_t Close() override { return 0; }
    bool IsOpened() override { return opened != 0; }
    bool IsConnected() override { return true; }
    bool IsGrabbing() override { return false; }
    std::uint32_t StartGrab() override { return 0; }
    std::uint32_t StopGrab() override { return 0; }
    std::uint32_t LoadEepParams() override
    {
        ++loads;
        return 0;
    }
    std::uint32_t ReadEepParam(std::uint8_t *) override { return 0; }
    std::uint32_t SetIntFeature(const char *name, std::int32_t value) override
    {
        // The write is logged before the failure is looked up, so a test also sees the writes that
        // failed.
        writes.push_back(std::string(name) + "=" + std::to_string(value));
        const auto it = failures.find(name);
        return it == failures.end() ? 0 : it->second;
    }
    std::uint32_t GetIntFeature(const char *, ZrIntValue *) override { return 0; }
    std::uint32_t GetEnumFeature(const char *name, ZrEnumValue *value) override
    {
        // A listed failure returns before the value is touched, as the failing read in reverseRead
        // needs.
        const auto f = failures.find(name);
        if (f != failures.end())
            return f->second;
        // A name no test has set reads as 0, because the map adds it with that value.
        value->current = enums[name];
        // Differs from the 4 the caller presets in reverseRead, so a count copied through to the
        // caller would show.
        value->count = 9;
        return 0;
    }
    std::uint32_t SetEnumFeature(const char *name, std::uint32_t value) override
    {
        // Shares one log with the integer writes; the failures table is not consulted here.
        writes.push_back(std::string(name) + "=" + std::to_string(value));
        return 0;
    }
    std::uint32_t GetBoolFeature(const char *, std::uint8_t *) override { return 0; }
    std::uint32_t SetBoolFeature(const char *, std::uint8_t) override { return 0; }
    std::uint32_t GetStringFeature(const char *, char *) override { return 0; }
    std::uint32_t SetStringFeature(const char *, const char *) override { return 0; }
    std::uint32_t GetFloatFeature(const char *, ZrFloatValue *) override { return 0; }
    std::uint32_t SetFloatFeature(const char *, float) override { return 0; }

    std::vector<std::string> writes;
    // Both are keyed by feature name: the value an enumeration reads as, and the status a call
    // returns in place of 0.
    std::map<std::string, std::uint32_t> enums, failures;
    int loads = 0;
};

} // namespace

class TestZrTypedGige : public QObject
{
    Q_OBJECT

    QTemporaryDir m_logDir;
    // The test keeps its own reference to the set behind the handle, so it can script the camera
    // and read the log while the exports run on it.
    std::shared_ptr<ScriptedGige> m_set;
    ZrHandle m_handle = nullptr;

private slots:
    void initTestCase() { QCOMPARE(ZR_CC_SetSDKLogPath(m_logDir.path().toUtf8().constData()), ZR_OK); }
    // A new set and handle for each row, so writes, failures and the reload count start empty.
    void init()
    {
        m_set = std::make_shared<ScriptedGige>(ZrDeviceInfo{});
        m_handle = Zr::installHandleForTest(0, m_set);
    }
    void cleanup()
    {
        // The handle goes first, while the test still holds the set it was made from.
        ZR_CC_DestroyHandle(m_handle);
        m_set.reset();
    }

    void reverseWrite_data()
    {
        QTest::addColumn<qint64>("value");
        QTest::addColumn<QString>("failing");
        QTest::addColumn<uint>("status");
        QTest::addColumn<QStringList>("writes");
        // The list is in call order: ReverseX is cleared before ReverseY takes the value.
        QTest::newRow("2") << qint64(2) << QString() << 0u << QStringList{"ReverseX=0", "ReverseY=2"};
        // For 0 a single write to ReverseY is enough and ReverseX is left alone.
        QTest::newRow("0") << qint64(0) << QString() << 0u << QStringList{"ReverseY=0"};
        // A value outside the rule writes nothing and still returns 0.
        QTest::newRow("7") << qint64(7) << QString() << 0u << QStringList{};
        // A failing ReverseX does not stop the write to ReverseY, and the caller gets the first
        // write's code, 5.
        QTest::newRow("first failure, second still made")
            << qint64(3) << QString("ReverseX") << 5u << QStringList{"ReverseX=0", "ReverseY=3"};
    }
    void reverseWrite()
    {
        QFETCH(qint64, value);
        QFETCH(QString, failing);
        QFETCH(uint, status);
        QFETCH(QStringList, writes);
        if (!failing.isEmpty())
            m_set->failures[failing.toStdString()] = 5;
        QCOMPARE(ZR_CC_SetIntValue(m_handle, "ReverseXY", value), status);
        QStringList got;
        for (const auto &w : m_set->writes)
            got << QString::fromStdString(w);
        QCOMPARE(got, writes);
    }

    void reverseRead_data()
    {
        QTest::addColumn<uint>("x");
        QTest::addColumn<uint>("y");
        QTest::addColumn<QString>("failing");
        QTest::addColumn<uint>("status");
        QTest::addColumn<uint>("current");
        // 77 is what the caller put in beforehand. With ReverseX at 1 the call succeeds but does
        // not store, though ReverseY reads 2.
        QTest::newRow("ReverseX 1: untouched") << 1u << 2u << QString() << 0u << 77u;
        QTest::newRow("ReverseX 0, ReverseY 3") << 0u << 3u << QString() << 0u << 3u;
        QTest::newRow("ReverseX 0, ReverseY 0") << 0u << 0u << QString() << 0u << 0u;
        // ReverseY counts as the combined value when it is in range: 3 is passed on, 5 is not, and
        // the status is 0 either way.
        QTest::newRow("ReverseY 5: untouched") << 0u << 5u << QString() << 0u << 77u;
        // The failed read's own code comes back and the caller's value stays.
        QTest::newRow("ReverseY fails") << 0u << 1u << QString("ReverseY") << 8191u << 77u;
    }
    void reverseRead()
    {
        QFETCH(uint, x);
        QFETCH(uint, y);
        QFETCH(QString, failing);
        QFETCH(uint, status);
        QFETCH(uint, current);
        m_set->enums["ReverseX"] = x;
        m_set->enums["ReverseY"] = y;
        if (!failing.isEmpty())
            m_set->failures[failing.toStdString()] = 8191;
        ZrEnumValue v{};
        // Neither preset matches a value the camera would return, so an unwanted store shows up.
        v.current = 77;
        v.count = 4;
        QCOMPARE(ZR_CC_GetEnumValue(m_handle, "ReverseXY", &v), status);
        QCOMPARE(v.current, current);
        QCOMPARE(v.count, 4u); // only current is ever written
    }

    void userSetSelectorReloads()
    {
        // Writing the selector reloads the stored parameters once; the TriggerMode write after it
        // must leave the count at 1.
        QCOMPARE(ZR_CC_SetEnumValue(m_handle, "UserSetSelector", 1), ZR_OK);
        QCOMPARE(m_set->loads, 1);
        QCOMPARE(ZR_CC_SetEnumValue(m_handle, "TriggerMode", 1), ZR_OK);
        QCOMPARE(m_set->loads, 1);
        // Other kinds: the rules stay with their transport.
        m_set->kind = 3;
        // The object still offers the GigE feature calls, so it is the kind field that decides
        // whether the export accepts it.
        QCOMPARE(ZR_CC_SetEnumValue(m_handle, "UserSetSelector", 1), ZR_E_BAD_KIND);
    }
};

QTEST_GUILESS_MAIN(TestZrTypedGige)
#include "tst_zr_typedgige.moc"
