/*
 * Lays a half-transparent window over the screen and runs the help dialog on top of it. Layout
 * data given to ShowHelp is kept in layout_info, turned into screen positions for the dialog, and
 * read again by paintEvent to choose the areas to clear for the current page. The dialog's signals
 * drive the rest: a page change repaints the overlay, and the end of the tour hides both windows.
 */
#include "helpwindow.h"

#include "component/dialogseam.h"
#include "helpdialog.h"
#include "settingsmanager.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

helpwindow::helpwindow(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("helpwindow"));
    resize(400, 300);
    setWindowTitle(tr("Form"));
    QMetaObject::connectSlotsByName(this);
    setWindowTitle(QStringLiteral("Prologue"));
    setWindowOpacity(ORVIK::GLOBAL::SettingsManager::instance()->windows_style != 0 ? 0.5 : 0.3);
    dialog = new helpDialog(this);
    connect(dialog, &helpDialog::exitprog, this, &helpwindow::Onexitprog);
    connect(dialog, &helpDialog::repaintui, this, &helpwindow::Onrepaintui);
    showFullScreen();
}

helpwindow::~helpwindow() = default;

void helpwindow::coverWindow(const QWidget &window)
{
    // The full-screen state is dropped first, because a window in that state does not keep a
    // geometry of its own.
    setWindowState(windowState() & ~Qt::WindowFullScreen);
    setGeometry(window.geometry());
}

void helpwindow::prepareHelp(const ORVIK::GLOBAL::LayoutInfo &info)
{
    // screenAt gives null for a point outside all screens, for which the primary screen stands in.
    // With no screen at all the offsets are 0.
    QScreen *screen = QGuiApplication::screenAt(geometry().topLeft());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    const int a = available.x();
    const int b = available.y();
    layout_info = info;
    const auto &t = layout_info.toolBar;
    const auto &l = layout_info.leftTab;
    const auto &g = layout_info.gallery;
    const auto &y = layout_info.layer;
    // Layout positions are moved by the origin of the available screen area. With a tool bar at y
    // 0, 60 high, and b 0, the first page's y is 0 + 60 + 0 + 43 = 103.
    dialog->hdialog_Init(t.pos.y() + t.height + b + 43, l.width + a + 20, g.pos.y() + b - 188,
                         y.pos.x() + a - 335, b + height() / 2, a + width() / 2);
}

void helpwindow::ShowHelp(const ORVIK::GLOBAL::LayoutInfo &info)
{
    prepareHelp(info);
    ORVIK::UI::DialogSeam::exec(dialog);
}

void helpwindow::Onexitprog()
{
    // Hiding the dialog ends its modal loop, which lets ShowHelp return.
    if (dialog)
        dialog->hide();
    hide();
}

void helpwindow::Onrepaintui()
{
    update();
}

void helpwindow::paintEvent(QPaintEvent *)
{
    const int page = dialog ? dialog->page() : 0;
    const auto &t = layout_info.toolBar;
    const auto &l = layout_info.leftTab;
    QPainter painter(this);
    // In Clear mode the filled pixels become fully transparent whatever colour is passed.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    if (page == 1) {
        painter.fillRect(QRect(0, 0, width(), t.pos.y() + 20), Qt::transparent);
        painter.fillRect(QRect(0, t.pos.y() + t.height + 25, width(), height()), Qt::transparent);
    } else if (page == 2) {
        // With a tool bar at y 0, 60 high, and a left tab 300 wide and 800 high, the three fills
        // leave x 0 to 299 and y 80 to 874 uncleared.
        painter.fillRect(QRect(0, 0, width(), t.pos.y() + t.height + 20), Qt::transparent);
        painter.fillRect(QRect(l.width, 0, width(), height()), Qt::transparent);
        painter.fillRect(QRect(0, t.pos.y() + t.height + l.height + 15, width(), height()),
                         Qt::transparent);
    }
}
