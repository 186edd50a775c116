/*
 * Turns measurement rows into CSV bytes and reads such text back into fields. On the way out
 * document puts the header before body, body joins what row makes of each record, and row passes
 * each text through field for quoting. records is the reverse of body and knows nothing of the
 * header. inertText is a separate step that row and document do not take, so it is up to the
 * caller.
 */
#include "measurecsv.h"

#include <QCoreApplication>

QString MeasureCsv::unitName(int unit)
{
    switch (unit) {
    case 0:
        return QCoreApplication::translate("MainWindow", "pixel");
    case 1:
        return QCoreApplication::translate("MainWindow", "cm");
    case 2:
        return QCoreApplication::translate("MainWindow", "mm");
    case 3:
        return QCoreApplication::translate("MainWindow", "micron");
    case 4:
        return QCoreApplication::translate("MainWindow", "inch");
    default:
        return QString();
    }
}

QString MeasureCsv::field(const QString &text)
{
    // Text without a special character is returned unchanged, with no quotes around it.
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"'))
        && !text.contains(QLatin1Char('\r')) && !text.contains(QLatin1Char('\n')))
        return text;
    QString quoted = text;
    // Inner quotes are doubled before the outer pair goes on, or the outer pair would be doubled
    // as well. The text a"b,c becomes "a""b,c".
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QList<QStringList> MeasureCsv::records(const QString &text)
{
    QList<QStringList> out;
    QStringList fields;
    QString current;
    bool quoted = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            // Inside quotes, commas and line ends are plain characters. Two quotes in a row stand
            // for one and use up both characters through ++i; a single quote closes the quoted
            // part.
            if (c != QLatin1Char('"'))
                current += c;
            else if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"'))
                current += text.at(++i);
            else
                quoted = false;
        } else if (c == QLatin1Char('"')) {
            // An opening quote is accepted in mid-field too: ab"c,d" reads as the one field abc,d.
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            fields << current;
            current.clear();
        } else if (c == QLatin1Char('\n')) {
            // The CR of a CR LF pair has already been collected as an ordinary character, so it is
            // taken off here.
            if (current.endsWith(QLatin1Char('\r')))
                current.chop(1);
            fields << current;
            out << fields;
            fields.clear();
            current.clear();
        } else {
            current += c;
        }
    }
    // The last record has no line end to close it, so it is added here. This is why "a" followed
    // by CR LF yields two records, the second with one empty field.
    fields << current;
    out << fields;
    return out;
}

QString MeasureCsv::row(const QStringList &fields)
{
    QStringList out;
    out.reserve(fields.size());
    for (const QString &text : fields)
        out << field(text);
    return out.join(QLatin1Char(','));
}

QString MeasureCsv::body(const QList<QStringList> &rows)
{
    QStringList lines;
    lines.reserve(rows.size());
    for (const QStringList &fields : rows)
        lines << row(fields);
    return lines.join(QStringLiteral("\r\n"));
}

QString MeasureCsv::inertText(const QString &text)
{
    if (text.isEmpty())
        return text;
    const QChar first = text.at(0);
    // A negative number such as -5 would also get the apostrophe, so this is meant for free text
    // and not for numeric fields.
    if (first == QLatin1Char('=') || first == QLatin1Char('+') || first == QLatin1Char('-')
        || first == QLatin1Char('@'))
        return QLatin1Char('\'') + text;
    return text;
}

QByteArray MeasureCsv::document(int unit, const QList<QStringList> &rows)
{
    // The column titles are one translatable string, so a translation has to keep the commas. The
    // unit name becomes the last title: unit 2 ends the line with "Angle,mm", an unknown unit with
    // "Angle,".
    const QString header =
        QCoreApplication::translate("MainWindow", "Name,TYPE,Perimeter,Area,Radius,Diameter,"
                                                  "Height,Width,Length,Distance,Angle,")
        + unitName(unit) + QLatin1Char('\n');
    return header.toLocal8Bit() + body(rows).toLocal8Bit();
}
