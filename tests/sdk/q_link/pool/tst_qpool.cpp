// libq_pool.so end to end: its exported names, the three modules from the
// stock interpreter (lua/qpool.lua), and a C program that embeds Lua.

#include "qlinktestsupport.h"
#include "testkit.h"

#include <QStandardPaths>
#include <QTemporaryDir>

using QlinkTest::Run;

class TstQpool : public QObject
{
    Q_OBJECT

private slots:
    void exportsOnlyTheTwoEntries()
    {
        // No C++ symbol either.
        QCOMPARE(QlinkTest::exportedNames(QStringLiteral(TV_QPOOL_LIBRARY), QStringLiteral("Q_POOL_1")),
                 (QStringList{"luaopen_q_pool", "pre_loadlib_q_pool"}));
    }

    void modulesFromTheStockInterpreter()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("lua5.3")).isEmpty())
            QSKIP("lua5.3 is not installed");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString luaDir = QStringLiteral(TV_QLINK_TEST_DIR "/lua");
        const Run run = QlinkTest::runWithEnvironment(
            QStringLiteral("lua5.3"), {luaDir + QStringLiteral("/qpool.lua"), dir.path()},
            QlinkTest::stockLuaEnvironment(QStringLiteral(TV_BIN_DIR), QStringLiteral(TV_TEST_BIN_DIR), luaDir));
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        QVERIFY2(run.out.contains(QStringLiteral(" checks, 0 failed")), qPrintable(run.out + run.err));
    }

    void embeddedByACProgram()
    {
        const Run run = QlinkTest::runWithEnvironment(
            QStringLiteral(TV_QPOOL_EMBED), {},
            QlinkTest::stockLuaEnvironment(QStringLiteral(TV_BIN_DIR), QStringLiteral(TV_TEST_BIN_DIR), QString()));
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
        // The second worker reads what the first stored; the pointer comes back.
        QCOMPARE(lines, (QStringList{"first store|42 number|one|true", "second read|42 number|two|true", "embed ok"}));
    }
};

TV_TEST_MAIN(TstQpool)
#include "tst_qpool.moc"
