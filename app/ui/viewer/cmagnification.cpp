/*
 * Paints the magnification as one line of text, offers the stored objectives in a context menu and
 * lets a double click change the text colour. The magnification is not kept here: each paint reads
 * it from the settings singleton, so a change there shows at the next repaint. Picking an
 * objective only emits a signal with its name, and nothing here stores the choice. Font and colour
 * live in the widget.
 */
#include "cmagnification.h"

#include "calibrationmanager.h"
#include "component/dialogseam.h"
#include "settingsmanager.h"

#include <QColorDialog>
#include <QContextMenuEvent>
#include <QCursor>
#include <QFontMetrics>
#include <QJsonObject>
#include <QMap>
#include <QMenu>
#include <QPainter>

#include <memory>

namespace ORVIK {
namespace UI {

using GLOBAL::CalibrationManager;
using GLOBAL::SettingsManager;

namespace {

QString objectiveText(double magnification)
{
    // Format 'g' drops trailing zeros, so an objective of 40 with a zoom lens of 0.5 reads
    // "Objective:20 X".
    return CMagnification::tr("Objective:") + QString::number(magnification, 'g', 6)
        + QStringLiteral(" X");
}

} // namespace

CMagnification::CMagnification(QWidget *parent)
    : ViewerMagnificationLabel(parent)
    , m_font(QStringLiteral("Arial"))
{
    m_font.setPointSizeF(m_pointSize);
    QSizePolicy policy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

CMagnification::~CMagnification() = default;

QString CMagnification::labelText()
{
    const auto settings = SettingsManager::instance();
    if (settings->objective_name.isEmpty())
        return QString();
    return objectiveText(double(settings->objective) * double(settings->zoomLens));
}

QSize CMagnification::textSize(const QString &text) const
{
    // Only the size is kept: the box's origin can be off zero, and paintEvent centres the text
    // anyway.
    const QRect box = QFontMetrics(m_font).boundingRect(text);
    return QSize(box.width(), box.height());
}

QSize CMagnification::sizeHint() const
{
    const QSize text = textSize(objectiveText(double(SettingsManager::instance()->objective)));
    return QSize(text.width() + 40, text.height());
}

QSize CMagnification::placeholderSize() const
{
    const QSize text = textSize(tr("Objective:") + QStringLiteral("xxxx X"));
    return QSize(text.width() + 40, text.height());
}

void CMagnification::setFontPointSize(double size)
{
    m_pointSize = size;
    // QFont rejects sizes of 0 or less, so the font then keeps its last size while pointSize()
    // returns the new number.
    if (size > 0)
        m_font.setPointSizeF(size);
}

QMenu *CMagnification::buildObjectiveMenu()
{
    const QJsonObject info = CalibrationManager::instance()->GetObjectiveInfo();
    QMap<QString, double> byName;
    for (auto it = info.begin(); it != info.end(); ++it)
        byName.insert(it.key(), it.value().toObject().value(QStringLiteral("magnification")).toDouble());
    auto *menu = new QMenu();
    for (auto it = byName.cbegin(); it != byName.cend(); ++it) {
        const QString name = it.key();
        QAction *action = menu->addAction(name);
        // The name is captured by value because the loop's string is gone when the action fires.
        connect(action, &QAction::triggered, this, [this, name] { emit siganl_objchanged(name); });
    }
    return menu;
}

void CMagnification::paintEvent(QPaintEvent *)
{
    const QString text = labelText();
    if (text.isEmpty())
        return;
    QPainter painter(this);
    painter.setFont(m_font);
    painter.setPen(m_color);
    const QSize size = textSize(text);
    painter.drawText(QRect(0, 0, size.width() + 40, size.height()), Qt::AlignCenter, text);
}

void CMagnification::contextMenuEvent(QContextMenuEvent *event)
{
    // Accepted even with the menu disabled, so the event does not go on to the parent widget.
    event->accept();
    if (!m_menuEnabled)
        return;
    // The menu has no parent, so this pointer frees it once exec has returned.
    std::unique_ptr<QMenu> menu(buildObjectiveMenu());
    menu->exec(QCursor::pos());
}

void CMagnification::mouseDoubleClickEvent(QMouseEvent *)
{
    QColorDialog dialog(Qt::red);
    dialog.setWindowTitle(tr("Select a color"));
    // Cancel keeps the colour.
    if (DialogSeam::exec(&dialog) != QDialog::Accepted)
        return;
    const QColor chosen = dialog.selectedColor();
    if (chosen.isValid()) {
        m_color = chosen;
        update();
    }
}

} // namespace UI
} // namespace ORVIK
