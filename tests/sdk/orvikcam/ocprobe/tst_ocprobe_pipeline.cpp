/*
 * Writes a synthetic Bayer mosaic as a PGM file, runs ocprobe's process and grab commands on it
 * and requires byte-identical output from both. The input and the process outputs, plain and with
 * each mirror and rotate setting, then go to a Python reference script in a single call, whose
 * exit status decides the row. Without a Python that has OpenCV the whole row is skipped, the
 * process and grab comparison included. Separate rows check that bad arguments end with exit
 * status 2. All files live in one temporary directory shared by the rows.
 */
#include "fixtures.h"
#include "testkit.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>


// ocprobe process and grab on synthetic raw frames, against OpenCV.
class TestOcprobePipeline : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString path(const QString &name) const { return m_dir.filePath(name); }

    static bool run(const QString &program, const QStringList &args, QString *error = nullptr)
    {
        QProcess p;
        p.start(program, args);
        if (!p.waitForFinished(60000))
            return false;
        if (error)
            *error = QString::fromUtf8(p.readAllStandardError() + p.readAllStandardOutput());
        // The exit code means something only after a normal exit, so a crash is ruled out first.
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    // The mosaic of a smooth colour image (ramps, so that every bilinear
    // mean is exact within one step), cell colours by the Bayer code; maxval
    // scales it.
    void writePgm(const QString &name, int w, int h, int maxval, int code)
    {
        static const char *cells[4] = {"GRBG", "RGGB", "BGGR", "GBRG"};
        // 1 for maxval 255 and 16 for 4095, so both depths show the same picture.
        const double scale = (maxval + 1) / 256.0;
        QByteArray data = QStringLiteral("P5\n%1 %2\n%3\n").arg(w).arg(h).arg(maxval).toLatin1();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // The string is a 2x2 tile read row by row. For code 1, RGGB, even rows alternate
                // R and G, odd rows G and B.
                const char c = cells[code][2 * (y & 1) + (x & 1)];
                // At 62x40 red spans 30 to 191, green 90 to 115 and blue 81 to 220. A larger frame
                // can leave 0 to 255: blue turns negative once x + 2y passes 220.
                const double v = c == 'R' ? 30 + 2 * x + y : c == 'G' ? 90 + (x + y) / 4.0 : 220 - x - 2 * y;
                const int s = int(v * scale);
                // PGM stores samples above 255 as two bytes, high byte first: 220 x 16 = 3520 is
                // written as 0D C0.
                if (maxval > 255)
                    data.append(char(s >> 8));
                data.append(char(s));
            }
        QFile f(path(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(data);
    }

    QString process(const QString &command, const QString &in, int code, const QStringList &more)
    {
        // The name carries the command, code and options, so process and grab outputs stay apart.
        // It has no maxval: the 12-bit row writes over the 8-bit files of code 1, whose
        // comparisons are done by then.
        const QString out = path(QStringLiteral("%1-%2-%3.ppm").arg(command).arg(code).arg(more.join('_')));
        QString error;
        const QStringList args = QStringList{command, "--bayer", path(in), "--code", QString::number(code),
                                             "--method", "0", "--rgb", "0", "--out", out}
                                 + more;
        if (!run(OCPROBE, args, &error)) {
            // The empty path returned next carries no reason, so the child's output is logged
            // here.
            qWarning("%s", qPrintable(error));
            return QString();
        }
        return out;
    }

    static QByteArray bytes(const QString &file)
    {
        QFile f(file);
        // A failed grab yields an empty path and so empty bytes, which differ from an output that
        // has content.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    void againstOpenCv_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("maxval");
        QTest::newRow("code 1, 8-bit") << 1 << 255;
        QTest::newRow("code 0, 8-bit") << 0 << 255;
        QTest::newRow("code 2, 8-bit") << 2 << 255;
        QTest::newRow("code 3, 8-bit") << 3 << 255;
        QTest::newRow("code 1, 12-bit") << 1 << 4095;
    }

    void againstOpenCv()
    {
        QFETCH(int, code);
        QFETCH(int, maxval);
        const QString python = TvTest::pythonWith(QStringLiteral("cv2"));
        if (python.isEmpty())
            QSKIP("no python3 with OpenCV");
        const QString in = QStringLiteral("in-%1-%2.pgm").arg(code).arg(maxval);
        // Width and height differ, so a quarter turn also changes the image size.
        writePgm(in, 62, 40, maxval, code);
        const QString plain = process("process", in, code, {});
        QVERIFY(!plain.isEmpty());
        // The synchronous grab of the same frame gives the same bytes.
        const QString grabbed = process("grab", in, code, {});
        QVERIFY(!grabbed.isEmpty());
        QCOMPARE(bytes(grabbed), bytes(plain));

        // The reference checks the plain output and every finish in one run.
        QStringList reference{REFERENCE_SCRIPT, path(in), plain, QString::number(code)};
        const QList<QPair<int, int>> finishes{{1, 0}, {2, 0}, {3, 0}, {0, 90}, {0, 180}, {0, 270}, {1, 90}};
        for (const auto &[mirror, rotate] : finishes) {
            const QStringList more{"--mirror", QString::number(mirror), "--rotate", QString::number(rotate)};
            const QString other = process("process", in, code, more);
            QVERIFY(!other.isEmpty());
            reference << other << QString::number(mirror) << QString::number(rotate);
            QCOMPARE(bytes(process("grab", in, code, more)), bytes(other));
        }
        QString error;
        QVERIFY2(run(python, reference, &error), qPrintable(error));
    }

    void badInput_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("missing file") << QStringList{"process", "--bayer", "/nonexistent.pgm", "--out", "x.ppm"};
        QTest::newRow("code 4") << QStringList{"process", "--bayer", "in.pgm", "--code", "4", "--out", "x.ppm"};
        QTest::newRow("no output") << QStringList{"grab", "--bayer", "in.pgm"};
    }

    void badInput()
    {
        QFETCH(QStringList, args);
        QProcess p;
        // The relative names in the rows resolve inside the temporary directory.
        p.setWorkingDirectory(m_dir.path());
        p.start(OCPROBE, args);
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 2);
    }
};

TV_TEST_MAIN(TestOcprobePipeline)
#include "tst_ocprobe_pipeline.moc"
