#pragma once

#include <QGraphicsScene>
#include <QGraphicsView>
#include <QIcon>
#include <QPixmap>
#include <QPoint>

class QGraphicsPixmapItem;

namespace ORVIK {
namespace PLUGIN {

// The processing plug-ins' image view: one pixmap, panning with any mouse
// button, wheel zoom between 0.1 and 5.
class EDFGraphicsView : public QGraphicsView
{
    Q_OBJECT

public:
    static constexpr double kMaxScale = 5.0;
    static constexpr double kMinScale = 0.1;
    static constexpr double kStep = 1.2;

    explicit EDFGraphicsView(QWidget *parent = nullptr);
    ~EDFGraphicsView() override;

    // Shows pixmap in the one item; the scene rectangle becomes its size,
    // zoom and scroll position stay.
    void SetPixmap(const QPixmap &pixmap);
    // Shows the icon's largest-listed picture, fitting the view the first
    // time (fitPending is cleared then); an item without one shows nothing.
    void ShowIcon(const QIcon &icon, bool &fitPending);
    void FitView();
    // The shown pixmap; null before the first.
    QPixmap GetPixmap() const;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void scrollBy(const QPoint &from, const QPoint &to);

    bool m_dragging = false;
    QPoint m_last;
    QGraphicsPixmapItem *m_item = nullptr;
    QGraphicsScene m_scene;
};

// The stitching plug-in's name for the same view.
using StitchView = EDFGraphicsView;

} // namespace PLUGIN
} // namespace ORVIK
