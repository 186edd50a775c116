#include "simrunfixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <algorithm>

namespace SimRun {

QStringList decode(const QString &pcap, bool hex, bool both)
{
    QProcess p;
    QStringList args{FX3_DECODE, pcap};
    if (hex)
        args << "--hex";
    if (both)
        args << "--both";
    p.start("python3", args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {"decode failed"};
    return QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

Run simrun(const TvTest::TempAppFolder &folder, const QStringList &args, bool capture)
{
    Run run;
    QProcess p;
    p.setWorkingDirectory(folder.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("GLOG_log_dir", folder.path()); // glog's default files stay in the test's folder
    p.setProcessEnvironment(env);
    const QString pcap = folder.filePath("c.pcap");
    p.start(ORVIKCAMERA_SIMRUN, capture ? QStringList(args) << "--dump-cmds" << pcap : args);
    if (!p.waitForFinished(120000) || p.exitCode() != 0) {
        run.values["failed"] = QString::fromUtf8(p.readAllStandardError());
        qWarning("simrun %s: exit %d, %s", qPrintable(args.join(' ')), p.exitCode(),
                 qPrintable(run.values["failed"].right(2000)));
        return run;
    }
    run.lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    for (const QString &line : run.lines)
        run.values[line.section('=', 0, 0)] = line.section('=', 1);
    if (capture) {
        // One decoder run gives both views.
        const QStringList both = decode(pcap, false, true);
        const int split = both.indexOf("--hex--");
        run.decoded = split < 0 ? both : QStringList(both.mid(0, split));
        run.hex = split < 0 ? both : QStringList(both.mid(split + 1));
    }
    return run;
}

void writeSettings(const TvTest::TempAppFolder &folder, const QByteArray &text)
{
    QFile f(folder.filePath("Setting.ini"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

QStringList valuesOf(const Run &run, const QString &key)
{
    QStringList out;
    for (const QString &line : run.lines)
        if (line.startsWith(key + "="))
            out << line.mid(key.size() + 1);
    return out;
}

int indexOfRun(const QStringList &all, const QStringList &seq, int from)
{
    for (int i = std::max(from, 0); i + seq.size() <= all.size(); ++i) {
        bool match = true;
        for (int k = 0; k < seq.size() && match; ++k)
            match = all[i + k] == seq[k];
        if (match)
            return i;
    }
    return -1;
}

QString logText(const TvTest::TempAppFolder &folder)
{
    QString all;
    for (const QString &name : QDir(folder.filePath("sdklog")).entryList(QDir::Files | QDir::NoSymLinks)) {
        QFile f(folder.filePath("sdklog/" + name));
        if (f.open(QIODevice::ReadOnly))
            all += QString::fromUtf8(f.readAll());
    }
    return all;
}


} // namespace SimRun
