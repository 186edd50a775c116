#pragma once

#include "reportcontent.h"

class OverrideCursorGuard;
class QAxObject;

// Fills a word-processor document from the template through automation
// ("word.Application", else "kwps.Application") and saves it under the
// output path. Warnings go to parent's report box.
class WordReport
{
public:
    static void fill(QWidget *parent, const QString &templatePath, const ReportContent &content,
                     OverrideCursorGuard &cursor);
    // The table at the "Table" bookmark: headers, then one row a record.
    static void fillMeasurementTable(const ReportContent &content, QAxObject *document);
    // Rows and columns count from 1; empty text (or a lone CR) writes nothing.
    static void setCellText(QAxObject *table, int row, int column, const QString &text);

private:
    static void writeCell(QAxObject *table, int row, int column, const QString &text);
};
