/*
 * Checks two table-driven conversions: UTF-8 to UTF-16 and back, and GUID text to its 16 bytes.
 * Malformed input is treated differently in each: bad UTF-8 is replaced and the conversion goes
 * on, while a bad GUID gives no result at all.
 */
#include "testkit.h"

#include "guid.h"
#include "wintext.h"

#include <QtTest>

// Text and GUID conversions of the Windows stand-ins.
class TestWinText : public QObject
{
    Q_OBJECT

private slots:
    void utf16FromUtf8_data()
    {
        QTest::addColumn<QByteArray>("utf8");
        QTest::addColumn<QString>("utf16");
        QTest::addColumn<bool>("roundTrip");
        QTest::newRow("ascii") << QByteArray("abc") << QString("abc") << true;
        QTest::newRow("two bytes") << QByteArray("\xc3\xa9") << QString(QChar(0xe9)) << true;
        QTest::newRow("three bytes") << QByteArray("\xe2\x82\xac") << QString(QChar(0x20ac)) << true;
        // U+1F600 does not fit in one UTF-16 unit and becomes the surrogate pair D83D DE00.
        QTest::newRow("four bytes") << QByteArray("\xf0\x9f\x98\x80") << QString::fromUcs4(U"\U0001F600") << true;
        // The first two bytes of a three-byte character give one replacement character together,
        // not one each.
        QTest::newRow("cut sequence") << QByteArray("a\xe2\x82") << QString("a\ufffd") << false;
        QTest::newRow("lone continuation") << QByteArray("\x80z") << QString("\ufffdz") << false;
        QTest::newRow("overlong") << QByteArray("\xc0\xaf") << QString("\ufffd") << false;
        // These bytes would decode to U+D800, half of a surrogate pair, which UTF-8 may not carry.
        QTest::newRow("surrogate encoded") << QByteArray("\xed\xa0\x80") << QString("\ufffd") << false;
        // Would decode to U+110000, the first value past the Unicode range.
        QTest::newRow("above U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << QString("\ufffd") << false;
        QTest::newRow("invalid lead") << QByteArray("\xff") << QString("\ufffd") << false;
        QTest::newRow("empty") << QByteArray() << QString() << true;
    }
    void utf16FromUtf8()
    {
        QFETCH(QByteArray, utf8);
        QFETCH(QString, utf16);
        QFETCH(bool, roundTrip);
        const std::u16string out = Win::toUtf16(utf8.toStdString());
        QCOMPARE(QString::fromStdU16String(out), utf16);
        // Replaced bytes cannot be recovered from U+FFFD, so just the valid rows are converted
        // back.
        if (roundTrip)
            QCOMPARE(QByteArray::fromStdString(Win::toUtf8(out)), utf8);
    }

    void guidText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes"); // hex; empty: refused
        // The first three groups are stored with their low byte first: 261CEAF3 becomes f3 ea 1c
        // 26, 0D57 becomes 57 0d and 4E15 becomes 15 4e. The last eight bytes keep the order of
        // the text.
        QTest::newRow("first group little-endian")
            << "{261CEAF3-0D57-4E15-ABA1-838B13719CD1}" << QByteArray("f3ea1c26570d154eaba1838b13719cd1");
        QTest::newRow("lower case") << "{05476310-0000-0000-0000-000000000000}"
                                    << QByteArray("10634705000000000000000000000000");
        QTest::newRow("no braces") << "261CEAF3-0D57-4E15-ABA1-838B13719CD1" << QByteArray();
        // Has the right length and the right characters, so just a check of each hyphen's position
        // can refuse it.
        QTest::newRow("hyphen moved") << "{261CEAF30-D57-4E15-ABA1-838B13719CD1}" << QByteArray();
        QTest::newRow("not hexadecimal") << "{261CEAF3-0D57-4E15-ABA1-838B13719CDG}" << QByteArray();
        QTest::newRow("short") << "{261CEAF3-0D57-4E15-ABA1-838B13719CD}" << QByteArray();
        QTest::newRow("empty") << "" << QByteArray();
    }
    void guidText()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        const std::optional<GUID> g = Win::parseGuid(text.toStdString());
        // An empty bytes column means that the text must be refused.
        QCOMPARE(bool(g), !bytes.isEmpty());
        if (g) {
            const Win::GuidBytes b = Win::guidBytes(*g);
            QCOMPARE(QByteArray(reinterpret_cast<const char *>(b.data()), 16).toHex(), bytes);
            QVERIFY(*g == *Win::parseGuid(text.toLower().toStdString()));
            GUID other = *g;
            // Flips one bit in the very last byte, so a comparison that stops short of the end
            // would be noticed.
            other.Data4[7] ^= 1;
            QVERIFY(other != *g);
        }
    }
};

TV_TEST_MAIN(TestWinText)
#include "tst_wintext.moc"
