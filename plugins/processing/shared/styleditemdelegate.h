#pragma once

#include <QStyledItemDelegate>

namespace ORVIK {
namespace PLUGIN {

// Draws each list item's thumbnail left of its text.
class StyledItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};

} // namespace PLUGIN
} // namespace ORVIK
