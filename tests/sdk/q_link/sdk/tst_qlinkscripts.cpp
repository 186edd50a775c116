// The link's embedded script table, its lookup and the counters' wrap.

#include "testkit.h"

#include "counters.h"
#include "ncmcommand.h"

#include <QRegularExpression>

#include <cstring>

class TstQlinkScripts : public QObject
{
    Q_OBJECT

private slots:
    void tableHoldsTheTwelveScriptsInOrder();
    void lookupComparesWholeNames_data();
    void lookupComparesWholeNames();
    void noScriptRunsShellCommands();
    void countersWrapTo1000();
};

// Both the names and their order are fixed here, so adding, removing or moving a script means
// changing this list too.
void TstQlinkScripts::tableHoldsTheTwelveScriptsInOrder()
{
    const QStringList wanted{"base.b_list", "base.np_err", "base.np_id", "base.util", "base.util_ex", "sdk.G",
                             "sdk.loader", "sdk.ncm.conn", "sdk.ncm.dev_storage", "sdk.ncm.discover_cli",
                             "sdk.ncm.upgrade", "sdk.ncm.ncm"};
    QStringList names;
    for (int i = 0; i < qlink::embeddedScriptCount(); ++i)
        names.append(QString::fromLatin1(qlink::embeddedScriptName(i)));
    QCOMPARE(names, wanted);
    // Index 12 is one past the last entry and has to give null.
    QVERIFY(!qlink::embeddedScriptName(12));
}

void TstQlinkScripts::lookupComparesWholeNames_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("found");
    QTest::newRow("entry") << QByteArray("sdk.loader") << true;
    QTest::newRow("last") << QByteArray("sdk.ncm.ncm") << true;
    // Five entries begin with "sdk.ncm.", so a lookup that compared only the start of the names
    // would wrongly succeed here. The next row tests the opposite case, a name that runs on past
    // an entry.
    QTest::newRow("prefix") << QByteArray("sdk.ncm") << false;
    QTest::newRow("longer") << QByteArray("sdk.loaderx") << false;
    QTest::newRow("case") << QByteArray("SDK.loader") << false;
    QTest::newRow("empty") << QByteArray("") << false;
}

void TstQlinkScripts::lookupComparesWholeNames()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, found);
    const char *text = nullptr;
    // The returned size doubles as the result: 0 means not found. The text is looked at only after
    // a hit, as strlen must not be given the initial null.
    const std::size_t size = qlink::findEmbeddedScript(name.constData(), &text);
    QCOMPARE(size > 0, found);
    if (found)
        QCOMPARE(std::strlen(text), size);
}

void TstQlinkScripts::noScriptRunsShellCommands()
{
    // Matches sh used as a field or method (".sh", ":sh") or as a quoted index (["sh"]). The word
    // boundary lets longer names such as ".share" through. The raw text is searched, so a match
    // inside a script's comment fails as well.
    static const QRegularExpression call(QStringLiteral("[.:]\\s*sh\\b|\\[\\s*[\"']sh[\"']\\s*\\]"));
    for (int i = 0; i < qlink::embeddedScriptCount(); ++i) {
        const char *text = nullptr;
        const std::size_t size = qlink::findEmbeddedScript(qlink::embeddedScriptName(i), &text);
        const QString script = QString::fromUtf8(text, int(size));
        QVERIFY2(!call.match(script).hasMatch(), qlink::embeddedScriptName(i));
    }
}

void TstQlinkScripts::countersWrapTo1000()
{
    std::int32_t counter = qlink::kCounterFirst;
    QCOMPARE(qlink::drawCounter(&counter), 1000);
    QCOMPARE(qlink::drawCounter(&counter), 1001);
    // Starts one below the last value, so three draws cover the step up to it and the wrap.
    // drawCounter returns the value as it was before advancing: 2147418110, 2147418111, then 1000.
    counter = 2147418110;
    QCOMPARE(qlink::drawCounter(&counter), 2147418110);
    QCOMPARE(qlink::drawCounter(&counter), 2147418111);
    QCOMPARE(qlink::drawCounter(&counter), 1000);
}

TV_TEST_MAIN(TstQlinkScripts)
#include "tst_qlinkscripts.moc"
