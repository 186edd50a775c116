/*
 * Gives a tool-bar button its pictures by command id and window style, and lets it be dragged by
 * its position. setCommandId stores the id and calls SetWindowsStyle, which builds a sheet with
 * styleSheetFor and hands it to applyLook; that falls back to the command's text if the picture
 * cannot be loaded. A press followed by a long enough move starts a drag carrying the data from
 * dragData.
 */
#include "extoolbutton.h"

#include "settingsmanager.h"
#include "toolbaractiontable.h"
#include "toolbarmime.h"

#include <QApplication>
#include <QDrag>
#include <QImageReader>
#include <QMimeData>
#include <QMouseEvent>
#include <QRegularExpression>

// Q_INIT_RESOURCE may not stand inside a namespace.
static void registerIconResources()
{
    // Registers the compiled-in icons explicitly; resources in a static library may otherwise be
    // left out by the linker.
    Q_INIT_RESOURCE(icons);
}

namespace ORVIK {
namespace GLOBAL {

namespace {

const QString kDayDir = QStringLiteral(":/new/icon_files/resource/hi_dpi/day_a_toolbar_icon/");
const QString kNightDir = QStringLiteral(":/new/icon_files/resource/hi_dpi/night_a_toolbar_icon/");

struct ButtonLook
{
    int id;
    const char *normal;
    const char *hover;
    // Text placed after the colon of the third rule in styleSheetFor, the one that uses the
    // checked image.
    const char *selector;
    const char *checked;
    const char *disabled;
};

// Ids with image names of their own; the others follow their base name.
const ButtonLook kOwnLooks[] = {
    {2, "record_normal_toolbar.png", "record_hover_toolbar.png", "checked",
     "record_checked_toolbar.png", "record_disabled_toolbar.png"},
    {3, "camera_normal_toolbar.png", "camera_hover_toolbar.png", "press",
     "camera_checked_toolbar.png", "camera_disabled_toolbar.png"},
    {4, "camera_delay_normal.png", "camera_delay_over.png", "checked", "camera_delay_press.png",
     "camera_delay_disabled.png"},
    {5, "camera_zstack_normal.png", "camera_zstack_over.png", "checked",
     "camera_zstack_press.png", "camera_zstack_disabled.png"},
    {8, "scale_normal.png", "scale_over.png", "press", "scale_checked.png", "scale_disabled.png"},
    {19, "icon_anti-shake_default.png", "icon_anti-shake_hover.png", "checked",
     "icon_anti-shake_click.png", "icon_anti-shake_Disabled.png"},
};

// Gives the stem of the image names, or null for an id without one. Ids listed in kOwnLooks do not
// need an entry, since that table is searched first.
const char *baseName(int id)
{
    switch (id) {
    case 6: return "grid";
    case 7: return "cross";
    case 9: return "original_size";
    case 10: return "fit2window";
    case 11: return "rule";
    case 12: return "magnifier";
    case 13: return "full_screen";
    case 14: return "settings";
    case 15: return "layout_default";
    case 16: return "layout_measure";
    case 17: return "layout_simple";
    case 18: return "roi";
    default: return nullptr;
    }
}

} // namespace

ExToolButton::ExToolButton(QWidget *parent)
    : QToolButton(parent)
{
    // Must come before any sheet is applied, because applyLook reads the pictures from the
    // resources.
    initIconResources();
    setAcceptDrops(true);
}

ExToolButton::~ExToolButton() = default;

void ExToolButton::setCommandId(int id)
{
    m_commandId = id;
    // The id has to be stored first, since SetWindowsStyle reads it. The style is read once here,
    // so a later change needs its own SetWindowsStyle call.
    SetWindowsStyle(SettingsManager::instance()->windows_style);
}

void ExToolButton::SetWindowsStyle(int style)
{
    applyLook(this, styleSheetFor(m_commandId, style), toolbarCommandText(m_commandId));
}

void ExToolButton::initIconResources()
{
    // The static initialiser makes registration happen once, however many buttons are created.
    static const bool done = (registerIconResources(), true);
    Q_UNUSED(done);
}

QString ExToolButton::firstPicture(const QString &sheet)
{
    // The captured path ends at a space or a closing bracket: "url(:/a/grid_normal.png)" gives
    // ":/a/grid_normal.png".
    static const QRegularExpression url(QStringLiteral("url\\(\\s*([^)\\s]+)\\s*\\)"));
    const QRegularExpressionMatch match = url.match(sheet);
    return match.hasMatch() ? match.captured(1) : QString();
}

// Tests only the first picture of the sheet, which in sheets from styleSheetFor is the normal
// image. An empty sheet has none and so shows the text.
bool ExToolButton::applyLook(QToolButton *button, const QString &sheet, const QString &fallbackText)
{
    const QString picture = firstPicture(sheet);
    // Decoded, not only probed: a file with a good header may still be broken.
    const bool shown = !picture.isEmpty() && !QImageReader(picture).read().isNull();
    // Sheet and text are both set each time, so switching between picture and text leaves nothing
    // of the earlier look.
    button->setStyleSheet(shown ? sheet : QString());
    button->setText(shown ? QString() : fallbackText);
    return shown;
}

QString ExToolButton::styleSheetFor(int id, int style)
{
    const bool night = style == 1;
    const QString dir = night ? kNightDir : kDayDir;
    QString normal, hover, selector, checked, disabled;
    QString checkedDir = dir;
    bool found = false;
    for (const ButtonLook &look : kOwnLooks) {
        if (look.id != id)
            continue;
        normal = QLatin1String(look.normal);
        hover = QLatin1String(look.hover);
        selector = QLatin1String(look.selector);
        checked = QLatin1String(look.checked);
        disabled = QLatin1String(look.disabled);
        found = true;
    }
    if (!found) {
        const char *base = baseName(id);
        if (!base)
            return QString();
        const QString b = QLatin1String(base);
        normal = b + QStringLiteral("_normal.png");
        hover = b + QStringLiteral("_over.png");
        selector = QStringLiteral("checked");
        checked = b + QStringLiteral("_checked.png");
        disabled = b + QStringLiteral("_disabled.png");
    }
    // The night folder has no pressed anti-shake image.
    if (id == 19 && night)
        checkedDir = kDayDir;
    // The rules match only a button inside a QToolBar. They are equally specific, so the later one
    // wins: disabled beats checked, and checked beats hover. %5 is separate from %1 because the
    // third image may come from the other folder.
    return QStringLiteral("QToolBar QToolButton{width:32px;height:32px;border-image: url(%1%2);}"
                          "QToolBar QToolButton:hover{border-image: url(%1%3);}"
                          "QToolBar QToolButton:%4{border-image: url(%5%6);}"
                          "QToolBar QToolButton:disabled{border-image: url(%1%7);}")
        .arg(dir, normal, hover, selector, checkedDir, checked, disabled);
}

// Encodes the position held when the drag starts. The caller owns the result until it passes it
// on, here to the QDrag.
QMimeData *ExToolButton::dragData() const
{
    auto *data = new QMimeData;
    data->setData(ToolbarMime::kToolButton, ToolbarMime::encodePosition(m_position));
    return data;
}

void ExToolButton::mousePressEvent(QMouseEvent *event)
{
    m_pressPoint = event->pos();
    QToolButton::mousePressEvent(event);
}

void ExToolButton::mouseMoveEvent(QMouseEvent *event)
{
    // Moves that do not start a drag return without reaching QToolButton.
    if (!(event->buttons() & Qt::LeftButton))
        return;
    // Horizontal and vertical distance are added: with a start distance of 10, a move of (6, 3) is
    // 9 and too short, while (6, 4) starts the drag.
    if ((event->pos() - m_pressPoint).manhattanLength() < QApplication::startDragDistance())
        return;
    auto *drag = new QDrag(this);
    drag->setMimeData(dragData());
    // Runs the whole drag and its drop; a rebuild during it hides this button
    // and deletes it later, so it is still alive below.
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
    QToolButton::mouseMoveEvent(event);
}

} // namespace GLOBAL
} // namespace ORVIK
