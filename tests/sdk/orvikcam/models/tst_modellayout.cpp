/*
 * Checks the binary layout of the camera records by comparing member offsets and type sizes in the
 * built library with a fixed table. initTestCase must find pahole first, since layout starts the
 * program from the stored path. Each table row then runs pahole again for its type, and offsets
 * looks up one member in the parsed result.
 */
#include "testkit.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

// The record layout as built into liborvikcam.so, read back from its debug
// information with pahole.
class TestModelLayout : public QObject
{
    Q_OBJECT

    QString m_pahole;

    // pahole's listing of one type: member -> offset, "size" -> the size.
    QMap<QString, int> layout(const QString &type)
    {
        QProcess p;
        p.start(m_pahole, {"-C", type, ORVIKCAM_LIB});
        // A timeout or an error exit yields an empty map, which offsets reports as a missing
        // member.
        if (!p.waitForFinished(60000) || p.exitCode() != 0)
            return {};
        QMap<QString, int> members;
        // Matches a name, optional array bounds and the semicolon, then a trailing note with
        // offset and size. A line for x[4] noted with 176 and 8 gives x -> 176, which is 0x0B0 in
        // the table; the size is matched but not kept.
        const QRegularExpression member(R"((\w+)(\[\d+\])*;\s+/\*\s+(\d+)\s+\d+\s+\*/)");
        const QRegularExpression size(R"(/\* size: (\d+),)");
        for (const QString &line : QString::fromUtf8(p.readAllStandardOutput()).split('\n')) {
            const QRegularExpressionMatch m = member.match(line);
            if (m.hasMatch())
                members.insert(m.captured(1), m.captured(3).toInt());
            const QRegularExpressionMatch s = size.match(line);
            if (s.hasMatch())
                members.insert("size", s.captured(1).toInt());
        }
        return members;
    }

private slots:
    void initTestCase()
    {
        // A skip in initTestCase makes Qt Test skip the whole class, so a machine without the tool
        // reports no failures.
        m_pahole = QStandardPaths::findExecutable("pahole");
        if (m_pahole.isEmpty())
            QSKIP("pahole (dwarves) is not installed");
    }

    void offsets_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("member");
        QTest::addColumn<int>("offset");
        // The numbers support each other: compact starts at 0x160 = 352, and 352 + 152, the size
        // of OrvikcamModelV1, makes the 504 of OrvikcamModel. In ModelSlot, 8 + 504 gives 512. A
        // changed record therefore usually touches several rows.
        const struct {
            const char *type, *member;
            int offset;
        } rows[] = {
            {"OrvikcamModel", "size", 504},
            {"OrvikcamModel", "displayName", 0x000},
            {"OrvikcamModel", "flags", 0x008},
            {"OrvikcamModel", "pixelWidthUm", 0x024},
            {"OrvikcamModel", "sizes", 0x02C},
            {"OrvikcamModel", "productIds", 0x0B0},
            {"OrvikcamModel", "classCode", 0x0B8},
            {"OrvikcamModel", "resTable", 0x0C0},
            {"OrvikcamModel", "sensorWidth", 0x0D0},
            {"OrvikcamModel", "hasCurve", 0x0E0},
            {"OrvikcamModel", "bitDepth", 0x0E6},
            {"OrvikcamModel", "defaultUsmStrength", 0x0EA},
            {"OrvikcamModel", "defaultTecTarget", 0x0F4},
            {"OrvikcamModel", "colorMatrix", 0x0F8},
            {"OrvikcamModel", "wbGain", 0x140},
            {"OrvikcamModel", "gainMin", 0x14C},
            {"OrvikcamModel", "maxHeat", 0x154},
            {"OrvikcamModel", "maxLightSource", 0x158},
            {"OrvikcamModel", "compact", 0x160},
            {"OrvikcamModelV1", "size", 152},
            {"OrvikcamModelV1", "sizes", 24},
            {"OrvikcamResolution", "size", 20},
            {"OrvikcamDevice", "size", 264},
            {"OrvikcamDevice", "id", 128},
            {"OrvikcamDevice", "model", 256},
            {"ModelSlot", "size", 512},
            {"ModelSlot", "record", 8},
        };
        for (const auto &r : rows)
            QTest::addRow("%s.%s", r.type, r.member) << QString(r.type) << QString(r.member) << r.offset;
    }

    void offsets()
    {
        QFETCH(QString, type);
        QFETCH(QString, member);
        QFETCH(int, offset);
        const QMap<QString, int> members = layout(type);
        // The check has to come before the comparison: value() returns 0 for an absent key, which
        // would pass for a member expected at offset 0, such as displayName.
        QVERIFY2(members.contains(member), qPrintable(type + " has no " + member + " in the library"));
        QCOMPARE(members.value(member), offset);
    }
};

TV_TEST_MAIN(TestModelLayout)
#include "tst_modellayout.moc"
