#pragma once

#include "reportcontent.h"

class OverrideCursorGuard;

// Fills the workbook template and saves it as <output folder>/<output name
// up to its first dot>.xlsx, then asks "Excel.Application" to show it.
class ExcelReport
{
public:
    static void fill(QWidget *parent, const QString &templatePath, const ReportContent &content,
                     OverrideCursorGuard &cursor);
    static QString savePath(const QString &outputPath);
    // Longest side 550, integer arithmetic, truncated.
    static QSize pictureSize(const QSize &picture);
};
