/*
 * Looks up camera features by name and checks the registers, limits, descriptions and ranges the
 * table reports. Lookups return a result code and write the value through a pointer: 0 is success,
 * 2 an unknown or null name, 3 a null output, and the range check adds 5 for a value outside the
 * limits. Each test takes its own table from gige(), so a range changed in one does not reach
 * another.
 */
#include "testkit.h"

#include "featuretable.h"

#include <cstring>

// The GigE feature table: lookups by exact name, limit registers, ranges.

class TstZrFeature : public QObject
{
    Q_OBJECT

private slots:
    void registers_data();
    void registers();
    void nodes();
    void ranges();
    void nullOutputs();

private:
    // Builds a new table from the library's rows on each call and returns it by value.
    static FeatureTable gige()
    {
        std::size_t count = 0;
        const FeatureRow *rows = gigeFeatureRows(&count);
        return FeatureTable(rows, count);
    }
};

void TstZrFeature::registers_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<uint>("reg");
    QTest::addColumn<uint>("regResult");
    QTest::addColumn<uint>("minimum");
    QTest::addColumn<uint>("maximum");
    QTest::addColumn<uint>("limitResult");
    // In the rows that are found, the maximum register lies 4 above the minimum: 0x7048 and 0x704C
    // here.
    QTest::newRow("ExposureTime") << QByteArray("ExposureTime") << 0x34024u << 0u << 0x7048u << 0x704Cu << 0u;
    QTest::newRow("Width") << QByteArray("Width") << 0x14010u << 0u << 0x7030u << 0x7034u << 0u;
    QTest::newRow("GevSCPD") << QByteArray("GevSCPD") << 0x0D08u << 0u << 0x7234u << 0x7238u << 0u;
    QTest::newRow("UserSetSelector") << QByteArray("UserSetSelector") << 0x7FF4u << 0u << 0x7FF8u << 0x7FFCu << 0u;
    // A feature without limits still reports success. Its minimum register is 65535 and the
    // maximum follows the same rule, 65535 + 4 = 65539, so callers cannot tell from the result
    // code that there are no limits.
    QTest::newRow("DeviceModelName no limits")
        << QByteArray("DeviceModelName") << 0x0068u << 0u << 65535u << 65539u << 0u;
    // Names are case-sensitive, and the failed limit lookups give the same code 2.
    QTest::newRow("width is not Width") << QByteArray("width") << 0u << 2u << 0u << 0u << 2u;
    QTest::newRow("empty name") << QByteArray("") << 0u << 2u << 0u << 0u << 2u;
}

void TstZrFeature::registers()
{
    QFETCH(QByteArray, name);
    QFETCH(uint, reg);
    QFETCH(uint, regResult);
    QFETCH(uint, minimum);
    QFETCH(uint, maximum);
    QFETCH(uint, limitResult);
    const FeatureTable table = gige();
    std::uint32_t out = 0;
    QCOMPARE(table.RegisterOf(name.constData(), &out), regResult);
    // After a failed lookup only the code is compared; the outputs are left unchecked.
    if (regResult == 0)
        QCOMPARE(out, reg);
    std::uint32_t min = 0, max = 0;
    QCOMPARE(table.MinRegisterOf(name.constData(), &min), limitResult);
    QCOMPARE(table.MaxRegisterOf(name.constData(), &max), limitResult);
    if (limitResult == 0) {
        QCOMPARE(min, minimum);
        QCOMPARE(max, maximum);
    }
    // IndexOf must agree with RegisterOf about which names exist: an index of 0 or more exactly
    // when the lookup succeeds.
    QCOMPARE(table.IndexOf(name.constData()) >= 0, regResult == 0);
}

void TstZrFeature::nodes()
{
    const FeatureTable table = gige();
    const auto &nodes = table.nodes();
    QCOMPARE(int(nodes.size()), 50);
    QCOMPARE(QByteArray(nodes.front().name), QByteArray("GevMACAddress"));
    QCOMPARE(QByteArray(nodes.back().name), QByteArray("ExposureTime"));
    // IndexOf gives a position in nodes(), so it can be used directly as a subscript, but only for
    // a name that exists, since -1 would become a huge index.
    const FeatureNode &strobe = nodes[std::size_t(table.IndexOf("StrobeEnable"))];
    QCOMPARE(QByteArray(strobe.description), QByteArray("StrobeEnable"));
    QCOMPARE(QByteArray(strobe.typeName), QByteArray("Integer"));
    // Descriptions are GBK bytes: "曝光时间".
    const FeatureNode &exposure = nodes.back();
    QCOMPARE(QByteArray(exposure.description), QByteArray("\xC6\xD8\xB9\xE2\xCA\xB1\xBC\xE4"));
    QCOMPARE(QByteArray(nodes[std::size_t(table.IndexOf("Gamma"))].typeName), QByteArray("Float"));
    QCOMPARE(QByteArray(nodes[std::size_t(table.IndexOf("ReverseX"))].typeName), QByteArray("Enumeration"));
    QCOMPARE(QByteArray(nodes[std::size_t(table.IndexOf("DeviceUserID"))].typeName), QByteArray("String"));
    // Keys in ascending order, nodes in the same order.
    const auto keys = table.keys();
    // Ties three views together by position: key i, the row stored under it, and node i must have
    // the same name. Strictly rising keys also rule out duplicates.
    for (std::size_t i = 0; i < keys.size(); ++i) {
        QCOMPARE(QByteArray(nodes[i].name), QByteArray(table.row(keys[i])->at(0).c_str()));
        if (i)
            QVERIFY(keys[i - 1] < keys[i]);
        // Until SetRange is called, every node has the same wide default range, and node id -1.
        QCOMPARE(nodes[i].minimum, -9999999);
        QCOMPARE(nodes[i].maximum, 9999999);
        QCOMPARE(nodes[i].nodeId, -1);
    }
    // A row with an unknown type code gets no type name.
    const FeatureRow odd[] = {{1, "Odd", "odd", "64", "0", "65535"}};
    QCOMPARE(QByteArray(FeatureTable(odd, 1).nodes()[0].typeName), QByteArray());
}

void TstZrFeature::ranges()
{
    FeatureTable table = gige();
    struct Case {
        const char *name;
        std::int32_t value;
        std::uint32_t result;
    };
    // Both limits are inclusive: 9999999 passes and 10000000 gives 5. An unknown name passes with
    // any value, so result 0 does not prove that the feature exists.
    const Case before[] = {{"Gain", 9999999, 0}, {"Gain", 10000000, 5}, {"Gain", -9999999, 0},
                           {"Gain", -10000000, 5}, {"NoSuchFeature", 2000000000, 0}};
    for (const Case &c : before)
        QCOMPARE(table.CheckRange(c.name, c.value), c.result);
    // Replaces the default range for this one feature; afterwards 480 passes, while 481 and -1
    // give 5.
    table.SetRange("Gain", 0, 480);
    const Case after[] = {{"Gain", 0, 0}, {"Gain", 480, 0}, {"Gain", 481, 5}, {"Gain", -1, 5}};
    for (const Case &c : after)
        QCOMPARE(table.CheckRange(c.name, c.value), c.result);
    // 7 is neither of the expected limits, so a value that was not written is noticed.
    std::int32_t min = 7, max = 7;
    QCOMPARE(table.GetRange("Gain", &min, &max), 0u);
    QCOMPARE(min, 0);
    QCOMPARE(max, 480);
    min = max = 7;
    // Setting a range for an unknown name is ignored, and reading it back returns 0 without
    // touching the outputs. A caller has to ask IndexOf first if it needs to know whether the name
    // exists.
    table.SetRange("NoSuchFeature", 1, 2);
    QCOMPARE(table.GetRange("NoSuchFeature", &min, &max), 0u);
    QCOMPARE(min, 7);
    QCOMPARE(max, 7);
}

// A null output for a known name gives 3. A null name is treated like an unknown one, with 2 from
// the lookup and -1 from IndexOf.
void TstZrFeature::nullOutputs()
{
    const FeatureTable table = gige();
    QCOMPARE(table.RegisterOf("Width", nullptr), 3u);
    QCOMPARE(table.MinRegisterOf("Width", nullptr), 3u);
    QCOMPARE(table.MaxRegisterOf("Width", nullptr), 3u);
    std::uint32_t out = 0;
    QCOMPARE(table.RegisterOf(nullptr, &out), 2u);
    QCOMPARE(table.IndexOf(nullptr), -1);
}

QTEST_APPLESS_MAIN(TstZrFeature)
#include "tst_zr_feature.moc"
