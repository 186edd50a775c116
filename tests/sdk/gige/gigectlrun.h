#pragma once

// gige-ctl (the control library's exports from a C program) in a private
// network namespace with a default route over lo: the packet service on the
// loopback test adapter, the host's own address 127.0.0.1, simulated GigE
// Vision cameras (simgige --gvcp, one per entry of sims: its options) each
// started and awaited until ready, ended by pid after the run. pcap: tshark
// on lo into that file. rawPeer: another camera program, started first and
// awaited until something listens on UDP 3956. Needs NETNS_RUN, SIMGIGE, CTL.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

struct Run {
    int exitCode = -1;
    QString out;
    QStringList lines() const { return out.split('\n', Qt::SkipEmptyParts); }
    bool has(const QString &line) const { return lines().contains(line); }
};

inline Run runGigeCtl(const QTemporaryDir &dir, const QStringList &sims, const QString &ctl,
                      const QString &pcap = QString(), const QString &localAddresses = "127.0.0.1",
                      const QString &rawPeer = QString())
{
    QTemporaryDir sysroot;
    QString script;
    QStringList pids;
    if (!rawPeer.isEmpty()) {
        script += QString("%1 >%2 2>&1 & r=$!; i=0; while ! ss -Huln 'sport = :3956' | grep -q . && [ $i -lt 600 ]; "
                          "do sleep 0.05; i=$((i+1)); done; ")
                      .arg(rawPeer, dir.filePath("peer.log"));
        pids << "$r";
    }
    for (int k = 0; k < sims.size(); ++k) {
        const QString log = dir.filePath(QString("sim%1.log").arg(k));
        // The log goes first: the camera's own redirection empties it only once it runs, and the
        // wait must not find an earlier camera's "ready" in it.
        script += QString("rm -f %3; %1 --gvcp %2 >%3 2>&1 & p%4=$!; i=0; while ! grep -qs ready %3 && [ $i -lt 600 ]; "
                          "do sleep 0.05; i=$((i+1)); done; ")
                      .arg(SIMGIGE, sims[k], log)
                      .arg(k);
        pids << QString("$p%1").arg(k);
    }
    if (!pcap.isEmpty())
        script += QString("rm -f %1.log; tshark -q -i lo -f udp -w %1 2>%1.log & t=$!; i=0; "
                          "while ! grep -q Capturing %1.log && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done; "
                          "sleep 1; ")
                      .arg(pcap);
    script += QString("%1 %2; rc=$?; ").arg(CTL, ctl);
    if (!pcap.isEmpty())
        script += "sleep 0.5; kill $t; wait $t; ";
    if (!pids.isEmpty())
        script += QString("kill %1; wait %1; ").arg(pids.join(' '));
    script += "exit $rc";

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TV_GIGE_ADAPTERS", "tv-loopback");
    env.insert("TV_GIGE_LOCAL_ADDRESSES", localAddresses);
    env.insert("TV_SYSROOT", sysroot.path());
    env.remove("TV_PACKET_BACKEND");
    p.setProcessEnvironment(env);
    p.start(NETNS_RUN, {"--lo-route", "--", "sh", "-c", script});
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
    }
    Run r;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    if (r.exitCode != 0)
        r.out += QString::fromUtf8(p.readAllStandardError());
    return r;
}


// The harness's first run: true when the namespace can be made; skip says
// why when it cannot (exit 77).
inline bool probeGigeCtl(const QTemporaryDir &dir, QString &skip)
{
    const Run probe = runGigeCtl(dir, {}, "timeout 0");
    if (probe.exitCode == 77)
        skip = probe.out.trimmed();
    return probe.exitCode == 0 || probe.exitCode == 77;
}
