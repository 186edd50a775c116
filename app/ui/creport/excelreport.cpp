/*
 * Writes a report into a workbook template: picture, header cells, then the measurement table, and
 * saves the result at savePath. Only after a successful save is Excel started through automation,
 * since it opens the file from disk. Without Excel the export ends quietly with the file already
 * saved.
 */
#include "excelreport.h"

#include "reportlabels.h"

#include "overridecursorguard.h"

#include "measure/measurecsv.h"
#include "qaxobject.h"
#include "xlsxdocument.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("Report", text);
}

} // namespace

QString ExcelReport::savePath(const QString &outputPath)
{
    const QFileInfo info(outputPath);
    // Only the text before the first dot survives: "out.v2.xlsx" becomes "out.xlsx".
    return info.absolutePath() + QLatin1Char('/') + info.fileName().section(QLatin1Char('.'), 0, 0)
           + QStringLiteral(".xlsx");
}

QSize ExcelReport::pictureSize(const QSize &picture)
{
    // 64-bit so that a side times 550 does not overflow. A picture of 1100 x 2200 gives 275 x 550.
    const qint64 w = picture.width();
    const qint64 h = picture.height();
    if (w <= 0 || h <= 0)
        return {};
    if (h > w)
        return QSize(int(w * 550 / h), 550);
    return QSize(550, int(h * 550 / w));
}

void ExcelReport::fill(QWidget *parent, const QString &templatePath, const ReportContent &content,
                       OverrideCursorGuard &cursor)
{
    QXlsx::Document xlsx(templatePath);
    if (!content.picture.isNull()) {
        const QImage image = content.picture.toImage().scaled(pictureSize(content.picture.size()),
                                                              Qt::KeepAspectRatio, Qt::FastTransformation);
        xlsx.insertImage(7, 2, image);
    }
    xlsx.write(QStringLiteral("C3"), content.author);
    xlsx.write(QStringLiteral("G3"), content.title);
    xlsx.write(QStringLiteral("C4"), content.sample);
    xlsx.write(QStringLiteral("G4"), content.type);
    xlsx.write(QStringLiteral("C5"), content.date);
    xlsx.write(QStringLiteral("I39"), content.unit);

    QXlsx::Format bordered;
    bordered.setBorderStyle(QXlsx::Format::BorderThin);
    // Skips the first title, "Name", and the last, "pix", leaving the ten from "Type" to "Angle"
    // for columns 1 to 10.
    const QStringList headers = ReportLabels::tableHeaders(content.language).mid(1, 10);
    for (int k = 0; k < 10; ++k)
        xlsx.write(40, k + 1, headers.at(k), bordered);
    const QList<QStringList> records = MeasureCsv::records(content.measureText);
    for (int i = 0; i < records.size(); ++i) {
        const QStringList &fields = records.at(i);
        if (fields.size() < 2)
            continue;
        // Field 0, the name, is left out, so field j lands in column j under its title. The row
        // follows the record's index, so a skipped short record leaves its row unwritten.
        for (int j = 1; j < fields.size(); ++j)
            xlsx.write(41 + i, j, fields.at(j), bordered);
    }

    const QString path = savePath(content.outputPath);
    if (!xlsx.saveAs(path)) {
        // Restored first so that the wait cursor does not stay over the modal warning.
        cursor.restore();
        showReportWarning(parent, tr("Failed to save the report to %1!").arg(path));
        return;
    }
    QAxObject excel(QStringLiteral("Excel.Application"));
    if (excel.isNull())
        return;
    excel.setProperty("Visible", true);
    QAxObject *workbooks = excel.querySubObject("Workbooks");
    QAxObject *workbook = workbooks ? workbooks->querySubObject("Open(const QString&)", path) : nullptr;
    if (!workbook || workbook->isNull())
        return;
    qDebug() << "sssssave";
}
