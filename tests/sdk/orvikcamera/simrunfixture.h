#pragma once

// Runs orvikcamera-simrun in a test's folder and decodes its capture.

#include "testkit.h"

#include <QMap>
#include <QStringList>

namespace SimRun {

struct Run
{
    QMap<QString, QString> values; // "key=value" lines of the run
    QStringList decoded;           // fx3-decode lines of the capture
    QStringList hex;               // each OUT transfer as hex
    QStringList lines;             // every output line, in order
};

// The usbmon capture's host-to-camera messages on 0x02 and 0x04, and each of
// those transfers as hex; false when pcap is no such capture.
bool decode(const QString &pcap, QStringList &decoded, QStringList &hex);
// capture: record and decode every transfer (streams make large captures).
Run simrun(const TvTest::TempAppFolder &folder, const QStringList &args, bool capture = true);
void writeSettings(const TvTest::TempAppFolder &folder, const QByteArray &text);
// The values of every "key=value" line of key, in order.
QStringList valuesOf(const Run &run, const QString &key);
// Index in all where seq starts as consecutive lines (from from on); -1 when nowhere.
int indexOfRun(const QStringList &all, const QStringList &seq, int from = 0);
// All files of the folder's sdklog, joined.
QString logText(const TvTest::TempAppFolder &folder);

} // namespace SimRun
