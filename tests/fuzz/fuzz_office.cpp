// Report templates as the report dialog reads them: a .docx template filled
// at its bookmarks and a .xlsx workbook written cell by cell, both through
// the office stand-in's zip package and XML parts.
//
// Refused means: load or save answers false with a reason, no report file is
// written and the template stays as it was; an accepted template gives a
// report that loads again.
//
// Input: byte 0 picks the form (0 docx, 1 xlsx) and whether the rest is the
// whole package (even byte 1) or replaces the template's main part (odd):
// word/document.xml or xl/worksheets/sheet1.xml, so the XML readers see it
// past the zip layer.

#include "fuzzkit.h"

#include "docxdocument.h"
#include "xlsxdocument.h"
#include "zippackage.h"

#include <QDirIterator>

namespace {

// The shipped template of a kind, zipped from its parts as the build zips them.
Office::ZipPackage shippedTemplate(const QString &kind)
{
    Office::ZipPackage package;
    for (const QString &folder : {QStringLiteral(TV_SOURCE_DIR "/app/ui/creport/templates/") + kind,
                                  QStringLiteral(TV_SOURCE_DIR "/app/ui/creport/templates/EN/") + kind}) {
        const QDir dir(folder);
        QDirIterator it(dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            package.setPart(dir.relativeFilePath(file), TvFuzz::readBytes(file));
        }
    }
    return package;
}

QString mainPart(bool docx) { return docx ? QStringLiteral("word/document.xml") : QStringLiteral("xl/worksheets/sheet1.xml"); }

} // namespace

void writeSeeds(const QDir &seeds)
{
    for (const bool docx : {true, false}) {
        const Office::ZipPackage package = shippedTemplate(docx ? "docx" : "xlsx");
        const char form = docx ? 0 : 1;
        TvFuzz::writeSeed(seeds, docx ? "docx-package" : "xlsx-package",
                          QByteArray(1, form) + QByteArray(1, '\0') + package.toZip());
        TvFuzz::writeSeed(seeds, docx ? "docx-part" : "xlsx-part",
                          QByteArray(1, form) + QByteArray(1, '\1') + package.part(mainPart(docx)));
    }
}

namespace {

void fuzzDocx(const QString &path, const QByteArray &before)
{
    Office::DocxDocument doc;
    QString why;
    const QString out = TvFuzz::pathOf("report.docx");
    if (!doc.load(path, &why)) {
        TV_FUZZ_CHECK(!why.isEmpty());
        TV_FUZZ_CHECK(TvFuzz::readBytes(path) == before);
        return;
    }
    for (const QString &name : doc.bookmarks())
        doc.setBookmarkText(name, QStringLiteral("value <&> \u00e9"));
    if (!doc.bookmarks().isEmpty()) {
        if (auto table = doc.addTable(doc.bookmarks().first(), 2, 2))
            table->setText(1, 1, QStringLiteral("cell"));
    }
    if (!doc.save(out, &why)) {
        TV_FUZZ_CHECK(!why.isEmpty() && !QFile::exists(out));
    } else {
        Office::DocxDocument again;
        TV_FUZZ_CHECK(again.load(out, &why));
    }
    TV_FUZZ_CHECK(TvFuzz::readBytes(path) == before);
}

void fuzzXlsx(const QString &path, const QByteArray &before)
{
    const QString out = TvFuzz::pathOf("report.xlsx");
    QXlsx::Document book(path);
    book.write(QStringLiteral("B2"), QStringLiteral("value <&>"));
    book.write(3, 3, 42.5);
    const bool saved = book.saveAs(out);
    if (!book.isLoaded() || !saved) {
        TV_FUZZ_CHECK(!saved && !book.errorString().isEmpty() && !QFile::exists(out));
    } else {
        QXlsx::Document again(out);
        TV_FUZZ_CHECK(again.isLoaded());
    }
    TV_FUZZ_CHECK(TvFuzz::readBytes(path) == before);
}

} // namespace

void fuzzOne(const uint8_t *data, size_t size)
{
    static const Office::ZipPackage docxTemplate = shippedTemplate("docx");
    static const Office::ZipPackage xlsxTemplate = shippedTemplate("xlsx");
    if (size < 2)
        return;
    TvFuzz::clearFolderExcept();
    const bool docx = (data[0] & 1) == 0;
    const QString name = docx ? QStringLiteral("template.docx") : QStringLiteral("template.xlsx");
    QString path;
    if (data[1] & 1) {
        Office::ZipPackage package = docx ? docxTemplate : xlsxTemplate;
        package.setPart(mainPart(docx), QByteArray(reinterpret_cast<const char *>(data + 2), int(size - 2)));
        path = TvFuzz::pathOf(name);
        if (!package.save(path))
            return;
    } else {
        path = TvFuzz::writeInput(name, data + 2, size - 2);
    }
    const QByteArray before = TvFuzz::readBytes(path);
    if (docx)
        fuzzDocx(path, before);
    else
        fuzzXlsx(path, before);
}

TV_FUZZ_TARGET
