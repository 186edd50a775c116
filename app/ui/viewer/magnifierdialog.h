#pragma once

#include "viewermagnifier.h"

#include <QPoint>

class QLabel;

namespace ORVIK {
namespace UI {

// The magnifier: a 200 x 200 child window of the viewer that shows the
// scene around the pointer; the user drags it with the left button. GUI
// thread.
class MagnifierDialog : public ViewerMagnifier
{
    Q_OBJECT

public:
    explicit MagnifierDialog(QWidget *parent = nullptr);
    ~MagnifierDialog() override;

    QLabel *label() const { return m_label; }

public slots:
    // Scaled into n x n, n = 200 times the screen's pixel ratio, aspect kept.
    void setPixmap(QPixmap *pmap) override;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;

private:
    QLabel *m_label = nullptr;
    bool m_dragging = false;
    QPoint m_pressGlobal;
    QPoint m_pressCorner;
};

} // namespace UI
} // namespace ORVIK
