#pragma once

#include <QMenuBar>
#include <QPointer>

namespace ORVIK {
namespace GLOBAL {

class CustomToolbar;

// The main window's menu bar: a tool-bar button ("toolbtn_id") dropped on it
// leaves the bar. Only drags this program started count.
class ExMenuBar : public QMenuBar
{
    Q_OBJECT

public:
    explicit ExMenuBar(QWidget *parent = nullptr);
    ~ExMenuBar() override;

    // Null (the default) is CustomToolbar::instance().
    void setCustomToolbar(CustomToolbar *toolbar) { m_toolbar = toolbar; }

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    QPointer<CustomToolbar> m_toolbar;
};

} // namespace GLOBAL
} // namespace ORVIK
