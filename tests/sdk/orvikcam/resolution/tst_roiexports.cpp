// The region of interest through the library's exports: runs roiexports (a
// C program on the library's test copy with its 640 x 480 model) in a
// temporary folder.

#include <QtTest>

class TestRoiExports : public QObject
{
    Q_OBJECT

private slots:
    void roiThroughExports()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TV_SIMULATED_DEVICES", "1");
        env.insert("TV_SIM_ORVIKCAM", "7e01");
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(dir.path());
        p.start(QStringLiteral(ROIEXPORTS), {dir.filePath("r.json"), dir.filePath("sdk.log")});
        QVERIFY(p.waitForFinished(120000));
        const QByteArray out = p.readAllStandardOutput();
        if (p.exitCode() != 0)
            qWarning("%s\n%s", out.constData(), p.readAllStandardError().constData());
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        QVERIFY(out.contains("done"));
        // The store file read by an independent JSON reader: the cleared
        // region's key, the last region's size kept.
        const QString jq = QStandardPaths::findExecutable("jq");
        if (jq.isEmpty())
            QSKIP("jq is not installed");
        QProcess q;
        q.start(jq, {"-r", ".roi0,.xWidth0,.yHeight0", dir.filePath("r.json")});
        QVERIFY(q.waitForFinished(60000));
        QCOMPARE(q.exitCode(), 0);
        QCOMPARE(q.readAllStandardOutput(), QByteArray("-1\n100\n50\n"));
    }
};

QTEST_GUILESS_MAIN(TestRoiExports)
#include "tst_roiexports.moc"
