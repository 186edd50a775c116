#pragma once

#include <QGraphicsView>

namespace ORVIK {
namespace UI {

// Shows the gallery scene; re-flows its grid when the viewport's size
// changes (columns = view width div 120, at least 1).
class PictureView : public QGraphicsView
{
    Q_OBJECT

public:
    explicit PictureView(QWidget *parent = nullptr);

protected:
    void resizeEvent(QResizeEvent *event) override;
};

} // namespace UI
} // namespace ORVIK
