#pragma once

#include "xlsxformat.h"
#include "zippackage.h"

#include <QImage>
#include <QMap>
#include <QPair>
#include <QVariant>

namespace QXlsx {

// The part of QXlsx's Document the program uses, over the workbook's first
// sheet. Text is always written as a string cell (never a formula or a
// link); only a plain decimal number becomes a number cell. The template's
// other parts are kept as they are.
class Document
{
public:
    // Reads the workbook at path when the file exists.
    explicit Document(const QString &path = QString());

    // Rows and columns count from 1.
    bool write(int row, int column, const QVariant &value, const Format &format = Format());
    // A1 notation ("C3").
    bool write(const QString &cell, const QVariant &value, const Format &format = Format());
    // Anchors count from 0: (7, 2) puts the top-left corner into C8.
    // The picture keeps its pixel size (9525 EMU a pixel).
    bool insertImage(int row, int column, const QImage &image);
    // False when the template could not be read or the file not written;
    // errorString says why.
    bool saveAs(const QString &path);
    bool isLoaded() const { return m_loaded; }
    QString errorString() const { return m_error; }

private:
    struct Cell
    {
        QString text;
        int format = -1; // index into m_formats, -1 none
    };
    struct Picture
    {
        int row;
        int column;
        QImage image;
    };

    QString firstSheetPath() const;
    bool fillStyles(Office::ZipPackage &package, QList<int> &xfIndexes);
    bool fillSheet(Office::ZipPackage &package, const QString &sheet, const QList<int> &xfIndexes);
    bool addPictures(Office::ZipPackage &package, const QString &sheet, QByteArray &sheetXml);

    Office::ZipPackage m_package;
    bool m_loaded = false;
    QString m_error;
    QMap<QPair<int, int>, Cell> m_cells;
    QList<Format> m_formats;
    QList<Picture> m_pictures;
};

} // namespace QXlsx
