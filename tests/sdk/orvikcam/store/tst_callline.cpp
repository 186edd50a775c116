/*
 * Checks how a logged call is turned into text: the formatting of its arguments, the length limit,
 * the name put in front and the log levels that let the line through. The formatting tests go
 * straight to formatCallArgs through a small variadic wrapper and compare the returned string. The
 * line and level tests call callLine, whose output reaches a sink that stores lines in a global
 * vector. That vector and the log flags are process-wide, so init sets them up before each test
 * and cleanup takes the sink away again.
 */
#include "callline.h"
#include "orvikcamlog.h"
#include "processstate.h"

#include <QTest>

#include <string>
#include <vector>

namespace {

// Emptied by init before each test, which is why lineForms can expect exactly one entry and read
// it at index 0.
std::vector<std::string> g_lines;

void collect(const char *line)
{
    g_lines.emplace_back(line);
}

// formatCallArgs takes a va_list, so this wrapper builds one from ordinary arguments. The compiler
// does not check them against fmt here, so each call must pass the types its conversions read.
std::string format(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::string text = orvikcam::formatCallArgs(fmt, args);
    va_end(args);
    return text;
}

} // namespace

class TestCallLine : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        g_lines.clear();
        orvikcam::setLogSink(collect);
        orvikcam::putFlags(orvikcam::kFlagLogDebug, orvikcam::kFlagLogLevels);
    }

    void cleanup()
    {
        orvikcam::setLogSink(nullptr);
        orvikcam::putFlags(0, orvikcam::kFlagLogLevels);
    }

    void wideTexts_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("ascii") << QString("9-ffff") << QByteArray("9-ffff");
        QTest::newRow("accented") << QString::fromUtf8("Kamera \xc3\xa4") << QByteArray("Kamera \xc3\xa4");
        // U+1F600 takes two UTF-16 units, which must be joined into one four-byte UTF-8 sequence
        // instead of being converted one by one.
        QTest::newRow("surrogate pair") << QString::fromUcs4(U"x\U0001F600y") << QByteArray("x\xf0\x9f\x98\x80y");
        // An unpaired surrogate becomes U+FFFD (EF BF BD) and the text after it survives. The
        // literal is split before "a" because a hexadecimal escape would otherwise take that
        // letter as another digit.
        QTest::newRow("lone high surrogate") << QString(QChar(0xD800)) + "a" << QByteArray("\xef\xbf\xbd" "a");
        QTest::newRow("lone low surrogate") << QString(QChar(0xDC00)) << QByteArray("\xef\xbf\xbd");
        QTest::newRow("empty") << QString() << QByteArray();
    }

    void wideTexts()
    {
        QFETCH(QString, id);
        QFETCH(QByteArray, expected);
        const std::u16string text(reinterpret_cast<const char16_t *>(id.utf16()), std::size_t(id.size()));
        QCOMPARE(QByteArray::fromStdString(format("%ls", text.c_str())), expected);
        // The number after the text shows that the wide argument was consumed correctly and the
        // next one is still read from its own place.
        QCOMPARE(QByteArray::fromStdString(format("<%ls>, %d", text.c_str(), 7)), "<" + expected + ">, 7");
    }

    void conversions()
    {
        int value = 0;
        QCOMPARE(format("%ls", static_cast<const char16_t *>(nullptr)), std::string());
        QCOMPARE(format("%s", static_cast<const char *>(nullptr)), std::string("(null)"));
        // %hu keeps the low 16 bits: 70000 - 65536 = 4464.
        QCOMPARE(format("%hu, %hu", 70000, 5), std::string("4464, 5"));
        QCOMPARE(format("0x%04x, 0x%08x, 0x%02x", 0x12u, 0xABCDu, 0x31u), std::string("0x0012, 0x0000abcd, 0x31"));
        QCOMPARE(format("%c, %u, %d", 'I', 49u, -3), std::string("I, 49, -3"));
        QCOMPARE(format("%u %u, %hu, %u", 350000u, 1000u, 500, 100u), std::string("350000 1000, 500, 100"));
        QCOMPARE(format("%p", static_cast<void *>(nullptr)), std::string("(nil)"));
        // Both stars take an int from the arguments: 4 is the width for 7, and 2 is the precision
        // that cuts "abc" to "ab".
        QCOMPARE(format("%*d|%.*s|%%", 4, 7, 2, "abc"), std::string("   7|ab|%"));
        QCOMPARE(format("%ld %llu %zu", -5L, 6ULL, std::size_t(8)), std::string("-5 6 8"));
        QCOMPARE(format("%.2f", 1.5), std::string("1.50"));
        // %n must use up its pointer argument without storing through it: nothing is printed for
        // it and value stays 0.
        QCOMPARE(format("%d%n!", 1, &value), std::string("1!"));
        QCOMPARE(value, 0);
        QCOMPARE(format("50%"), std::string("50%"));
        QCOMPARE(format("%y"), std::string("%y"));
    }

    // Arguments stop at 2047 bytes, never inside a character.
    void longTextsAreCut()
    {
        const std::u16string ascii(5000, u'a');
        QCOMPARE(format("%ls", ascii.c_str()).size(), std::size_t(2047));
        // Each of these characters takes two UTF-8 bytes, so 1023 of them fill 2046 bytes. The one
        // byte left under the limit cannot hold another.
        const std::u16string wide(3000, u'\u00e4');
        const std::string cut = format("%ls", wide.c_str());
        QCOMPARE(cut.size(), std::size_t(2046));
        QCOMPARE(QString::fromStdString(cut), QString(1023, QChar(0xe4)));
        QCOMPARE(format("%s", std::string(4000, 'b').c_str()).size(), std::size_t(2047));
    }

    void lineForms_data()
    {
        QTest::addColumn<QByteArray>("logName");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("camera interface") << QByteArray("Vyracam_put_Name") << QByteArray("Orvikcam_put_Name: arg = (1-2, n)");
        QTest::newRow("replug") << QByteArray("Videvor_Ezezuz") << QByteArray("Orvikcam_Ezezuz: arg = (1-2, n)");
        QTest::newRow("own name") << QByteArray("DllGigeWriteId") << QByteArray("DllGigeWriteId: arg = (1-2, n)");
    }

    void lineForms()
    {
        QFETCH(QByteArray, logName);
        QFETCH(QByteArray, expected);
        orvikcam::callLine(logName.constData(), "%ls, %s", u"1-2", "n");
        QCOMPARE(g_lines.size(), std::size_t(1));
        QCOMPARE(QByteArray::fromStdString(g_lines[0]), expected);
    }

    // Debug, detail and verbose write call lines; none and error do not.
    void gate_data()
    {
        QTest::addColumn<unsigned>("level");
        QTest::addColumn<bool>("written");
        QTest::newRow("none") << 0u << false;
        QTest::newRow("error") << 0x100u << false;
        QTest::newRow("debug") << 0x200u << true;
        QTest::newRow("detail") << 0x40000u << true;
        QTest::newRow("verbose") << 0x8000u << true;
        QTest::newRow("trace alone") << 0x10000u << false;
    }

    void gate()
    {
        QFETCH(unsigned, level);
        QFETCH(bool, written);
        // The flags are saved whole and put back before the comparison, because a failing QCOMPARE
        // returns from the function at once.
        const unsigned saved = orvikcam::processState().flags.load();
        orvikcam::putFlags(level, orvikcam::kFlagLogLevels | orvikcam::kFlagTrace);
        orvikcam::callLine("Vyracam_Open", "%ls", u"x");
        orvikcam::putFlags(saved, 0xFFFFFFFFu);
        QCOMPARE(!g_lines.empty(), written);
    }
};

QTEST_GUILESS_MAIN(TestCallLine)
#include "tst_callline.moc"
