#pragma once

#include "zippackage.h"

#include <QMap>
#include <QPair>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>

namespace Office {

// A table added at a bookmark; rows and columns count from 1.
class DocxTable
{
public:
    DocxTable(int rows, int columns) : m_rows(rows), m_columns(columns) {}
    int rowCount() const { return m_rows; }
    int columnCount() const { return m_columns; }
    bool hasCell(int row, int column) const
    {
        return row >= 1 && row <= m_rows && column >= 1 && column <= m_columns;
    }
    // A style name as the document's styles know it (name or alias);
    // unknown names leave the table unstyled.
    void setStyleName(const QString &name) { m_styleName = name; }
    QString styleName() const { return m_styleName; }
    void setText(int row, int column, const QString &text) { m_cells[{row, column}].text = text; }
    void setCentred(int row, int column) { m_cells[{row, column}].centred = true; }
    // Font size in points; stored in half points as the format does.
    void setPointSize(int row, int column, double points) { m_cells[{row, column}].halfPoints = qRound(points * 2); }

    struct Cell
    {
        QString text;
        bool centred = false;
        int halfPoints = 0; // 0: the style's size
    };
    Cell cell(int row, int column) const { return m_cells.value({row, column}); }

private:
    int m_rows;
    int m_columns;
    QString m_styleName;
    QMap<QPair<int, int>, Cell> m_cells;
};

// A word-processing document made from a .docx template: text, pictures and
// tables go to bookmarks and are written into the package by save. Pictures
// are placed at 96 dpi, shrunk to the text width.
class DocxDocument
{
public:
    // False with why when the file is not a package with "word/document.xml"
    // that parses.
    bool load(const QString &templatePath, QString *why = nullptr);
    bool hasBookmark(const QString &name) const { return m_bookmarks.contains(name); }
    QStringList bookmarks() const { return m_bookmarks; }
    // Replaces what the bookmark encloses by one run of text.
    void setBookmarkText(const QString &name, const QString &text);
    // imageBytes: JPEG or PNG data; false when they are no picture.
    bool addPicture(const QString &bookmark, const QByteArray &imageBytes);
    std::shared_ptr<DocxTable> addTable(const QString &bookmark, int rows, int columns);
    bool save(const QString &path, QString *why = nullptr) const;

private:
    struct Picture
    {
        QString bookmark;
        QByteArray bytes;
        QString suffix; // "jpeg" or "png"
        QSize pixels;
    };
    QByteArray filledDocument(QMap<QString, QString> &newRelations) const;
    QString tableStyleId(const QString &name) const;

    ZipPackage m_package;
    QStringList m_bookmarks;
    QMap<QString, QString> m_texts;
    QList<Picture> m_pictures;
    QList<QPair<QString, std::shared_ptr<DocxTable>>> m_tables;
    qint64 m_textWidthTwips = 9026;
    qint64 m_textHeightTwips = 13958; // A4 portrait less 1 inch margins
};

} // namespace Office
