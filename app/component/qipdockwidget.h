#pragma once

#include <QDockWidget>

// Dock widget of the main window's panels. The dock named "Layer Manager"
// shows a layer widget that belongs to a viewer: the dock never destroys it,
// neither when it is replaced nor when the dock goes; it is hidden and left
// without parent instead.
class QIPDockWidget : public QDockWidget
{
    Q_OBJECT

public:
    explicit QIPDockWidget(QWidget *parent = nullptr);
    ~QIPDockWidget() override;

    // Makes widget the contents of dock (for "Layer Manager": the previous
    // contents are first hidden and unparented). Null dock: nothing.
    static void setLayerWidget(QDockWidget *dock, QWidget *widget);

    // The dock area (Qt::DockWidgetArea) the dock was last moved to, used
    // when it is added to the main window again.
    int dockArea() const { return m_dockArea; }
    void setDockArea(int area) { m_dockArea = area; }

private:
    static void releaseLayerWidget(QDockWidget *dock);

    int m_dockArea = Qt::LeftDockWidgetArea;
};
