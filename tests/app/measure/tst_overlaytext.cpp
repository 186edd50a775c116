/*
 * Checks the text form of overlay colours, strings and shape descriptions by passing them through
 * Qt's own JSON parser. Colours go out as signed 32-bit numbers and are read back with a fallback
 * for values that do not fit. Strings are embedded as ready-made literals in a small object and
 * must come back unchanged. Each test takes its rows from the `_data` slot before it, so column
 * names and types there must match the QFETCH lines.
 */
#include "testkit.h"

#include "overlaytext.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

using namespace ORVIK::MEASURE;

class TstOverlayText : public QObject
{
    Q_OBJECT

private slots:
    void colourWords_data();
    void colourWords();
    void readColour_data();
    void readColour();
    void stringsStayStrings_data();
    void stringsStayStrings();
    void description_data();
    void description();
};

void TstOverlayText::colourWords_data()
{
    QTest::addColumn<quint32>("argb");
    QTest::addColumn<int>("written");

    // The signed number is the ARGB word minus 2^32 when the top bit is set: 0xFFFF4040 is
    // 4294918208, and 4294918208 - 4294967296 = -49088.
    QTest::newRow("manager default") << 0xFFFF4040u << -49088;
    QTest::newRow("opaque red") << 0xFFFF0000u << -65536;
    QTest::newRow("opaque white") << 0xFFFFFFFFu << -1;
    QTest::newRow("transparent black") << 0x00000000u << 0;
    QTest::newRow("largest positive") << 0x7FFFFFFFu << 2147483647;
    // Built by subtraction because 2147483648 does not fit an int, so it cannot be negated as an
    // int literal.
    QTest::newRow("smallest negative") << 0x80000000u << int(-2147483647 - 1);
}

void TstOverlayText::colourWords()
{
    QFETCH(quint32, argb);
    QFETCH(int, written);
    QCOMPARE(argbToSigned(argb), written);
    QCOMPARE(argbFromSigned(written), argb);
    // Through JSON as the overlay text carries it.
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray("{\"c\":") + QByteArray::number(written) + "}");
    // The fallback differs from the colours in all rows, so a value that was refused instead of
    // read fails here, even for transparent black.
    QCOMPARE(readArgb(doc.object().value(QStringLiteral("c")), 0x12345678u), argb);
}

void TstOverlayText::readColour_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<quint32>("argb");

    const quint32 fallback = 0x12345678u;
    QTest::newRow("signed form") << QByteArray("-49088") << 0xFFFF4040u;
    QTest::newRow("unsigned form") << QByteArray("4294918208") << 0xFFFF4040u;
    // 4294967296 is one above the largest unsigned word and -2147483649 one below the smallest
    // signed one, so these two rows mark the first refused number on either side.
    QTest::newRow("above 32 bits") << QByteArray("4294967296") << fallback;
    QTest::newRow("below 32 bits") << QByteArray("-2147483649") << fallback;
    QTest::newRow("far out") << QByteArray("5e30") << fallback;
    QTest::newRow("fraction") << QByteArray("12.5") << fallback;
    QTest::newRow("text") << QByteArray("\"-49088\"") << fallback;
    QTest::newRow("null") << QByteArray("null") << fallback;
    QTest::newRow("bool") << QByteArray("true") << fallback;
}

void TstOverlayText::readColour()
{
    QFETCH(QByteArray, json);
    QFETCH(quint32, argb);
    const QJsonDocument doc = QJsonDocument::fromJson("{\"c\":" + json + "}");
    // Malformed JSON would leave no value under "c", and a row that expects the fallback could
    // then pass without its value being read.
    QVERIFY(doc.isObject());
    QCOMPARE(readArgb(doc.object().value(QStringLiteral("c")), 0x12345678u), argb);
}

void TstOverlayText::stringsStayStrings_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("plain") << QStringLiteral("notes");
    QTest::newRow("quotation mark") << QStringLiteral("say \"hi\"");
    QTest::newRow("reverse solidus") << QStringLiteral("C:\\images\\a.png");
    QTest::newRow("line breaks and tab") << QStringLiteral("a\nb\r\nc\td");
    // The explicit length of 14 code units keeps the embedded null and what follows it; without it
    // the string would end at the null.
    QTest::newRow("other control") << QString::fromUtf16(u"bell\u0007 nul\u0000 end", 14);
    QTest::newRow("non-ASCII") << QString::fromUtf8("Zelle µm 細胞 \xF0\x9F\x94\xAC");
    QTest::newRow("empty") << QString();
}

void TstOverlayText::stringsStayStrings()
{
    QFETCH(QString, text);
    const QString literal = overlayString(text);
    // The literal brings its own quotation marks, so %1 stands bare. The member after it shows
    // that the text neither ends its string early nor swallows what follows.
    const QByteArray document = QStringLiteral("{\"d\":%1,\"after\":1}").arg(literal).toUtf8();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(document, &error);
    // Checked before the values, since a failed parse yields an empty string for "d", which equals
    // the expected text in the empty row.
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(doc.object().value(QStringLiteral("d")).toString(), text);
    QCOMPARE(doc.object().value(QStringLiteral("after")).toInt(), 1);
}

void TstOverlayText::description_data()
{
    QTest::addColumn<QByteArray>("shape");
    QTest::addColumn<QString>("description");

    QTest::newRow("written key") << QByteArray("{\"discribe\":\"a\"}") << QStringLiteral("a");
    QTest::newRow("other spelling") << QByteArray("{\"describe\":\"b\"}") << QStringLiteral("b");
    // With both keys present, "discribe" is taken and "describe" ignored; "describe" counts when
    // it stands alone.
    QTest::newRow("written key wins") << QByteArray("{\"describe\":\"b\",\"discribe\":\"a\"}")
                                      << QStringLiteral("a");
    QTest::newRow("neither") << QByteArray("{\"type\":3}") << QString();
}

void TstOverlayText::description()
{
    QFETCH(QByteArray, shape);
    QFETCH(QString, description);
    QCOMPARE(readOverlayDescription(QJsonDocument::fromJson(shape).object()), description);
    // Pins the spelling of the key itself: correcting it to "describe" would change the overlay
    // text, even though the reader accepts both.
    QCOMPARE(QLatin1String(OverlayKey::kDescribe), QLatin1String("discribe"));
}

TV_TEST_MAIN(TstOverlayText)
#include "tst_overlaytext.moc"
