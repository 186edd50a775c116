/*
 * Places the decoration of each list item on the left, after the base class has filled the option
 * from the model.
 */
#include "styleditemdelegate.h"

namespace ORVIK {
namespace PLUGIN {

void StyledItemDelegate::initStyleOption(QStyleOptionViewItem *option,
                                         const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    option->decorationPosition = QStyleOptionViewItem::Left;
}

} // namespace PLUGIN
} // namespace ORVIK
