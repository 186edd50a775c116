/*
 * Fills a .docx template in two passes over its main part. Loading collects the bookmark names and
 * the text area of the page; texts, pictures and tables are then only queued under bookmark names.
 * Saving streams the XML through again, writes the queued content where each bookmark starts, and
 * adds the image files, relationships and content types it needs. A load must have succeeded
 * before a save, because the save rewrites the package that the load kept. The relation ids made
 * while streaming carry the picture's index, and the save reads that index back out of them, so
 * the two steps must agree on the id's form.
 */
#include "docxdocument.h"

#include "xmlparts.h"

#include <QBuffer>
#include <QSet>
#include <QImage>
#include <QVector>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cstdlib>

namespace Office {

namespace {

const QString kDocument = QStringLiteral("word/document.xml");
// Targets in this part are relative to word/, not to the package root.
const QString kRelations = QStringLiteral("word/_rels/document.xml.rels");
const QString kTypes = QStringLiteral("[Content_Types].xml");
const QString kStyles = QStringLiteral("word/styles.xml");
const QString kImageType =
    QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/image");
// An inch is 914400 EMU, and 914400 / 96 = 9525.
constexpr qint64 kEmuPerPixel = 9525; // at 96 dpi
// A twip is 1/1440 inch, and 914400 / 1440 = 635.
constexpr qint64 kEmuPerTwip = 635;

// Matches the literal prefix "w:", not the namespace behind it. A missing attribute gives an empty
// string, which the numeric callers turn into 0.
QString wAttr(const QXmlStreamReader &reader, const char *name)
{
    return reader.attributes().value(QStringLiteral("w:") + QLatin1String(name)).toString();
}

// A w:t cannot hold a line break, so the text is cut at each newline and a w:br goes between the
// pieces: "a\r\nb" becomes a, break, b. Empty text still gives one empty w:t. The caller must have
// a w:r open.
void writeText(QXmlStreamWriter &w, const QString &text)
{
    const QStringList lines = Xml::cleanText(text).remove(QLatin1Char('\r')).split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        if (i > 0)
            w.writeEmptyElement(QStringLiteral("w:br"));
        w.writeStartElement(QStringLiteral("w:t"));
        // Without this, spaces at either end of the piece are dropped when the document is read.
        w.writeAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
        w.writeCharacters(lines.at(i));
        w.writeEndElement();
    }
}

void writeRun(QXmlStreamWriter &w, const QString &text, int halfPoints = 0)
{
    w.writeStartElement(QStringLiteral("w:r"));
    // The format wants the run's properties ahead of its text. With 0 no size is written and the
    // style's size holds; 21 gives 10.5 points.
    if (halfPoints > 0) {
        w.writeStartElement(QStringLiteral("w:rPr"));
        w.writeEmptyElement(QStringLiteral("w:sz"));
        // An attribute written after writeEmptyElement still belongs to that element, since the
        // writer leaves its tag open until the next element or text. The code below relies on this
        // throughout.
        w.writeAttribute(QStringLiteral("w:val"), QString::number(halfPoints));
        w.writeEndElement();
    }
    writeText(w, text);
    w.writeEndElement();
}

} // namespace

// Works on local variables and assigns the members only after the whole part has parsed, so a
// failed load leaves the object as it was.
bool DocxDocument::load(const QString &templatePath, QString *why)
{
    ZipPackage package;
    if (!package.load(templatePath, why))
        return false;
    if (!package.contains(kDocument)) {
        if (why)
            *why = QStringLiteral("no word/document.xml");
        return false;
    }
    QStringList bookmarks;
    // Each section's settings overwrite the previous ones, so the last section in the document
    // decides the text area.
    qint64 pageWidth = 0, left = 0, right = 0;
    qint64 pageHeight = 0, top = 0, bottom = 0;
    QXmlStreamReader reader(package.part(kDocument));
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringRef name = reader.qualifiedName();
        if (name == QLatin1String("w:bookmarkStart"))
            bookmarks << wAttr(reader, "name");
        else if (name == QLatin1String("w:pgSz")) {
            pageWidth = wAttr(reader, "w").toLongLong();
            pageHeight = wAttr(reader, "h").toLongLong();
        } else if (name == QLatin1String("w:pgMar")) {
            left = wAttr(reader, "left").toLongLong();
            right = wAttr(reader, "right").toLongLong();
            // This format allows negative top and bottom margins, where the sign only says how
            // headers and footers act on the text; the distance is the absolute value.
            top = std::abs(wAttr(reader, "top").toLongLong());
            bottom = std::abs(wAttr(reader, "bottom").toLongLong());
        }
    }
    // The loop also ends on a parse error, so this is what tells a complete read from a broken
    // one.
    if (reader.hasError()) {
        if (why)
            *why = QStringLiteral("word/document.xml: %1").arg(reader.errorString());
        return false;
    }
    m_package = package;
    m_bookmarks = bookmarks;
    // A template without page settings gives 0 or less here and keeps the default. A4 with one
    // inch margins gives 11906 - 1440 - 1440 = 9026.
    if (pageWidth - left - right > 0)
        m_textWidthTwips = pageWidth - left - right;
    if (pageHeight - top - bottom > 0)
        m_textHeightTwips = pageHeight - top - bottom;
    return true;
}

// One text per name, and a later call replaces the earlier one. An empty text still counts as set
// and so clears what the bookmark encloses. A name the template lacks is never met while saving
// and has no effect.
void DocxDocument::setBookmarkText(const QString &name, const QString &text)
{
    m_texts.insert(name, text);
}

bool DocxDocument::addPicture(const QString &bookmark, const QByteArray &imageBytes)
{
    // Decoding only proves that the data is a picture and yields its pixel size; the bytes are
    // stored as given, not encoded again.
    QImage image;
    if (!image.loadFromData(imageBytes) || image.isNull())
        return false;
    // The suffix becomes the media file's extension and, behind "image/", its content type.
    const bool isPng = imageBytes.startsWith("\x89PNG");
    m_pictures.append({bookmark, imageBytes, isPng ? QStringLiteral("png") : QStringLiteral("jpeg"),
                       image.size()});
    return true;
}

// The caller shares the table with the document, so cells and style may be set until save, which
// is when they are read.
std::shared_ptr<DocxTable> DocxDocument::addTable(const QString &bookmark, int rows, int columns)
{
    auto table = std::make_shared<DocxTable>(rows, columns);
    m_tables.append({bookmark, table});
    return table;
}

// Tables refer to a style by id while callers know its name, so this looks the id up in the styles
// part. It relies on w:name and w:aliases following the w:style start tag they belong to. An empty
// result leaves the table unstyled.
QString DocxDocument::tableStyleId(const QString &name) const
{
    if (name.isEmpty())
        return {};
    QXmlStreamReader reader(m_package.part(kStyles));
    QString id;
    bool isTable = false;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringRef element = reader.qualifiedName();
        if (element == QLatin1String("w:style")) {
            // Keeps a paragraph or character style of the same name from matching.
            isTable = wAttr(reader, "type") == QLatin1String("table");
            id = wAttr(reader, "styleId");
        } else if (isTable && element == QLatin1String("w:name") && wAttr(reader, "val") == name) {
            return id;
        } else if (isTable && element == QLatin1String("w:aliases")) {
            // Aliases are one comma-separated list, so "Grid, Report" matches "Report" after
            // trimming.
            for (const QString &alias : wAttr(reader, "val").split(QLatin1Char(',')))
                if (alias.trimmed() == name)
                    return id;
        }
    }
    return {};
}

// Copies the template token by token, adding content at bookmarks and leaving out text that is
// replaced. newRelations receives relation id to file suffix for each picture actually placed. An
// empty result means that the XML did not parse.
QByteArray DocxDocument::filledDocument(QMap<QString, QString> &newRelations) const
{
    // Holds indexes rather than pictures, because the relation id is built from the index.
    QMap<QString, QList<int>> picturesAt;
    for (int i = 0; i < m_pictures.size(); ++i)
        picturesAt[m_pictures.at(i).bookmark].append(i);
    QMap<QString, QList<std::shared_ptr<DocxTable>>> tablesAt;
    for (const auto &entry : m_tables)
        tablesAt[entry.first].append(entry.second);

    // With the defaults this is 9026 * 635 = 5731510 EMU, and the height limit below is 13958 *
    // 635 / 2 = 4431665.
    const qint64 textWidthEmu = m_textWidthTwips * kEmuPerTwip;
    const qint64 pictureHeightEmu = m_textHeightTwips * kEmuPerTwip / 2;
    int pictureCount = 0;
    auto writePicture = [&](QXmlStreamWriter &w, int index) {
        const Picture &picture = m_pictures.at(index);
        // A bookmark name that occurs twice places the picture twice but yields the same id, so
        // the image is stored once.
        const QString relation = QStringLiteral("rIdTv%1").arg(index + 1);
        newRelations.insert(relation, picture.suffix);
        qint64 cx = picture.pixels.width() * kEmuPerPixel;
        qint64 cy = picture.pixels.height() * kEmuPerPixel;
        // The other side is scaled before this one is overwritten, and multiplied before dividing,
        // to keep the proportions. 1200 x 900 pixels are 11430000 x 8572500 EMU and shrink to
        // 5731510 x 4298632, which is below the height limit too.
        if (cx > textWidthEmu) {
            cy = cy * textWidthEmu / cx;
            cx = textWidthEmu;
        }
        // At most half the text height, so the text around the picture (the
        // table after it) shares its page instead of pushing a page on.
        if (cy > pictureHeightEmu && cy > 0) {
            cx = cx * pictureHeightEmu / cy;
            cy = pictureHeightEmu;
        }
        // Counted over the whole document, so that no two added pictures share an id.
        const QString id = QString::number(1000 + (++pictureCount));
        w.writeStartElement(QStringLiteral("w:r"));
        w.writeStartElement(QStringLiteral("w:drawing"));
        w.writeStartElement(QStringLiteral("wp:inline"));
        // The prefixes are declared here so that the drawing does not depend on what the
        // template's root element declares.
        w.writeAttribute(QStringLiteral("xmlns:wp"),
                         QStringLiteral("http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing"));
        w.writeAttribute(QStringLiteral("xmlns:a"), QStringLiteral("http://schemas.openxmlformats.org/drawingml/2006/main"));
        w.writeAttribute(QStringLiteral("xmlns:pic"),
                         QStringLiteral("http://schemas.openxmlformats.org/drawingml/2006/picture"));
        w.writeAttribute(QStringLiteral("xmlns:r"),
                         QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships"));
        for (const char *side : {"distT", "distB", "distL", "distR"})
            w.writeAttribute(QLatin1String(side), QStringLiteral("0"));
        w.writeEmptyElement(QStringLiteral("wp:extent"));
        w.writeAttribute(QStringLiteral("cx"), QString::number(cx));
        w.writeAttribute(QStringLiteral("cy"), QString::number(cy));
        w.writeEmptyElement(QStringLiteral("wp:docPr"));
        w.writeAttribute(QStringLiteral("id"), id);
        w.writeAttribute(QStringLiteral("name"), QStringLiteral("Picture ") + id);
        w.writeStartElement(QStringLiteral("a:graphic"));
        w.writeStartElement(QStringLiteral("a:graphicData"));
        w.writeAttribute(QStringLiteral("uri"), QStringLiteral("http://schemas.openxmlformats.org/drawingml/2006/picture"));
        w.writeStartElement(QStringLiteral("pic:pic"));
        w.writeStartElement(QStringLiteral("pic:nvPicPr"));
        w.writeEmptyElement(QStringLiteral("pic:cNvPr"));
        w.writeAttribute(QStringLiteral("id"), id);
        w.writeAttribute(QStringLiteral("name"), QStringLiteral("image.") + picture.suffix);
        w.writeEmptyElement(QStringLiteral("pic:cNvPicPr"));
        w.writeEndElement();
        Xml::writePictureFill(w, QStringLiteral("pic:"), relation, QString::number(cx), QString::number(cy));
        w.writeEndElement(); // pic
        w.writeEndElement(); // graphicData
        w.writeEndElement(); // graphic
        w.writeEndElement(); // inline
        w.writeEndElement(); // drawing
        w.writeEndElement(); // r
    };

    // Widths are in twips. Four columns in 9026 make five shares of 1805: the first column gets
    // 3610 and the others 1805 each. A single column takes the full width.
    auto writeTable = [&](QXmlStreamWriter &w, const DocxTable &table) {
        // At least one column, which also keeps the division below from dividing by zero.
        const int columns = qMax(1, table.columnCount());
        // The first column (the names) takes two shares of the text width.
        const qint64 share = m_textWidthTwips / (columns + (columns > 1 ? 1 : 0));
        auto cellWidth = [&](int column) { return QString::number(column == 1 && columns > 1 ? 2 * share : share); };
        const QString styleId = tableStyleId(table.styleName());
        w.writeStartElement(QStringLiteral("w:tbl"));
        w.writeStartElement(QStringLiteral("w:tblPr"));
        if (!styleId.isEmpty()) {
            w.writeEmptyElement(QStringLiteral("w:tblStyle"));
            w.writeAttribute(QStringLiteral("w:val"), styleId);
        }
        w.writeEmptyElement(QStringLiteral("w:tblW"));
        w.writeAttribute(QStringLiteral("w:w"), QStringLiteral("0"));
        w.writeAttribute(QStringLiteral("w:type"), QStringLiteral("auto"));
        w.writeEndElement();
        w.writeStartElement(QStringLiteral("w:tblGrid"));
        for (int c = 1; c <= columns; ++c) {
            w.writeEmptyElement(QStringLiteral("w:gridCol"));
            w.writeAttribute(QStringLiteral("w:w"), cellWidth(c));
        }
        w.writeEndElement();
        for (int r = 1; r <= table.rowCount(); ++r) {
            w.writeStartElement(QStringLiteral("w:tr"));
            for (int c = 1; c <= columns; ++c) {
                const DocxTable::Cell cell = table.cell(r, c);
                w.writeStartElement(QStringLiteral("w:tc"));
                w.writeStartElement(QStringLiteral("w:tcPr"));
                w.writeEmptyElement(QStringLiteral("w:tcW"));
                w.writeAttribute(QStringLiteral("w:w"), cellWidth(c));
                w.writeAttribute(QStringLiteral("w:type"), QStringLiteral("dxa"));
                w.writeEndElement();
                // A cell must contain a paragraph even when it has no text, so this is written for
                // cells that were never set as well.
                w.writeStartElement(QStringLiteral("w:p"));
                if (cell.centred) {
                    w.writeStartElement(QStringLiteral("w:pPr"));
                    w.writeEmptyElement(QStringLiteral("w:jc"));
                    w.writeAttribute(QStringLiteral("w:val"), QStringLiteral("center"));
                    w.writeEndElement();
                }
                if (!cell.text.isEmpty())
                    writeRun(w, cell.text, cell.halfPoints);
                w.writeEndElement(); // p
                w.writeEndElement(); // tc
            }
            w.writeEndElement(); // tr
        }
        w.writeEndElement(); // tbl
    };

    QXmlStreamReader reader(m_package.part(kDocument));
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamWriter w(&buffer);

    // Every start tag is pushed and every end tag popped, skipped ones included, so the size is
    // always the current depth, with the root at 1.
    QVector<QString> open;      // element names from the root down
    // Holds the depth of the bookmarkStart itself. For document, body, paragraph, bookmark that is
    // 4: everything at depth 4 or more is dropped until the matching bookmarkEnd at depth 4, or
    // until the paragraph at depth 3 closes.
    int skipDepth = -1;         // while >= 0: siblings at this depth are replaced text
    QString skipId;
    int paragraphDepth = -1;    // depth of the open w:p, -1 outside one
    QList<std::shared_ptr<DocxTable>> afterParagraph;
    QString bookmarkName, bookmarkId;
    int bookmarkDepth = -1;

    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            open.append(reader.qualifiedName().toString());
            const int depth = open.size();
            if (skipDepth >= 0) {
                // Only the end with the same id stops the skipping; it is then copied, so the
                // bookmark stays whole around the new text. Other bookmarks inside the replaced
                // stretch are dropped with it.
                if (depth == skipDepth && open.last() == QLatin1String("w:bookmarkEnd")
                    && wAttr(reader, "id") == skipId) {
                    skipDepth = -1;
                } else {
                    continue;
                }
            }
            // Only the outermost paragraph is tracked. One nested in it, as in a text box, does
            // not take over, so waiting tables come after the outer one.
            if (open.last() == QLatin1String("w:p") && paragraphDepth < 0)
                paragraphDepth = depth;
            // Only remembered here; the content is written at this element's end tag, as it must
            // follow the bookmarkStart and not sit inside it.
            if (open.last() == QLatin1String("w:bookmarkStart")) {
                bookmarkName = wAttr(reader, "name");
                bookmarkId = wAttr(reader, "id");
                bookmarkDepth = depth;
            }
            Xml::copyToken(reader, w);
            continue;
        }
        if (reader.isEndElement()) {
            const int depth = open.size();
            // These elements' start tags were not written, so their end tags must not be either.
            if (skipDepth >= 0 && depth >= skipDepth) {
                open.removeLast();
                continue;
            }
            if (skipDepth >= 0 && depth == skipDepth - 1)
                skipDepth = -1; // the bookmark ends outside this element: keep the rest
            Xml::copyToken(reader, w);
            // From here on the last entry of open is the parent, which the paragraph test below
            // relies on.
            const QString name = open.takeLast();
            if (depth == bookmarkDepth && name == QLatin1String("w:bookmarkStart")) {
                bookmarkDepth = -1;
                const bool inParagraph = open.size() >= 1 && open.last() == QLatin1String("w:p");
                const bool hasText = m_texts.contains(bookmarkName);
                const QList<int> pictures = picturesAt.value(bookmarkName);
                // Runs are only allowed inside a paragraph, so a bookmark standing between
                // paragraphs gets one of its own. Text comes first, then pictures in the order
                // they were added.
                if (hasText || !pictures.isEmpty()) {
                    if (!inParagraph)
                        w.writeStartElement(QStringLiteral("w:p"));
                    if (hasText)
                        writeRun(w, m_texts.value(bookmarkName));
                    for (int index : pictures)
                        writePicture(w, index);
                    if (!inParagraph)
                        w.writeEndElement();
                }
                // Only text replaces what the bookmark encloses; pictures and tables leave it in
                // place.
                if (hasText) {
                    skipDepth = depth;
                    skipId = bookmarkId;
                }
                const auto tables = tablesAt.value(bookmarkName);
                // A table cannot stand inside a paragraph, so it waits until the open one has
                // closed.
                if (inParagraph)
                    afterParagraph += tables;
                else
                    for (const auto &table : tables)
                        writeTable(w, *table);
            } else if (name == QLatin1String("w:p") && depth == paragraphDepth) {
                paragraphDepth = -1;
                for (const auto &table : afterParagraph)
                    writeTable(w, *table);
                afterParagraph.clear();
            }
            continue;
        }
        // Characters have no entry in open, so text directly between skipped siblings is met at
        // skipDepth - 1, one less than the elements around it.
        if (skipDepth >= 0 && open.size() >= skipDepth - 1 && reader.isCharacters())
            continue;
        Xml::copyToken(reader, w);
    }
    // Drops the partly written output, since save takes an empty result as failure.
    if (reader.hasError())
        return {};
    return out;
}

bool DocxDocument::save(const QString &path, QString *why) const
{
    QMap<QString, QString> relations;
    const QByteArray document = filledDocument(relations);
    if (document.isEmpty()) {
        if (why)
            *why = QStringLiteral("word/document.xml does not parse");
        return false;
    }
    // Changes go into a copy, so m_package keeps the template and the document can be filled
    // further and saved again.
    ZipPackage package = m_package;
    package.setPart(kDocument, document);
    // Without placed pictures the relationships and content types stay as the template has them.
    if (!relations.isEmpty()) {
        QSet<QString> suffixes;
        QByteArray rels = package.part(kRelations);
        if (rels.isEmpty())
            rels = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                   "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"/>";
        QMap<QString, QString> targets;
        for (auto it = relations.cbegin(); it != relations.cend(); ++it) {
            // "rIdTv" is five characters, so "rIdTv12" gives index 11. The map sorts ids as text,
            // with "rIdTv10" before "rIdTv2", so the loop's position could not serve as the index.
            const int index = it.key().mid(5).toInt() - 1;
            // Each image is set before the next name is asked for, so names taken in this loop
            // count as used.
            const QString media = package.unusedName(QStringLiteral("word/media"), QStringLiteral("image"),
                                                     QLatin1Char('.') + it.value());
            package.setPart(media, m_pictures.at(index).bytes);
            // Cuts "word/", as "word/media/image1.png" must be listed as "media/image1.png".
            targets.insert(it.key(), media.mid(5));
            suffixes.insert(it.value());
        }
        rels = Xml::appendToRoot(rels, [&](QXmlStreamWriter &w) {
            for (auto it = targets.cbegin(); it != targets.cend(); ++it) {
                w.writeEmptyElement(QStringLiteral("Relationship"));
                w.writeAttribute(QStringLiteral("Id"), it.key());
                w.writeAttribute(QStringLiteral("Type"), kImageType);
                w.writeAttribute(QStringLiteral("Target"), it.value());
            }
        });
        QByteArray types = package.part(kTypes);
        for (const QString &suffix : suffixes) {
            // An extension may have only one Default entry, and the template may bring its own.
            if (types.contains(QStringLiteral("Extension=\"%1\"").arg(suffix).toUtf8()))
                continue;
            types = Xml::appendToRoot(types, [&](QXmlStreamWriter &w) {
                w.writeEmptyElement(QStringLiteral("Default"));
                w.writeAttribute(QStringLiteral("Extension"), suffix);
                w.writeAttribute(QStringLiteral("ContentType"), QStringLiteral("image/") + suffix);
            });
        }
        // Checked before anything is written to disk; the target file is touched only by the final
        // package.save.
        if (rels.isEmpty() || types.isEmpty()) {
            if (why)
                *why = QStringLiteral("package relationships do not parse");
            return false;
        }
        package.setPart(kRelations, rels);
        package.setPart(kTypes, types);
    }
    return package.save(path, why);
}

} // namespace Office
