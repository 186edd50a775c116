/*
 * Builds a row of eight named buttons that is hidden at once, and turns each view command into a
 * single call on the viewer host. The buttons are not connected to the slots here, so a command
 * reaches the host when something calls the slot itself. The host is looked up anew on every call,
 * so one installed after this widget was built still takes effect.
 */
#include "pictureviewertoolbar.h"

#include "viewerhost.h"

#include <QHBoxLayout>
#include <QToolButton>

namespace ORVIK {
namespace UI {

PictureViewerToolbar::PictureViewerToolbar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PictureViewerToolbar"));
    // The form's eight buttons; the widget stays hidden, so only the slots
    // matter.
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const char *const names[] = {"fit2window", "fullscreen", "originalsize", "crossbar",
                                 "gridline",   "magnifier",  "ruler",        "roi"};
    for (int i = 0; i < 8; ++i) {
        auto *button = new QToolButton(this);
        button->setObjectName(QString::fromLatin1(names[i]));
        // Indexes 0 to 2 are one-shot commands; from crossbar at index 3 on, the buttons hold an
        // on/off state, so reordering the names changes which ones toggle.
        button->setCheckable(i >= 3);
        layout->addWidget(button);
    }
    hide();
}

PictureViewerToolbar::~PictureViewerToolbar() = default;

void PictureViewerToolbar::OnFit2Window() { ViewerHost::instance()->fit2Window(true); }
void PictureViewerToolbar::OnFullScreen() { ViewerHost::instance()->toggleFullScreen(); }
void PictureViewerToolbar::OnOriginalSize() { ViewerHost::instance()->showOriginalSize(); }
void PictureViewerToolbar::OnCrossBar(bool show) { ViewerHost::instance()->setShowCrossBar(show); }
void PictureViewerToolbar::OnGridLine(bool show) { ViewerHost::instance()->setShowGridLine(show); }
void PictureViewerToolbar::OnMagnifier(bool show) { ViewerHost::instance()->setShowMagnifier(show); }
void PictureViewerToolbar::OnRuler(bool show) { ViewerHost::instance()->setShowRuler(show); }
void PictureViewerToolbar::OnROI(bool show) { ViewerHost::instance()->showRoi(show); }

} // namespace UI
} // namespace ORVIK
