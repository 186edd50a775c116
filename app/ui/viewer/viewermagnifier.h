#pragma once

#include <QDialog>

class QPixmap;

namespace ORVIK {
namespace UI {

// The magnifier as the viewer feeds it: a child window inside the viewer
// that shows the scene around the pointer, one scene unit per pixel. GUI
// thread.
class ViewerMagnifier : public QDialog
{
    Q_OBJECT

public:
    explicit ViewerMagnifier(QWidget *parent = nullptr) : QDialog(parent) {}
    ~ViewerMagnifier() override = default;

public slots:
    // The scene around the pointer at the magnifier's size; not kept.
    virtual void setPixmap(QPixmap *pmap) = 0;
};

} // namespace UI
} // namespace ORVIK
