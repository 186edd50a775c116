/*
 * Drives a word processor through COM automation to turn a template into a saved report. The main
 * routine starts the application, adds a document based on the template, writes the text fields at
 * their bookmarks, places the picture, has the measurement table built and saves the result. The
 * override cursor is restored ahead of each warning box. Objects obtained with querySubObject are
 * children of the object they were asked from, so nothing is deleted here and they go when the
 * application object leaves scope.
 */
#include "wordreport.h"

#include "reportlabels.h"

#include "overridecursorguard.h"

#include "measure/measurecsv.h"
#include "qaxobject.h"
#include "qaxwidget.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryFile>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("Report", text);
}

} // namespace

void WordReport::fill(QWidget *parent, const QString &templatePath, const ReportContent &content,
                      OverrideCursorGuard &cursor)
{
    QAxWidget word;
    // The second program id is tried when the first one cannot be created.
    if (!word.setControl(QStringLiteral("word.Application"))
        && !word.setControl(QStringLiteral("kwps.Application"))) {
        cursor.restore();
        showReportWarning(parent, tr("Failed to open template!"));
        return;
    }
    word.setProperty("Visible", true);
    QAxObject *documents = word.querySubObject("Documents");
    // Documents.Add returns the new document, so an invalid result means that the template was not
    // opened. ActiveDocument is asked for after that check, since it could otherwise name some
    // other document.
    const bool added = documents && documents->dynamicCall("Add(QString)", templatePath).isValid();
    QAxObject *document = added ? word.querySubObject("ActiveDocument") : nullptr;
    if (!document) {
        cursor.restore();
        showReportWarning(parent, tr("Failed to open template!"));
        return;
    }

    const QList<QPair<QString, QString>> fields = {
        {QStringLiteral("Author"), content.author}, {QStringLiteral("Title"), content.title},
        {QStringLiteral("Sample"), content.sample}, {QStringLiteral("Type"), content.type},
        {QStringLiteral("Date"), content.date},     {QStringLiteral("Unit"), content.unit},
        {QStringLiteral("Comments"), content.comments}};
    for (const auto &field : fields) {
        // An empty field is not looked up at all: the template's own text stays at that bookmark,
        // and a template without the bookmark still works as long as the field is empty.
        if (field.second.isEmpty())
            continue;
        QAxObject *bookmark = document->querySubObject("Bookmarks(QVariant)", field.first);
        if (field.first == QLatin1String("Title"))
            cursor.restore();
        if (!bookmark) {
            cursor.restore();
            showReportWarning(parent, tr("The template has no bookmark \"%1\"; the report was not saved.")
                                          .arg(field.first));
            return;
        }
        bookmark->dynamicCall("Select(void)");
        // The text goes in through the bookmark's range; the selection made above is not used for
        // writing.
        if (QAxObject *range = bookmark->querySubObject("Range"))
            range->setProperty("Text", field.second);
    }

    // Owner-only with a unique name; removed when the export returns.
    QTemporaryFile picture(QDir::tempPath() + QStringLiteral("/tessaview_report_XXXXXX.jpg"));
    // The chain stops at its first failure, and the report then goes on without a picture. The
    // flush matters because another process reads the file by name and cannot see bytes still in
    // this one's buffer.
    if (!content.picture.isNull() && picture.open() && content.picture.save(&picture, "jpg", 100)
        && picture.flush()) {
        QAxObject *bookmark = document->querySubObject("Bookmarks(QVariant)", QStringLiteral("p1"));
        if (bookmark && !bookmark->isNull()) {
            bookmark->dynamicCall("Select(void)");
            QAxObject *range = bookmark->querySubObject("Range");
            QAxObject *shapes = document->querySubObject("InlineShapes");
            if (range && shapes) {
                // In order: file name, link to file, save with document, range. Not linking and
                // saving with the document embeds the pixels, which is needed because the
                // temporary file is gone once this method returns.
                QList<QVariant> args{picture.fileName(), false, true, range->asVariant()};
                shapes->dynamicCall("AddPicture(const QString&, QVariant, QVariant ,QVariant)", args);
            }
        }
    }

    fillMeasurementTable(content, document);

    const bool saved = document->dynamicCall("SaveAs(const QVariant&)", content.outputPath, 16).isValid();
    cursor.restore();
    if (!saved) {
        showReportWarning(parent, tr("Failed to save the report to %1!").arg(content.outputPath));
        return;
    }
    word.setProperty("Visible", true);
}

void WordReport::fillMeasurementTable(const ReportContent &content, QAxObject *document)
{
    // A template without this bookmark gets no table, and no warning is shown.
    QAxObject *bookmark = document->querySubObject("Bookmarks(QVariant)", QStringLiteral("Table"));
    QAxObject *range = bookmark ? bookmark->querySubObject("Range") : nullptr;
    QAxObject *tables = range ? document->querySubObject("Tables") : nullptr;
    if (!tables)
        return;
    const QList<QStringList> records = MeasureCsv::records(content.measureText);
    // One row more than there are records, for the headers: 3 records make 4 rows. The 12 columns
    // match the twelve header texts.
    QList<QVariant> args{range->asVariant(), records.size() + 1, 12};
    QAxObject *table = tables->querySubObject("Add(QAxObject*, int, int, QVariant&, QVariant&)", args);
    if (!table)
        return;
    table->setProperty("Style", QStringLiteral("网格型"));
    const QStringList headers = ReportLabels::tableHeaders(content.language);
    for (int k = 0; k < 12; ++k)
        writeCell(table, 1, k + 1, headers.at(k));
    // Row 1 holds the headers, so field 0 of record 0 goes to row 2, column 1. A record with fewer
    // than twelve fields leaves its last cells blank.
    for (int i = 0; i < records.size(); ++i)
        for (int j = 0; j < records.at(i).size(); ++j)
            setCellText(table, i + 2, j + 1, records.at(i).at(j));
}

void WordReport::setCellText(QAxObject *table, int row, int column, const QString &text)
{
    if (text.isEmpty() || text == QLatin1String("\r"))
        return;
    writeCell(table, row, column, text);
}

void WordReport::writeCell(QAxObject *table, int row, int column, const QString &text)
{
    QAxObject *cell = table->querySubObject("Cell(int, int)", row, column);
    QAxObject *range = cell ? cell->querySubObject("Range") : nullptr;
    if (!range)
        return;
    // Alignment and font size are optional: if either object cannot be had, that setting is
    // skipped and the text is still written.
    if (QAxObject *format = range->querySubObject("ParagraphFormat"))
        format->setProperty("Alignment", QStringLiteral("wdAlignParagraphCenter"));
    if (QAxObject *font = range->querySubObject("Font"))
        font->setProperty("Size", 10);
    range->dynamicCall("SetText(QString)", text);
}
