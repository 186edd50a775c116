#pragma once

#include <QPointer>
#include <QToolBar>

namespace ORVIK {
namespace GLOBAL {

class CustomToolbar;

// The main window's tool bar. Takes panel commands ("item_data") dropped on
// it; button drags ("toolbtn_id") pass on to the main window, whose drop
// handler hands drops inside the bar back to dropEvent, in main-window
// coordinates. Only drags this program started count.
class ExToolBar : public QToolBar
{
    Q_OBJECT

public:
    explicit ExToolBar(QWidget *parent = nullptr);
    ~ExToolBar() override;

    // The tool bar the drops go to; null (the default) is
    // CustomToolbar::instance().
    void setCustomToolbar(CustomToolbar *toolbar) { m_toolbar = toolbar; }

    // "toolbtn_id": the point is taken in the parent's coordinates (the
    // main window passes its own event on); "item_data": appends the command.
    void dropEvent(QDropEvent *event) override;

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;

private:
    CustomToolbar *target() const;

    QPointer<CustomToolbar> m_toolbar;
};

} // namespace GLOBAL
} // namespace ORVIK
