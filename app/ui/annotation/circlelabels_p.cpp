/*
 * Keeps a pool of numbered text items that an annotation item fills with radii. grow has to run
 * before setLabel, which ignores an index the pool does not reach yet; showUsed then hides the
 * surplus labels.
 */
#include "circlelabels_p.h"

#include "annotationdraw_p.h"
#include "cgraphicstextitem.h"
#include "qtannotation.h"
#include "unitscale.h"

CircleLabelList::CircleLabelList(const QColor &color) : m_color(color) {}

void CircleLabelList::grow(QGraphicsItem *parent, int count, const QFont &font)
{
    while (m_labels.size() < count) {
        auto *label = new CGraphicsTextItem(parent);
        label->setFlag(QGraphicsItem::ItemIgnoresTransformations);
        label->setFont(font);
        label->setDefaultTextColor(m_color);
        m_labels.append(label);
    }
}

void CircleLabelList::setLabel(int index, const QPointF &at, double radius)
{
    if (index < 0 || index >= m_labels.size())
        return;
    CGraphicsTextItem *label = m_labels[index];
    label->setPos(at);
    label->setAnchor(at);
    // The threshold is applied to the raw radius, before the unit scale: index 1 with radius
    // 0.0004 gives "2:" and the text for 0.
    label->setPlainText(QString::number(index + 1) + ":"
                        + AnnotationDraw::valueText(radius < 0.001 ? 0.0 : GetUnitScale() * radius)
                        + QtAnnotation::unitSuffix());
}

void CircleLabelList::showUsed(int used, bool shown)
{
    for (int i = 0; i < m_labels.size(); ++i)
        m_labels[i]->setVisible(shown && i < used);
}

void CircleLabelList::setFont(const QFont &font)
{
    // Reaches existing labels only; later ones get the font passed to grow, whereas the colour is
    // remembered.
    for (CGraphicsTextItem *label : m_labels)
        label->setFont(font);
}

void CircleLabelList::setColor(const QColor &color)
{
    m_color = color;
    for (CGraphicsTextItem *label : m_labels)
        label->setDefaultTextColor(color);
}

QList<CGraphicsTextItem *> CircleLabelList::labels() const
{
    return m_labels;
}
