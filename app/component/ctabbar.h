#pragma once

#include <QTabBar>

// Tab bar of the viewer tabs. A tab other than the first (the camera viewer)
// that is pressed and released outside its own rectangle is reported as
// dragged out, instead of the bar's own release handling.
class CTabBar : public QTabBar
{
    Q_OBJECT

public:
    explicit CTabBar(QWidget *parent = nullptr);
    ~CTabBar() override;

signals:
    // index: the dragged tab; position: the release in global coordinates,
    // y at least the style's title-bar height so a window placed there keeps
    // its title bar on screen.
    void sig_tabDrag(int index, QPoint position);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool dragging = false;
    int pressed_index = -1;
};
