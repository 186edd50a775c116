/*
 * Runs the simulator tool as a child process in a test's own folder and turns its output into data
 * that tests can compare. Standard output becomes a list of lines and a map of keys to values;
 * with capture on, the USB capture file the tool wrote is also decoded into readable commands and
 * raw hex. The remaining helpers prepare the settings file and search the results and logs.
 */
#include "simrunfixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <algorithm>

namespace SimRun {

namespace {

uint32_t u32(const QByteArray &b, int at)
{
    // The cast to uint8_t comes first because char may be signed, and 0xFF would otherwise widen
    // to 0xFFFFFFFF. There is no bounds check: at + 3 must lie inside b.
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16
           | uint32_t(uint8_t(b[at + 3])) << 24;
}

QString hexOf(const QByteArray &b)
{
    return QString::fromLatin1(b.toHex().toUpper());
}

// The host-to-camera messages of one transfer on 0x02 or 0x04, as the
// platform's fx3-decode tool prints them.
QStringList messages(uint8_t ep, const QByteArray &b)
{
    if (ep == 0x04) {
        // The value is big-endian, unlike the records below: after the prefix, 05 01 2C prints as
        // "ISP 5 300".
        if (b.size() >= 7 && b.startsWith(QByteArray::fromHex("B8B8A7A7")))
            return {QString("ISP %1 %2").arg(uint8_t(b[4])).arg(uint8_t(b[5]) << 8 | uint8_t(b[6]))};
        return {"? 0x04 " + hexOf(b)};
    }
    if (b.size() == 4)
        return {hexOf(b)};
    // Longer transfers are split into 12-byte records. If the length does not divide evenly, the
    // whole transfer becomes one unknown line.
    if (b.size() % 12)
        return {"? " + hexOf(b)};
    QStringList lines;
    for (int i = 0; i < b.size(); i += 12) {
        const QByteArray r = b.mid(i, 12);
        const uint32_t address = u32(r, 4), value = u32(r, 8);
        const QString hex = QString::number(address & 0x7FFFFFFFu, 16).toUpper();
        if (r.startsWith(QByteArray::fromHex("B9B9A6A6"))) {
            // The top address bit marks a read and is masked out of the printed address:
            // 0x80000010 gives "R 0x10".
            if (address & 0x80000000u)
                lines << "R 0x" + hex;
            else
                lines << "F 0x" + hex + "=0x" + QString::number(value, 16).toUpper();
        } else if (r.startsWith(QByteArray::fromHex("B9B9A5A5")) && (address & 0xFF0000u) == 0x340000u) {
            lines << "S 0x" + QString::number(address & 0xFFFFu, 16).toUpper() + "="
                         + (value == 0 ? QString("0x0") : "0x" + QString("%1").arg(value, 2, 16, QChar('0')).toUpper());
        } else {
            lines << "? " + hexOf(r);
        }
    }
    return lines;
}

} // namespace

// Read here rather than by the Python tool: a loaded machine takes seconds
// to start an interpreter, once per run.
bool decode(const QString &pcap, QStringList &decoded, QStringList &hex)
{
    decoded.clear();
    hex.clear();
    QFile f(pcap);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = f.readAll();
    if (data.size() < 24 || u32(data, 0) != 0xA1B2C3D4u || u32(data, 20) != 220)
        return false;
    for (qint64 off = 24; off + 16 <= data.size();) {
        const uint32_t caplen = u32(data, int(off) + 8);
        off += 16;
        // The length is clamped so that a record cut off at the end of the file yields the bytes
        // that are there.
        const QByteArray rec = data.mid(int(off), int(std::min<qint64>(caplen, data.size() - off)));
        off += caplen;
        if (rec.size() < 64)
            continue;
        const char kind = rec[8];
        const uint8_t xfer = uint8_t(rec[9]), ep = uint8_t(rec[10]);
        const QByteArray payload = rec.mid(64, int(std::min<qint64>(u32(rec, 36), rec.size() - 64)));
        // Keeps only submitted bulk transfers towards the camera that carry data; completions
        // would list the same transfer again.
        if (kind != 'S' || xfer != 3 || (ep & 0x80) || payload.isEmpty() || (ep != 0x02 && ep != 0x04))
            continue;
        // One transfer can add several decoded lines but adds a single hex line, so the two lists
        // do not share indices.
        decoded << messages(ep, payload);
        hex << hexOf(payload);
    }
    return true;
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
    // Splits at the first equals sign, so "a=b=c" stores "b=c" under a. A repeated key keeps its
    // last value; valuesOf returns them all.
    for (const QString &line : run.lines)
        run.values[line.section('=', 0, 0)] = line.section('=', 1);
    // Puts a text in both lists, so that a failed decode is not mistaken for a run without
    // commands.
    if (capture && !decode(pcap, run.decoded, run.hex))
        run.decoded = run.hex = QStringList{"decode failed"};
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
    // The added equals sign keeps "call1" from matching "call10=".
    for (const QString &line : run.lines)
        if (line.startsWith(key + "="))
            out << line.mid(key.size() + 1);
    return out;
}

// Finds seq as neighbouring entries and returns its index in all, not relative to from: A, C in A,
// B, A, C gives 2. A negative from counts as 0.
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

// Joins the files in the directory's name order; a missing folder or an unreadable file adds
// nothing.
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
