/*
 * Edits an existing xlsx workbook by rewriting the XML of its first sheet and the parts that sheet
 * depends on. The constructor loads and checks the package, after which write and insertImage
 * merely queue cells and pictures in memory. saveAs takes a copy of the loaded package, lets
 * fillStyles append a bordered cell style, has fillSheet merge the queued cells into the sheet
 * data and addPictures attach the images, then saves the copy. Queued cells refer to their format
 * by its index in m_formats, which fillStyles translates into a style index of the workbook.
 */
#include "xlsxdocument.h"

#include "xmlparts.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace QXlsx {

namespace {

using Office::Xml::Element;

// The xlsx sheet limits, counted from 1; the last column, 16384, is XFD.
constexpr int kMaxRow = 1048576;
constexpr int kMaxColumn = 16384;
// There are 914400 EMU to the inch, so at 96 pixels per inch one pixel is 914400 / 96 = 9525.
constexpr qint64 kEmuPerPixel = 9525;
const QString kTypes = QStringLiteral("[Content_Types].xml");
const QString kRelNs = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
const QString kDrawingType = kRelNs + QStringLiteral("/drawing");
const QString kImageType = kRelNs + QStringLiteral("/image");

// Letters have no zero digit, hence the c - 1 in both places. Column 28 gives 27 % 26 = 1, "B",
// then c = 27 / 26 = 1 gives "A", so the name is "AB". A column below 1 gives an empty name.
QString columnName(int column)
{
    QString name;
    for (int c = column; c > 0; c = (c - 1) / 26)
        name.prepend(QChar('A' + (c - 1) % 26));
    return name;
}

// Reads names such as "$AB$12": A is 1, then 1 * 26 + 2 = 28, so column 28 and row 12. The outputs
// stay untouched when the name does not match. Sheet limits are not applied here: "ZZZ1" parses as
// column 18278, and write rejects it.
bool parseCellName(const QString &name, int *row, int *column)
{
    static const QRegularExpression pattern(QStringLiteral("^\\$?([A-Za-z]{1,3})\\$?([0-9]{1,7})$"));
    const QRegularExpressionMatch match = pattern.match(name);
    if (!match.hasMatch())
        return false;
    int c = 0;
    for (const QChar ch : match.captured(1).toUpper())
        c = c * 26 + (ch.unicode() - 'A' + 1);
    *column = c;
    *row = match.captured(2).toInt();
    return true;
}

// Keeps the colon, so the result can be put straight before a local name: "x:sheetData" gives "x:"
// and "sheetData" gives an empty string. New elements thus land in the same namespace as their
// neighbours.
QString prefixOf(const QString &qualifiedName)
{
    const int colon = qualifiedName.indexOf(QLatin1Char(':'));
    return colon < 0 ? QString() : qualifiedName.left(colon + 1);
}

// A part's relationships live in a _rels folder beside it: "xl/workbook.xml" maps to
// "xl/_rels/workbook.xml.rels". A part at the package root has the path ".", which must not enter
// the name.
QString relationsPath(const QString &part)
{
    const QFileInfo info(part);
    const QString folder = info.path() == QLatin1String(".") ? QString() : info.path() + QLatin1Char('/');
    return folder + QStringLiteral("_rels/") + info.fileName() + QStringLiteral(".rels");
}

// Relationship id -> (type, part name).
QMap<QString, QPair<QString, QString>> relations(const Office::ZipPackage &package, const QString &part)
{
    QMap<QString, QPair<QString, QString>> out;
    const QString folder = QFileInfo(part).path();
    QXmlStreamReader reader(package.part(relationsPath(part)));
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement || reader.name() != QLatin1String("Relationship"))
            continue;
        const QXmlStreamAttributes a = reader.attributes();
        // A target with a leading slash counts from the package root, any other from the folder of
        // the owning part. For a sheet in xl/worksheets, "../drawings/drawing1.xml" becomes
        // "xl/drawings/drawing1.xml", the form that package lookups use.
        const QString target = a.value(QStringLiteral("Target")).toString();
        QString name = target.startsWith(QLatin1Char('/')) ? target.mid(1)
                                                           : QDir::cleanPath(folder + QLatin1Char('/') + target);
        if (name.startsWith(QLatin1String("./")))
            name = name.mid(2);
        out.insert(a.value(QStringLiteral("Id")).toString(), {a.value(QStringLiteral("Type")).toString(), name});
    }
    return out;
}

// Counts up from 1 to the first free id: with stem1 and stem3 taken, the result is stem2. The
// caller must add the new id to its map before asking again.
QString unusedRelation(const QMap<QString, QPair<QString, QString>> &existing, const QString &stem)
{
    for (int n = 1;; ++n) {
        const QString id = stem + QString::number(n);
        if (!existing.contains(id))
            return id;
    }
}

// The inverse of the resolving in relations: from "xl/worksheets/sheet1.xml" to
// "xl/drawings/drawing1.xml" gives "../drawings/drawing1.xml". The added slashes keep the
// process's working directory out of the result.
QString relativeTarget(const QString &from, const QString &to)
{
    // Part names are absolute within the package.
    return QDir(QLatin1Char('/') + QFileInfo(from).path()).relativeFilePath(QLatin1Char('/') + to);
}

void addRelation(Office::ZipPackage &package, const QString &part, const QString &id, const QString &type,
                 const QString &target)
{
    const QString path = relationsPath(part);
    // A part without relationships so far gets an empty root element to append to. The id must be
    // unused, since nothing here looks for duplicates.
    QByteArray xml = package.part(path);
    if (xml.isEmpty())
        xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
              "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"/>";
    package.setPart(path, Office::Xml::appendToRoot(xml, [&](QXmlStreamWriter &w) {
        w.writeEmptyElement(QStringLiteral("Relationship"));
        w.writeAttribute(QStringLiteral("Id"), id);
        w.writeAttribute(QStringLiteral("Type"), type);
        w.writeAttribute(QStringLiteral("Target"), target);
    }));
}

// Decides whether fillSheet stores a number or a string. "-12.50" is a number, while "1e5", "+3",
// ".5" and "1,5" stay text. So does a run of 16 digits, because spreadsheets keep 15 significant
// digits and would alter a long identifier.
bool isPlainNumber(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^-?[0-9]{1,15}(\\.[0-9]{1,15})?$"));
    return pattern.match(text).hasMatch();
}

Element child(const QString &name, const QString &text = QString())
{
    Element e;
    e.name = name;
    e.text = text;
    return e;
}

} // namespace

// m_loaded turns true after the last check, so a failure on the way leaves a document that saveAs
// refuses, with the reason in m_error.
Document::Document(const QString &path)
{
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        m_error = QStringLiteral("no workbook at %1").arg(path);
        return;
    }
    if (!m_package.load(path, &m_error))
        return;
    if (!m_package.contains(QStringLiteral("xl/workbook.xml"))) {
        m_error = QStringLiteral("no xl/workbook.xml");
        return;
    }
    if (firstSheetPath().isEmpty()) {
        m_error = QStringLiteral("the workbook has no readable sheet");
        return;
    }
    m_loaded = true;
}

// Takes the first sheet element in workbook order that carries a relationship id, then follows
// that id to the part name, since file names need not match sheet order. An empty result means the
// workbook, the relationship or the sheet XML is unusable.
QString Document::firstSheetPath() const
{
    QXmlStreamReader reader(m_package.part(QStringLiteral("xl/workbook.xml")));
    QString id;
    while (!reader.atEnd() && id.isEmpty()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("sheet"))
            id = reader.attributes().value(kRelNs, QStringLiteral("id")).toString();
    }
    if (reader.hasError() || id.isEmpty())
        return {};
    const QString sheet = relations(m_package, QStringLiteral("xl/workbook.xml")).value(id).second;
    return m_package.contains(sheet) && Office::Xml::isWellFormed(m_package.part(sheet)) ? sheet : QString();
}

// Rows and columns count from 1, so (1, 1) is A1. A second write to the same cell replaces the
// first, along with its format. Nothing reaches the package before saveAs.
bool Document::write(int row, int column, const QVariant &value, const Format &format)
{
    if (row < 1 || row > kMaxRow || column < 1 || column > kMaxColumn)
        return false;
    Cell cell;
    cell.text = Office::Xml::cleanText(value.toString());
    if (!format.isEmpty()) {
        // The index is taken before the append, so it points at the format added next.
        cell.format = m_formats.size();
        m_formats.append(format);
    }
    m_cells.insert({row, column}, cell);
    return true;
}

bool Document::write(const QString &cell, const QVariant &value, const Format &format)
{
    int row = 0, column = 0;
    return parseCellName(cell, &row, &column) && write(row, column, value, format);
}

// Rows and columns count from 0 here, unlike in write, because drawing anchors do: (0, 0) is A1.
// Pictures at the same cell are all kept.
bool Document::insertImage(int row, int column, const QImage &image)
{
    if (image.isNull() || row < 0 || row >= kMaxRow || column < 0 || column >= kMaxColumn)
        return false;
    m_pictures.append({row, column, image});
    return true;
}

// Adds one thin border and one cell format using it, and points all queued formats at that pair;
// the content of a Format plays no part beyond not being empty. Both are appended at the end,
// because cells refer to styles by position and an insertion further up would restyle existing
// cells.
bool Document::fillStyles(Office::ZipPackage &package, QList<int> &xfIndexes)
{
    // One entry per queued format, where -1 means no style. They stay -1 if the styles part proves
    // unusable, and the save goes on.
    xfIndexes = QList<int>();
    for (int i = 0; i < m_formats.size(); ++i)
        xfIndexes << -1;
    if (m_formats.isEmpty())
        return true;
    QString stylesPath;
    const auto rels = relations(package, QStringLiteral("xl/workbook.xml"));
    // Matching the end of the type finds the styles part whatever namespace comes before it.
    for (const auto &rel : rels)
        if (rel.first.endsWith(QLatin1String("/styles")))
            stylesPath = rel.second;
    const QByteArray xml = package.part(stylesPath);
    // The first pass counts the entries, as the new ones need their index before they are written.
    // -1 marks a missing section, 0 an empty one. With 2 borders and 5 formats present, the new
    // border gets index 2 and the new format index 5.
    int borders = -1, xfs = -1;
    {
        QXmlStreamReader reader(xml);
        int depth = 0, inside = 0; // 1 borders, 2 cellXfs
        while (!reader.atEnd()) {
            reader.readNext();
            if (reader.isStartElement()) {
                ++depth;
                if (depth == 2 && reader.name() == QLatin1String("borders")) {
                    inside = 1;
                    borders = 0;
                } else if (depth == 2 && reader.name() == QLatin1String("cellXfs")) {
                    inside = 2;
                    xfs = 0;
                } else if (depth == 3 && inside == 1) {
                    ++borders;
                } else if (depth == 3 && inside == 2) {
                    ++xfs;
                }
            } else if (reader.isEndElement()) {
                if (--depth == 1)
                    inside = 0;
            }
        }
        if (reader.hasError() || borders < 0 || xfs < 0)
            return true; // cells stay unstyled
    }
    QXmlStreamReader reader(xml);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamWriter w(&buffer);
    int depth = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            ++depth;
            if (depth == 2 && (reader.name() == QLatin1String("borders") || reader.name() == QLatin1String("cellXfs"))) {
                Office::Xml::copyToken(reader, w);
                continue;
            }
        }
        // The end tag of a section is still at depth 2 because the decrement comes below. The new
        // entry is written first and the end tag copied after it, which makes the entry the last
        // child.
        if (reader.isEndElement() && depth == 2) {
            const QString prefix = prefixOf(reader.qualifiedName().toString());
            if (reader.name() == QLatin1String("borders")) {
                w.writeStartElement(prefix + QStringLiteral("border"));
                // The schema fixes this order of the sides, with diagonal after them.
                for (const char *side : {"left", "right", "top", "bottom"}) {
                    w.writeStartElement(prefix + QLatin1String(side));
                    w.writeAttribute(QStringLiteral("style"), QStringLiteral("thin"));
                    w.writeEmptyElement(prefix + QStringLiteral("color"));
                    w.writeAttribute(QStringLiteral("indexed"), QStringLiteral("64"));
                    w.writeEndElement();
                }
                w.writeEmptyElement(prefix + QStringLiteral("diagonal"));
                w.writeEndElement();
            } else if (reader.name() == QLatin1String("cellXfs")) {
                w.writeEmptyElement(prefix + QStringLiteral("xf"));
                w.writeAttribute(QStringLiteral("numFmtId"), QStringLiteral("0"));
                w.writeAttribute(QStringLiteral("fontId"), QStringLiteral("0"));
                w.writeAttribute(QStringLiteral("fillId"), QStringLiteral("0"));
                // The old number of borders is the zero-based index of the one just appended.
                w.writeAttribute(QStringLiteral("borderId"), QString::number(borders));
                w.writeAttribute(QStringLiteral("xfId"), QStringLiteral("0"));
                w.writeAttribute(QStringLiteral("applyBorder"), QStringLiteral("1"));
            }
        }
        if (reader.isEndElement())
            --depth;
        Office::Xml::copyToken(reader, w);
    }
    // The counts are hints that readers check: set them to the new sizes.
    QString text = QString::fromUtf8(out);
    // Changes the count attribute inside the start tag, with or without a namespace prefix; a tag
    // without a count is left alone. For a count of 3 the replacement reads \13\2, which Qt takes
    // as group 1 followed by "3", since the pattern has just two groups.
    auto setCount = [&text](const QString &element, int count) {
        const QRegularExpression pattern(QStringLiteral("(<(?:\\w+:)?%1\\b[^>]*?\\bcount=\")[0-9]*(\")").arg(element));
        text.replace(pattern, QStringLiteral("\\1%1\\2").arg(count));
    };
    setCount(QStringLiteral("borders"), borders + 1);
    setCount(QStringLiteral("cellXfs"), xfs + 1);
    package.setPart(stylesPath, text.toUtf8());
    for (int i = 0; i < m_formats.size(); ++i)
        xfIndexes[i] = xfs;
    return true;
}

// Copies the sheet token by token and rebuilds sheetData alone in memory, so other sheet content
// such as column widths and merged ranges passes through. A sheet without sheetData is an error.
bool Document::fillSheet(Office::ZipPackage &package, const QString &sheet, const QList<int> &xfIndexes)
{
    QXmlStreamReader reader(package.part(sheet));
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamWriter w(&buffer);
    bool filled = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (!(reader.isStartElement() && reader.name() == QLatin1String("sheetData"))) {
            Office::Xml::copyToken(reader, w);
            continue;
        }
        // This reads through to the end tag of sheetData, so the code below writes both of its
        // tags itself.
        Element data = Office::Xml::readElement(reader);
        const QString prefix = prefixOf(data.name);
        // row -> (row element without cells, column -> cell)
        QMap<int, QPair<Element, QMap<int, Element>>> rows;
        // The r attribute is optional in rows and cells. Where it is missing, the position follows
        // the previous one: a row without a number after row 5 becomes row 6. The maps then yield
        // rows and cells in ascending order, as the format expects.
        int lastRow = 0;
        for (Element row : data.children) {
            int r = row.attribute(QStringLiteral("r")).toInt();
            if (r < 1)
                r = lastRow + 1;
            lastRow = r;
            QMap<int, Element> cells;
            int lastColumn = 0;
            for (const Element &cell : row.children) {
                int cr = 0, cc = 0;
                // Just the column is used from the cell name; the enclosing row decides the row
                // number.
                if (!parseCellName(cell.attribute(QStringLiteral("r")), &cr, &cc))
                    cc = lastColumn + 1;
                lastColumn = cc;
                cells.insert(cc, cell);
            }
            row.children.clear();
            row.setAttribute(QStringLiteral("r"), QString::number(r));
            rows.insert(r, {row, cells});
        }
        for (auto it = m_cells.cbegin(); it != m_cells.cend(); ++it) {
            const int r = it.key().first;
            const int c = it.key().second;
            auto &row = rows[r];
            // The lookup above creates an empty entry for a row the sheet lacks, and the empty
            // name gives it away. An existing row keeps its height and other attributes.
            if (row.first.name.isEmpty()) {
                row.first.name = prefix + QStringLiteral("row");
                row.first.setAttribute(QStringLiteral("r"), QString::number(r));
            }
            // The spans attribute is an optional hint of the columns in use, and a new cell may
            // lie outside it.
            row.first.removeAttribute(QStringLiteral("spans"));
            // The queued cell replaces the old one whole, so a former formula, value or type does
            // not survive. What carries over is the style index, unless a new style takes its
            // place.
            Element cell;
            cell.name = prefix + QStringLiteral("c");
            cell.setAttribute(QStringLiteral("r"), columnName(c) + QString::number(r));
            const int xf = it->format >= 0 ? xfIndexes.value(it->format, -1) : -1;
            const QString keptStyle = row.second.value(c).attribute(QStringLiteral("s"));
            if (xf >= 0)
                cell.setAttribute(QStringLiteral("s"), QString::number(xf));
            else if (!keptStyle.isEmpty())
                cell.setAttribute(QStringLiteral("s"), keptStyle);
            // A cell without a t attribute is numeric. Text goes inline, which spares an edit of
            // the shared string table, and xml:space keeps blanks at its ends. Empty text writes
            // neither, which clears the cell but keeps its style.
            if (isPlainNumber(it->text)) {
                cell.children.append(child(prefix + QStringLiteral("v"), it->text));
            } else if (!it->text.isEmpty()) {
                cell.setAttribute(QStringLiteral("t"), QStringLiteral("inlineStr"));
                Element is = child(prefix + QStringLiteral("is"));
                Element t = child(prefix + QStringLiteral("t"), it->text);
                t.setAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
                is.children.append(t);
                cell.children.append(is);
            }
            row.second.insert(c, cell);
        }
        w.writeStartElement(data.name);
        for (const auto &attribute : data.attributes)
            w.writeAttribute(attribute.first, attribute.second);
        for (const auto &row : rows) {
            w.writeStartElement(row.first.name);
            for (const auto &attribute : row.first.attributes)
                w.writeAttribute(attribute.first, attribute.second);
            for (const Element &cell : row.second)
                Office::Xml::writeElement(w, cell);
            w.writeEndElement();
        }
        w.writeEndElement();
        filled = true;
    }
    // A parse error ends the loop early, leaving truncated output, so it must be ruled out before
    // the result is stored.
    if (reader.hasError() || !filled) {
        m_error = QStringLiteral("%1: no sheet data").arg(sheet);
        return false;
    }
    // Pictures come before the sheet is stored, as they may add a drawing element to the new XML.
    if (!addPictures(package, sheet, out))
        return false;
    package.setPart(sheet, out);
    return true;
}

// Appends the pictures to the drawing the sheet already has, or first creates one. sheetXml
// changes just in the second case. The content types are gathered in a local copy and stored at
// the end.
bool Document::addPictures(Office::ZipPackage &package, const QString &sheet, QByteArray &sheetXml)
{
    if (m_pictures.isEmpty())
        return true;
    auto sheetRels = relations(package, sheet);
    QString drawing;
    {
        QXmlStreamReader reader(sheetXml);
        while (!reader.atEnd())
            if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("drawing"))
                drawing = sheetRels.value(reader.attributes().value(kRelNs, QStringLiteral("id")).toString()).second;
    }
    QByteArray types = package.part(kTypes);
    if (drawing.isEmpty() || !package.contains(drawing)) {
        // A new drawing needs four things that must agree: the part itself, a relationship from
        // the sheet, a content type entry, and a drawing element in the sheet carrying the
        // relationship id.
        drawing = package.unusedName(QStringLiteral("xl/drawings"), QStringLiteral("drawing"), QStringLiteral(".xml"));
        package.setPart(drawing, "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                                 "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\""
                                 " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"/>");
        const QString id = unusedRelation(sheetRels, QStringLiteral("rIdTvDrawing"));
        addRelation(package, sheet, id, kDrawingType, relativeTarget(sheet, drawing));
        types = Office::Xml::appendToRoot(types, [&](QXmlStreamWriter &w) {
            w.writeEmptyElement(QStringLiteral("Override"));
            w.writeAttribute(QStringLiteral("PartName"), QLatin1Char('/') + drawing);
            w.writeAttribute(QStringLiteral("ContentType"),
                             QStringLiteral("application/vnd.openxmlformats-officedocument.drawing+xml"));
        });
        // The drawing element goes before the elements the schema puts after it.
        static const QStringList later = {QStringLiteral("legacyDrawing"), QStringLiteral("legacyDrawingHF"),
                                          QStringLiteral("drawingHF"), QStringLiteral("picture"),
                                          QStringLiteral("oleObjects"), QStringLiteral("controls"),
                                          QStringLiteral("webPublishItems"), QStringLiteral("tableParts"),
                                          QStringLiteral("extLst")};
        QXmlStreamReader reader(sheetXml);
        QByteArray out;
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        QXmlStreamWriter w(&buffer);
        int depth = 0;
        bool written = false;
        QString prefix;
        auto writeDrawing = [&] {
            w.writeEmptyElement(prefix + QStringLiteral("drawing"));
            // The r prefix is declared on the element itself, so it works even if the sheet's root
            // binds that namespace to another prefix or not at all.
            w.writeAttribute(QStringLiteral("xmlns:r"), kRelNs);
            w.writeAttribute(QStringLiteral("r:id"), id);
            written = true;
        };
        while (!reader.atEnd()) {
            reader.readNext();
            if (reader.isStartElement()) {
                ++depth;
                if (depth == 1)
                    prefix = prefixOf(reader.qualifiedName().toString());
                // The drawing goes before the first of the later elements. If the sheet has none,
                // it goes right before the root's end tag, which is still at depth 1 when tested
                // below.
                if (depth == 2 && !written && later.contains(reader.name().toString()))
                    writeDrawing();
            } else if (reader.isEndElement()) {
                if (depth == 1 && !written)
                    writeDrawing();
                --depth;
            }
            Office::Xml::copyToken(reader, w);
        }
        sheetXml = out;
    }
    // One Default entry covers all png parts, so it is added once, and not at all if the workbook
    // already has it.
    if (!types.contains("Extension=\"png\""))
        types = Office::Xml::appendToRoot(types, [](QXmlStreamWriter &w) {
            w.writeEmptyElement(QStringLiteral("Default"));
            w.writeAttribute(QStringLiteral("Extension"), QStringLiteral("png"));
            w.writeAttribute(QStringLiteral("ContentType"), QStringLiteral("image/png"));
        });
    auto drawingRels = relations(package, drawing);
    QByteArray drawingXml = package.part(drawing);
    // Counted up before use: the first picture gets id 1001 and the name "Picture 1001", the next
    // 1002, so shapes added in one save differ.
    int shapeId = 1000;
    for (const Picture &picture : m_pictures) {
        QByteArray png;
        QBuffer pngBuffer(&png);
        pngBuffer.open(QIODevice::WriteOnly);
        picture.image.save(&pngBuffer, "PNG");
        // The previous picture's part is already in the package, so the search for a free name
        // passes over it.
        const QString media = package.unusedName(QStringLiteral("xl/media"), QStringLiteral("image"), QStringLiteral(".png"));
        package.setPart(media, png);
        const QString id = unusedRelation(drawingRels, QStringLiteral("rIdTvImage"));
        addRelation(package, drawing, id, kImageType, relativeTarget(drawing, media));
        // The map was read before the loop and does not see what addRelation writes. Without this
        // line the next picture would get the same id.
        drawingRels.insert(id, {kImageType, media});
        // The 64-bit constant makes the product 64-bit as well. An image 200 pixels wide gives 200
        // * 9525 = 1905000.
        const QString cx = QString::number(picture.image.width() * kEmuPerPixel);
        const QString cy = QString::number(picture.image.height() * kEmuPerPixel);
        const QString shape = QString::number(++shapeId);
        drawingXml = Office::Xml::appendToRoot(drawingXml, [&](QXmlStreamWriter &w) {
            // This anchor ties the top left corner to a cell and takes the size from ext, so later
            // changes of row height or column width do not stretch the picture. The namespaces are
            // declared here because an existing drawing may use other prefixes.
            w.writeStartElement(QStringLiteral("xdr:oneCellAnchor"));
            w.writeAttribute(QStringLiteral("xmlns:xdr"),
                             QStringLiteral("http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing"));
            w.writeAttribute(QStringLiteral("xmlns:a"), QStringLiteral("http://schemas.openxmlformats.org/drawingml/2006/main"));
            w.writeAttribute(QStringLiteral("xmlns:r"), kRelNs);
            w.writeStartElement(QStringLiteral("xdr:from"));
            w.writeTextElement(QStringLiteral("xdr:col"), QString::number(picture.column));
            w.writeTextElement(QStringLiteral("xdr:colOff"), QStringLiteral("0"));
            w.writeTextElement(QStringLiteral("xdr:row"), QString::number(picture.row));
            w.writeTextElement(QStringLiteral("xdr:rowOff"), QStringLiteral("0"));
            w.writeEndElement();
            w.writeEmptyElement(QStringLiteral("xdr:ext"));
            w.writeAttribute(QStringLiteral("cx"), cx);
            w.writeAttribute(QStringLiteral("cy"), cy);
            w.writeStartElement(QStringLiteral("xdr:pic"));
            w.writeStartElement(QStringLiteral("xdr:nvPicPr"));
            w.writeEmptyElement(QStringLiteral("xdr:cNvPr"));
            w.writeAttribute(QStringLiteral("id"), shape);
            w.writeAttribute(QStringLiteral("name"), QStringLiteral("Picture ") + shape);
            w.writeStartElement(QStringLiteral("xdr:cNvPicPr"));
            w.writeEmptyElement(QStringLiteral("a:picLocks"));
            w.writeAttribute(QStringLiteral("noChangeAspect"), QStringLiteral("1"));
            w.writeEndElement();
            w.writeEndElement();
            Office::Xml::writePictureFill(w, QStringLiteral("xdr:"), id, cx, cy);
            w.writeEndElement(); // pic
            w.writeEmptyElement(QStringLiteral("xdr:clientData"));
            w.writeEndElement(); // anchor
        });
    }
    // An append to XML that does not parse shows up as empty text. Checking once after the loop is
    // enough, because saveAs drops its package copy on failure.
    if (drawingXml.isEmpty() || types.isEmpty()) {
        m_error = QStringLiteral("drawing or content types do not parse");
        return false;
    }
    package.setPart(drawing, drawingXml);
    package.setPart(kTypes, types);
    return true;
}

// Styles must come before the sheet, whose cells need the indexes from fillStyles. As the edits go
// to a copy, a failed save leaves the loaded package unchanged, and a later save applies the whole
// queue again from the start.
bool Document::saveAs(const QString &path)
{
    if (!m_loaded)
        return false;
    Office::ZipPackage package = m_package;
    QList<int> xfIndexes;
    const QString sheet = firstSheetPath();
    if (!fillStyles(package, xfIndexes) || !fillSheet(package, sheet, xfIndexes))
        return false;
    return package.save(path, &m_error);
}

} // namespace QXlsx
