#pragma once

#include <QListWidget>
#include <QPersistentModelIndex>
#include <QPoint>

class QMimeData;

namespace ORVIK {
namespace GLOBAL {

// The command list of the customisation panel. Dragging an item (left
// button, past the start-drag distance) starts a drag of "item_data" built
// from the item's roles 256-259 (icon path, text, id, checkable).
class ExListWidget : public QListWidget
{
    Q_OBJECT

public:
    explicit ExListWidget(QWidget *parent = nullptr);
    ~ExListWidget() override;

    // The drag data of item: "item_data" only. Owned by the caller; null for
    // no item.
    static QMimeData *dragData(const QListWidgetItem *item);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    QPoint m_pressPoint;
    // The item under the last press; invalid when none or when it went
    // (the list is refilled on every group click).
    QPersistentModelIndex m_pressedItem;
};

} // namespace GLOBAL
} // namespace ORVIK
