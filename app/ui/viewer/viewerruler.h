#pragma once

#include <QSize>
#include <QWidget>

namespace ORVIK {
namespace UI {

// One of the viewer's two edge rulers as the viewer uses it. Child of the
// viewer. GUI thread.
class ViewerRuler : public QWidget
{
    Q_OBJECT

public:
    explicit ViewerRuler(QWidget *parent = nullptr) : QWidget(parent) {}
    ~ViewerRuler() override = default;

    // Emits sizeChanged with the current size.
    virtual void notifySize() = 0;
    // The pointer's scene coordinate along the ruler's axis; repaints.
    virtual void setMarker(double sceneCoordinate) = 0;

signals:
    void sizeChanged(QSize size);
};

} // namespace UI
} // namespace ORVIK
