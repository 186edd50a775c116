#pragma once

#include <QPixmap>
#include <QString>

class QWidget;

// What one export writes: the dialog's fields read when the export starts,
// the date taken then ("yyyy-MM-dd hh:mm:ss") and what the caller handed in.
struct ReportContent
{
    QString author;
    QString title;
    QString sample;
    QString type;
    QString date;
    QString unit;
    QString comments;
    QPixmap picture; // may be null
    // Rows as MeasureCsv::body writes them: name, type, then the values.
    QString measureText;
    QString outputPath;
    int language = 0;
};

// The report's warning box: title "Warnning", warning icon, OK.
void showReportWarning(QWidget *parent, const QString &text);
