#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The measurement export: a header line ending in LF, then the rows joined
// by CR LF with no line end after the last, all in the local 8-bit encoding.
// Fields holding a comma, a quote, CR or LF are quoted (RFC 4180); nothing
// else is. A row of no fields is an empty line.
class MeasureCsv
{
public:
    // 0 "pixel", 1 "cm", 2 "mm", 3 "micron", 4 "inch"; other indexes "".
    static QString unitName(int unit);
    static QString field(const QString &text);
    static QString row(const QStringList &fields);
    // The rows joined by CR LF, none after the last.
    static QString body(const QList<QStringList> &rows);
    // Free text that a spreadsheet would run as a formula (a leading =, +, -
    // or @) gets an apostrophe in front; other text keeps its characters.
    static QString inertText(const QString &text);
    // Reads text as body writes it: records end at LF (one CR before it
    // dropped), fields per RFC 4180 (a quoted field may hold commas, quotes
    // and line ends). Empty text is one record of one empty field; text
    // ending in a line end has an empty last record.
    static QList<QStringList> records(const QString &text);
    static QByteArray document(int unit, const QList<QStringList> &rows);
};
