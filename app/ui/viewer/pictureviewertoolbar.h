#pragma once

#include <QWidget>

class QToolButton;

namespace ORVIK {
namespace UI {

// Carrier of the main tool bar's view commands (fit to window, full screen,
// actual size, cross bar, grid, magnifier, rulers, ROI). Created hidden by
// the main window and never shown: the customisable tool bar calls its
// slots, which forward to the viewer host (the main window side). GUI thread.
class PictureViewerToolbar : public QWidget
{
    Q_OBJECT

public:
    explicit PictureViewerToolbar(QWidget *parent = nullptr);
    ~PictureViewerToolbar() override;

public slots:
    void OnFit2Window();
    void OnFullScreen();
    void OnOriginalSize();
    void OnCrossBar(bool show);
    void OnGridLine(bool show);
    void OnMagnifier(bool show);
    void OnRuler(bool show);
    void OnROI(bool show);
};

} // namespace UI
} // namespace ORVIK
