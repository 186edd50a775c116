#pragma once

#include <QGraphicsPixmapItem>
#include <QString>

namespace ORVIK {
namespace UI {

// One gallery thumbnail: a 100 x 80 pixmap with the file name painted
// below it (outside the pixmap) and a blue frame while selected. index is
// the file's place in the folder listing (0 = newest) and decides the grid
// cell; it is never renumbered. generation tells which thumbnail job made
// the item (the scene drops items of a cancelled job).
class PictureItem : public QGraphicsPixmapItem
{
public:
    PictureItem(const QString &filePath, const QString &fileName, int index,
                QGraphicsItem *parent = nullptr);

    QString filePath() const { return m_filePath; }
    void setFilePath(const QString &path) { m_filePath = path; }
    QString fileName() const { return m_fileName; }
    void setFileName(const QString &name) { m_fileName = name; }
    int index() const { return m_index; }
    quint64 generation() const { return m_generation; }
    void setGeneration(quint64 generation) { m_generation = generation; }

    // The painted label: the name, or its first 12 characters and "...".
    static QString labelText(const QString &fileName);

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
               QWidget *widget) override;

private:
    QString m_filePath;
    QString m_fileName;
    int m_index;
    quint64 m_generation = 0;
};

} // namespace UI
} // namespace ORVIK
