#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>

class QXmlStreamReader;
class QXmlStreamWriter;

namespace Office {

// Package part XML, read and written with Qt's stream classes. Copies keep
// the source's prefixes and namespace declarations as written.
namespace Xml {

using Fragment = std::function<void(QXmlStreamWriter &)>;

// A whole element with its namespace declarations kept as attributes.
struct Element
{
    QString name; // qualified, as written
    QList<QPair<QString, QString>> attributes;
    QString text; // character data directly inside, for leaf elements
    QList<Element> children;

    QString attribute(const QString &qualifiedName) const;
    void setAttribute(const QString &qualifiedName, const QString &value);
    void removeAttribute(const QString &qualifiedName);
};
// Reads the element the reader stands on (a StartElement) up to its end.
Element readElement(QXmlStreamReader &reader);
void writeElement(QXmlStreamWriter &writer, const Element &element);

// Writes the reader's current token to writer unchanged.
void copyToken(const QXmlStreamReader &reader, QXmlStreamWriter &writer);
// Text with the characters XML 1.0 cannot hold (controls but tab, LF, CR;
// lone surrogates; U+FFFE, U+FFFF) dropped.
QString cleanText(const QString &text);
// xml with fragment written just before the root element's end tag; empty
// when xml does not parse.
QByteArray appendToRoot(const QByteArray &xml, const Fragment &fragment);
// The picture's fill and shape properties inside a pic element:
// <prefix blipFill> with the embedded relation, <prefix spPr> of cx x cy EMU.
void writePictureFill(QXmlStreamWriter &writer, const QString &prefix, const QString &relation,
                      const QString &cx, const QString &cy);
// True when xml parses to its end.
bool isWellFormed(const QByteArray &xml);

} // namespace Xml
} // namespace Office
