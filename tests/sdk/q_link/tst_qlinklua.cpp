// The Lua host through its C header: qlua-run runs the scripts of lua/ and
// their output is compared line by line.

#include "testkit.h"

#include <QProcess>
#include <QTemporaryDir>

namespace {

// An exitCode of -1 stands for a run that did not end normally, and no row expects it, so a crash
// or a timeout fails the comparison.
struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

QString scriptDir()
{
    return QStringLiteral(TV_QLINK_TEST_DIR "/lua");
}

Run runScript(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral(TV_QLUA_RUN), arguments);
    Run run;
    // False for a program that could not be started as well as for one still running after 120 s.
    // Both return with exitCode -1 and empty output.
    if (!process.waitForFinished(120000)) {
        process.kill();
        // Waits for the killed process to end, so that the QProcess is not destroyed while its
        // child still runs.
        process.waitForFinished();
        return run;
    }
    // After a crash exitCode() has no meaning, so only a normal exit passes its code on.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

} // namespace

// The tests need no running Lua state of their own: each run is a separate qlua-run process, and
// only its output, error text and exit code are compared.
class TestQlinkLua : public QObject
{
    Q_OBJECT

private slots:
    void scripts_data()
    {
        QTest::addColumn<QString>("script");
        // A comma-separated list of pass times handed to --ticks. An empty string leaves the
        // option out altogether.
        QTest::addColumn<QString>("ticks");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("err");
        QTest::addColumn<int>("exitCode");

        QTest::newRow("hash") << "hash" << "" << QByteArray("1315423911 0 2863311530\n") << QByteArray() << 0;
        // TEMP in the expected output stands for the run's temporary folder, whose name differs
        // each time; scripts() puts the real path in before comparing.
        QTest::newRow("require_lookup")
            << "require_lookup" << ""
            << QByteArray("greeting loaded\tmods.greeting\n"
                          "hi\ttrue\n"
                          "4\ttrue\n"
                          "unknown\tfalse\ttrue\n"
                          "broken\tfalse\ttrue\n"
                          "dofile broken\t[string \"mods.broken\"]:2: unexpected symbol near <eof>\n"
                          "dofile\tfunction\n"
                          "dofile unknown\n"
                          "loaders\tnil\n"
                          "clua_env\tuserdata\n"
                          "setup\tTEMP\n"
                          "init\tTEMP\n"
                          "quit\n")
            << QByteArray() << 0;
        // Timer 1 returns 1, timer 2 (interval -100) returns 0, timer 3
        // raises, timer 4 returns a text, timer 5 has interval 0; timer 6
        // removes timer 7 during the pass at 250.
        QTest::newRow("timers")
            << "timers" << "0,100,200,250,300"
            << QByteArray("add once true\n"
                          "add every true\n"
                          "taken false\n"
                          "modify unknown false\n"
                          "remove unknown false\n"
                          "once 1 1 100 100 0\n"
                          "every 2 1 100 100\n"
                          "text 4\n"
                          "zero 5 100\n"
                          "every 2 2 100 200\n"
                          "remover\n"
                          "every 2 3 100 300\n"
                          "quit remove every true false\n")
            << QByteArray("lua_helper: boom\n") << 0;
        // 2147483653 is 2^31 + 5, so masking off the top bit leaves 5, and 2147483654 leaves 6.
        // The rows show that large ticks come out as small positive numbers.
        QTest::newRow("tc is the pass tick AND 0x7FFFFFFF")
            << "tick" << "0,2147483653,2147483654"
            << QByteArray("init tc\t0\n"
                          "pass\t5\t5\t0\n"
                          "pass\t6\t6\t5\n")
            << QByteArray() << 0;
        // The drawn interval is 10000 to 19999 ms.
        QTest::newRow("collection")
            << "collect" << "0,5000,9999,20000,20001"
            << QByteArray("pass\t5000\n"
                          "pass\t9999\n"
                          "collected\n"
                          "pass\t20000\n"
                          "pass\t20001\n")
            << QByteArray() << 0;
        // 20000 lies above the longest interval that can be drawn, so the collection is due at
        // that pass whatever the draw was. The error goes to the error output once, while the
        // passes at 20000 and 20001 still print and the exit code stays 0.
        QTest::newRow("collection: a finalizer's error is reported, the timers run")
            << "gcerror" << "0,20000,20001"
            << QByteArray("pass\t20000\n"
                          "pass\t20001\n"
                          "quit\n")
            << QByteArray("lua_helper: error in __gc metamethod (finalizer boom)\n") << 0;
        // Random results appear only as the outcome of checks made in the script, since the values
        // themselves could not be compared as fixed text. The first line ties the expected output
        // to a release build for Linux on x86_64.
        QTest::newRow("l_sys")
            << "sys" << ""
            << QByteArray("fields\trelease\tlinux\tx86_64\n"
                          "rand(1)\ttrue\n"
                          "rand(0)\ttrue\n"
                          "rand(10)\ttrue\n"
                          "rand_num(1)\ttrue\n"
                          "rand_num(300)\ttrue\n"
                          "rand_char(300)\ttrue\n"
                          "rand_char(0)\t8\t256\t8\t1\n"
                          "srand repeats\ttrue\n"
                          "type_size\t0\t0\t8\t4\t8\t2\t1\n"
                          "sh\t0\ttrue\n"
                          "sh stderr\t0\ttrue\n"
                          "sh empty\t-1\t\n"
                          "free foreign\tfalse\ttrue\n"
                          "free number\tfalse\ttrue\n"
                          "rand_char text\tfalse\ttrue\n")
            << QByteArray() << 0;
        // The first two reads return 40 and 60 bytes and so use up the 100-byte file, which is why
        // the third gives nil and 0. The seek rows report the position reached, with false for a
        // target before the start.
        QTest::newRow("l_file")
            << "files" << ""
            << QByteArray("open missing\tnil\n"
                          "read\tuserdata\t40\tuserdata\t60\n"
                          "read at end\tnil\t0\n"
                          "seek end\ttrue\t100\n"
                          "seek unknown\ttrue\t10\n"
                          "seek cur\ttrue\t15\n"
                          "seek default\ttrue\t3\n"
                          "seek before start\tfalse\n"
                          "write\ttrue\t40\n"
                          "write again\ttrue\n"
                          "write file\ttrue\n"
                          "written\t0123456789012345678901234567890123456789\n"
                          "free twice\ttrue\n"
                          "free file\ttrue\n"
                          "closed file\ttrue\n"
                          "number\ttrue\n"
                          "nothing\ttrue\n"
                          "buffer as file\ttrue\n"
                          "large size\t100\n"
                          "read zero\tnil\t0\n")
            << QByteArray() << 0;
        QTest::newRow("l_snapshot")
            << "snapshot" << ""
            << QByteArray("shared\t1\t3\ttrue\n"
                          "cfunctions with upvalues\ttrue\tprint\t0\n"
                          "thread local\t1\tregistry\t1\n"
                          "deep\ttrue\n")
            << QByteArray() << 0;
    }

    void scripts()
    {
        QFETCH(QString, script);
        QFETCH(QString, ticks);
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);
        QFETCH(int, exitCode);
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        // The temporary folder is passed to every script, used or not, so all rows share one
        // command line. It is made anew for each row, and files written by one script are not
        // there for the next.
        QStringList arguments{"--root", scriptDir(), "--arg", temp.path()};
        if (!ticks.isEmpty())
            arguments << "--ticks" << ticks;
        arguments << script;
        const Run run = runScript(arguments);
        // The error text comes first: a failing QCOMPARE ends the test, and a Lua message explains
        // a broken script better than the lines missing from its output.
        QCOMPARE(QString::fromUtf8(run.err), QString::fromUtf8(err));
        QCOMPARE(QString::fromUtf8(run.out), QString::fromUtf8(out).replace("TEMP", temp.path()));
        QCOMPARE(run.exitCode, exitCode);
    }

    void failedBootstrap_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("syntax error") << "bad" << QByteArray("[string \"bad\"]:1: unexpected symbol near '='");
        QTest::newRow("error object") << "failing" << QByteArray("(error object is a table value)");
        // Only the start of the message is compared. Lua lists the places it searched after the
        // colon, and that part depends on the setup.
        QTest::newRow("unknown entry") << "no_such_entry" << QByteArray("module 'no_such_entry' not found:");
    }

    // The error is reported once with the traceback, and the run goes on to
    // destroy the environment.
    void failedBootstrap()
    {
        QFETCH(QString, script);
        QFETCH(QByteArray, message);
        // Ticks are given although the entry script fails, so the run also shows that nothing is
        // printed by later passes; the output must be empty.
        const Run run = runScript({"--root", scriptDir(), "--ticks", "0,100", script});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.startsWith("lua_helper: "), run.err.constData());
        // Together with startsWith above, this shows a single report, placed at the very start of
        // the error output.
        QCOMPARE(run.err.count("lua_helper: "), 1);
        QVERIFY2(run.err.contains(message), run.err.constData());
        QVERIFY2(run.err.contains("stack traceback:"), run.err.constData());
        QVERIFY(run.out.isEmpty());
    }

    // The four hashes equal a Python version written from their definitions,
    // for texts with bytes 0x80-0xFF among them.
    void hashesAgreeWithPython()
    {
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        QByteArray lines;
        // Starts with the empty text and short ones, where a hash is little more than its initial
        // value.
        QList<QByteArray> texts{"", "a", "ab", "abc", "sdk.loader", "192.168.43.1:57975", QByteArray(64, 'x')};
        QByteArray high;
        // All 128 bytes from 0x80 up: they are negative where char is signed, so a hash that
        // extends the sign gives a different result from one that works on unsigned bytes.
        for (int c = 0x80; c <= 0xFF; ++c)
            high.append(char(c));
        // The last text needs its explicit length of 4, because a zero byte inside would otherwise
        // end it early.
        texts << high << QByteArray("caf\xc3\xa9") << QByteArray("\xff") << QByteArray("\x80\x7f\x00\x01", 4);
        // The product wraps modulo 2^32, which gives varied but repeatable digits. For i = 2 it is
        // 3c6ef362, repeated three times and followed by the byte 0x82: 25 bytes. The last byte
        // runs up to 0xb1.
        for (int i = 0; i < 50; ++i)
            texts << QByteArray::number(i * 2654435761u, 16).repeated(i % 5 + 1) + char(0x80 + i);
        // One text per line in hex, so zero bytes survive the text file and no content can break a
        // line. The empty text becomes an empty line, which both programs have to count as an
        // entry.
        for (const QByteArray &text : texts)
            lines += text.toHex() + '\n';
        const QString list = temp.filePath("texts.hex");
        QFile file(list);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(lines);
        // Closed before the two programs start, as both read the list from disk.
        file.close();

        const Run lua = runScript({"--root", scriptDir(), "--arg", list, "hashtable"});
        QCOMPARE(lua.exitCode, 0);
        QVERIFY2(lua.err.isEmpty(), lua.err.constData());
        QProcess python;
        // Python runs as a separate process on the same list, so the two results share the input
        // but no code.
        python.start("python3", {QStringLiteral(TV_QLINK_TEST_DIR "/hashes.py"), list});
        QVERIFY(python.waitForFinished(120000));
        QCOMPARE(python.exitCode(), 0);
        const QByteArray expected = python.readAllStandardOutput();
        // Checks for one line per text, 61 in all, before the outputs are compared. Without it,
        // two programs that both printed nothing would agree.
        QCOMPARE(lua.out.count('\n'), texts.size());
        QCOMPARE(QString::fromLatin1(lua.out), QString::fromLatin1(expected));
    }

    // The path form of the entry: its folder is the root.
    void entryByPath()
    {
        // No --root is given, so the folder has to come from the path itself. The expected line is
        // the one from the "hash" row of scripts(), which starts the same script by name.
        const Run run = runScript({scriptDir() + "/hash.lua"});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QByteArray("1315423911 0 2863311530\n"));
    }
};

TV_TEST_MAIN(TestQlinkLua)
#include "tst_qlinklua.moc"
