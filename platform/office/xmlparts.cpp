/*
 * Copies and edits package part XML by moving tokens from a Qt stream reader to a Qt stream
 * writer. A part is either streamed through, as appendToRoot does with copyToken and one
 * insertion, or lifted out as an Element tree by readElement, changed and put back by
 * writeElement. Both ways write qualified names and put namespace declarations among the
 * attributes, so prefixes stay as they were read. The position is held by the reader and writer
 * passed in, so calls must follow document order.
 */
#include "xmlparts.h"

#include <QBuffer>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace Office {
namespace Xml {

void copyToken(const QXmlStreamReader &reader, QXmlStreamWriter &writer)
{
    switch (reader.tokenType()) {
    case QXmlStreamReader::StartDocument:
        // Whatever the source declares, the copy states version 1.0 and standalone yes.
        writer.writeStartDocument(QStringLiteral("1.0"), true);
        break;
    case QXmlStreamReader::StartElement: {
        writer.writeStartElement(reader.qualifiedName().toString());
        // The reader lists declarations apart from attributes(), so they need a loop of their own.
        // A default namespace becomes xmlns, the prefix r becomes xmlns:r.
        for (const QXmlStreamNamespaceDeclaration &ns : reader.namespaceDeclarations()) {
            const QString name = ns.prefix().isEmpty() ? QStringLiteral("xmlns")
                                                       : QStringLiteral("xmlns:") + ns.prefix();
            writer.writeAttribute(name, ns.namespaceUri().toString());
        }
        for (const QXmlStreamAttribute &attribute : reader.attributes())
            writer.writeAttribute(attribute.qualifiedName().toString(), attribute.value().toString());
        break;
    }
    case QXmlStreamReader::EndElement:
        writer.writeEndElement();
        break;
    case QXmlStreamReader::Characters:
        if (reader.isCDATA())
            writer.writeCDATA(reader.text().toString());
        else
            writer.writeCharacters(reader.text().toString());
        break;
    case QXmlStreamReader::Comment:
        writer.writeComment(reader.text().toString());
        break;
    case QXmlStreamReader::ProcessingInstruction:
        writer.writeProcessingInstruction(reader.processingInstructionTarget().toString(),
                                          reader.processingInstructionData().toString());
        break;
    default:
        break;
    }
}

QString cleanText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const ushort u = c.unicode();
        // A valid pair is one character beyond U+FFFF and is kept whole: for D83D DE00 both units
        // are added, and ++i steps over the second so that it is not tested as a lone surrogate.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out += c;
            out += text.at(++i);
            continue;
        }
        if (c.isSurrogate() || u == 0xFFFE || u == 0xFFFF)
            continue;
        if (u < 0x20 && u != 0x09 && u != 0x0A && u != 0x0D)
            continue;
        out += c;
    }
    return out;
}

QByteArray appendToRoot(const QByteArray &xml, const Fragment &fragment)
{
    QXmlStreamReader reader(xml);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamWriter writer(&buffer);
    int depth = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement())
            ++depth;
        // With a root holding one child, depth goes 1, 2, 1, 0, and the fragment runs at 0, before
        // copyToken writes the end tag. An empty root gets it too, since the reader reports a
        // start and an end for it.
        if (reader.isEndElement() && --depth == 0)
            fragment(writer);
        copyToken(reader, writer);
    }
    // What was written up to a parse error is half a document, so it is dropped.
    if (reader.hasError())
        return {};
    return out;
}

QString Element::attribute(const QString &qualifiedName) const
{
    for (const auto &attribute : attributes)
        if (attribute.first == qualifiedName)
            return attribute.second;
    return {};
}

void Element::setAttribute(const QString &qualifiedName, const QString &value)
{
    for (auto &attribute : attributes)
        if (attribute.first == qualifiedName) {
            attribute.second = value;
            return;
        }
    attributes.append({qualifiedName, value});
}

void Element::removeAttribute(const QString &qualifiedName)
{
    // Going backwards keeps the indexes still to be visited valid after a removal.
    for (int i = attributes.size() - 1; i >= 0; --i)
        if (attributes.at(i).first == qualifiedName)
            attributes.removeAt(i);
}

// Leaves the reader on the element's own end tag, so the caller's next readNext goes on behind it.
// Comments and processing instructions inside are not kept.
Element readElement(QXmlStreamReader &reader)
{
    Element element;
    element.name = reader.qualifiedName().toString();
    for (const QXmlStreamNamespaceDeclaration &ns : reader.namespaceDeclarations())
        element.attributes.append({ns.prefix().isEmpty() ? QStringLiteral("xmlns")
                                                         : QStringLiteral("xmlns:") + ns.prefix(),
                                   ns.namespaceUri().toString()});
    for (const QXmlStreamAttribute &attribute : reader.attributes())
        element.attributes.append({attribute.qualifiedName().toString(), attribute.value().toString()});
    while (!reader.atEnd()) {
        reader.readNext();
        // The nested call consumes its child's end tag, so the first end tag seen here belongs to
        // this element.
        if (reader.isStartElement())
            element.children.append(readElement(reader));
        else if (reader.isCharacters())
            element.text += reader.text();
        else if (reader.isEndElement())
            break;
    }
    return element;
}

void writeElement(QXmlStreamWriter &writer, const Element &element)
{
    writer.writeStartElement(element.name);
    for (const auto &attribute : element.attributes)
        writer.writeAttribute(attribute.first, attribute.second);
    // Text is written for a leaf alone; beside children it is left out, such as the line breaks
    // and indents between them.
    if (element.children.isEmpty()) {
        if (!element.text.isEmpty())
            writer.writeCharacters(element.text);
    } else {
        for (const Element &child : element.children)
            writeElement(writer, child);
    }
    writer.writeEndElement();
}

void writePictureFill(QXmlStreamWriter &w, const QString &prefix, const QString &relation,
                      const QString &cx, const QString &cy)
{
    // The a and r prefixes are written as plain text, so an enclosing element has to declare them.
    // An attribute written after writeEmptyElement still belongs to that empty element.
    w.writeStartElement(prefix + QStringLiteral("blipFill"));
    w.writeEmptyElement(QStringLiteral("a:blip"));
    w.writeAttribute(QStringLiteral("r:embed"), relation);
    w.writeStartElement(QStringLiteral("a:stretch"));
    w.writeEmptyElement(QStringLiteral("a:fillRect"));
    w.writeEndElement();
    w.writeEndElement();
    w.writeStartElement(prefix + QStringLiteral("spPr"));
    w.writeStartElement(QStringLiteral("a:xfrm"));
    w.writeEmptyElement(QStringLiteral("a:off"));
    w.writeAttribute(QStringLiteral("x"), QStringLiteral("0"));
    w.writeAttribute(QStringLiteral("y"), QStringLiteral("0"));
    w.writeEmptyElement(QStringLiteral("a:ext"));
    w.writeAttribute(QStringLiteral("cx"), cx);
    w.writeAttribute(QStringLiteral("cy"), cy);
    w.writeEndElement();
    w.writeStartElement(QStringLiteral("a:prstGeom"));
    w.writeAttribute(QStringLiteral("prst"), QStringLiteral("rect"));
    w.writeEmptyElement(QStringLiteral("a:avLst"));
    w.writeEndElement();
    w.writeEndElement();
}

bool isWellFormed(const QByteArray &xml)
{
    QXmlStreamReader reader(xml);
    while (!reader.atEnd())
        reader.readNext();
    return !reader.hasError();
}

} // namespace Xml
} // namespace Office
