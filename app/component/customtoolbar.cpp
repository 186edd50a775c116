/*
 * Keeps an ordered list of commands and derives from it the context menu, the buttons on the
 * target bar and the stored order string. LoadToolbar fills the list from the file or the default
 * set, and rebuildToolbar then renews menu, buttons, file and connections; adding, removing and
 * dragging change the list and go through the same rebuild. A button click ends in
 * runButtonHandler, which runs the registered action through runOperation and brings buttons and
 * commands in line. The target bar should be set before LoadToolbar, since without one no buttons
 * are made.
 */
#include "customtoolbar.h"

#include "customconfig.h"
#include "custompanel.h"
#include "dialogseam.h"
#include "exaction.h"
#include "extoolbutton.h"
#include "settingsmanager.h"
#include "toolbaractiontable.h"

#include <QApplication>
#include <QCursor>
#include <QDebug>
#include <QDialog>
#include <QLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMutex>
#include <QMutexLocker>
#include <QSettings>
#include <QWidgetAction>

namespace ORVIK {
namespace GLOBAL {

namespace {

// Entries of id:position:checked:state joined by commas, in bar order; "6:9:1:1" is command 6 at
// position 9, on the bar and switched on.
const QString kOrderKey = QStringLiteral("toolbar/order");
constexpr int kFieldCount = 4;
const int kDefaultSet[] = {3, 2, 9, 10, 6, 7, 8, 11, 14};

CustomToolbar *&sharedToolbar()
{
    static CustomToolbar *toolbar = nullptr;
    return toolbar;
}

// Runs from ~QApplication, while widgets may still be deleted.
void releaseShared()
{
    delete sharedToolbar();
    sharedToolbar() = nullptr;
}

QMainWindow *firstMainWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<QMainWindow *>(widget))
            return window;
    }
    return nullptr;
}

// Recording, delayed and Z-stack capture and the broadcast never come back
// running.
bool keepsState(int id)
{
    return id != 2 && id != 4 && id != 5 && id != kBroadcastCommand;
}

} // namespace

// Creates the tool bar on the first call and returns the same one afterwards; parent counts only
// in the call that creates it. Without a QApplication nothing is created and the result is null.
CustomToolbar *CustomToolbar::instance(QWidget *parent)
{
    static QMutex mutex;
    CustomToolbar *&shared = sharedToolbar();
    if (!shared) {
        QMutexLocker lock(&mutex);
        if (!shared && qobject_cast<QApplication *>(QCoreApplication::instance())) {
            shared = new CustomToolbar(parent);
            // If a parent deletes the tool bar first, the destructor has cleared the pointer and
            // the routine deletes null, which does nothing.
            qAddPostRoutine(releaseShared);
        }
    }
    return shared;
}

CustomToolbar::CustomToolbar(QWidget *parent)
    : QToolBar(parent)
    , m_menu(new QMenu)
    , m_panel(new CustomPanel(nullptr))
{
    // A window of its own owned by the main window (not a child drawn at
    // its corner), not modal.
    if (QMainWindow *window = firstMainWindow())
        m_panel->setParent(window, m_panel->windowFlags() | Qt::Window);
    m_panel->setWindowModality(Qt::NonModal);
    connect(m_panel, &CustomPanel::SignalAddAction, this, &CustomToolbar::addCommand);
}

CustomToolbar::~CustomToolbar()
{
    for (const QMetaObject::Connection &connection : qAsConst(m_rebuildConnections))
        disconnect(connection);
    if (sharedToolbar() == this)
        sharedToolbar() = nullptr;
    if (m_panel && !m_panel->parent())
        delete m_panel.data();
    // The commands are children; buttons on the target bar stay the bar's,
    // their handlers end with this object.
    delete m_menu;
}

void CustomToolbar::setToolBar(QToolBar *bar)
{
    m_target = bar;
    if (bar)
        bar->setStyleSheet(QStringLiteral("QToolBar {spacing: 10px;}"));
}

void CustomToolbar::setCommandAction(int id, QAction *action)
{
    if (!isButtonCommand(id))
        return;
    if (action)
        m_operations.insert(id, action);
    else
        m_operations.remove(id);
}

QAction *CustomToolbar::commandAction(int id) const
{
    return m_operations.value(id).data();
}

// Both parts may be empty: without the factory command 8 opens nothing, and without the reader an
// accepted dialog sends no length.
void CustomToolbar::setScaleDialog(ScaleDialogFactory make, ScaleLengthReader pixelLength)
{
    m_makeScaleDialog = std::move(make);
    m_scaleLength = std::move(pixelLength);
}

QString CustomToolbar::ReadIni()
{
    const QVariant value = openCustomConfig()->value(kOrderKey);
    // Unquoted, the INI reader splits the value at its commas.
    const QString order = value.type() == QVariant::StringList
                              ? value.toStringList().join(QLatin1Char(','))
                              : value.toString();
    qDebug() << "ReadIni " << order;
    return order;
}

void CustomToolbar::WriteIni(const QString &order)
{
    openCustomConfig()->setValue(kOrderKey, order);
}

// Two flags with different meanings: checked says the command has a button on the bar, state says
// its function is on. The id indexes the table, so callers pass button commands only.
ExAction *CustomToolbar::makeCommand(int id, bool state, bool onBar)
{
    const ToolbarAction &row = ToolbarActionTable[size_t(id)];
    auto *command = new ExAction(id, toolbarIconPath(id), row.checkable ? 1 : 0,
                                 toolbarCommandText(id), state, this);
    command->setChecked(onBar);
    return command;
}

void CustomToolbar::append(ExAction *command)
{
    // The counter runs on across reloads, so a button from before a reset cannot match a new
    // command. Positions read from the file are not restored; fresh ones replace them.
    command->setPosition(++m_counter);
    m_commands.append(command);
}

void CustomToolbar::destroyCommands()
{
    for (const QMetaObject::Connection &connection : qAsConst(m_rebuildConnections))
        disconnect(connection);
    m_rebuildConnections.clear();
    m_menu->clear();
    // "Reset Toolbar" runs inside the triggered signal of one of them.
    for (ExAction *command : qAsConst(m_commands))
        command->deleteLater();
    m_commands.clear();
}

// Builds the command list from scratch: the two menu commands, then the stored entries, or the
// default set on reset or with an empty order.
void CustomToolbar::LoadToolbar(bool reset)
{
    destroyCommands();
    const QString order = ReadIni();

    auto *customize = new ExAction(0, QString(), 0, tr("Customize Toolbar"), false, this);
    auto *resetCommand = new ExAction(1, QString(), 0, tr("Reset Toolbar"), false, this);
    customize->setCheckable(false);
    resetCommand->setCheckable(false);
    append(customize);
    append(resetCommand);

    if (!reset && !order.isEmpty()) {
        const QStringList entries = order.split(QLatin1Char(','), Qt::KeepEmptyParts);
        for (const QString &entry : entries) {
            const QStringList fields = entry.split(QLatin1Char(':'), Qt::KeepEmptyParts);
            if (fields.size() != kFieldCount) {
                if (!entry.isEmpty())
                    qWarning() << "CustomToolbar: stored entry" << entry
                               << "is not id:position:checked:state, skipped";
                continue;
            }
            const int id = fields.at(0).toInt();
            if (!isButtonCommand(id))
                continue;
            const bool checked = fields.at(2).toInt() != 0;
            // Also from a file this program did not write.
            const bool state = keepsState(id) && fields.at(3).toInt() != 0;
            append(makeCommand(id, state, checked));
        }
    } else {
        for (int id : kDefaultSet)
            append(makeCommand(id, false, true));
        // The default commands were made with state off; the settings supply the real toggle
        // states before the buttons copy them.
        syncToggleStates();
    }
    rebuildToolbar();
}

void CustomToolbar::rebuildToolbar()
{
    // Without this each rebuild would add one more handler, and a single menu click would run
    // several times.
    for (const QMetaObject::Connection &connection : qAsConst(m_rebuildConnections))
        disconnect(connection);
    m_rebuildConnections.clear();

    if (m_target) {
        m_target->setContextMenuPolicy(Qt::CustomContextMenu);
        m_target->setMinimumHeight(40);
        m_target->setToolButtonStyle(Qt::ToolButtonIconOnly);
    }
    clearButtons();

    m_menu->clear();
    for (ExAction *command : qAsConst(m_commands))
        m_menu->addAction(command);

    // Written before the signals below, so a receiver that reads the file finds the new order. It
    // also puts the current positions there, which showOrHideCommand searches for.
    WriteIni(buildOrder());

    if (m_target) {
        m_rebuildConnections << connect(m_target, &QWidget::customContextMenuRequested, this,
                                        [this] { m_menu->exec(QCursor::pos()); });
    }
    for (ExAction *command : qAsConst(m_commands)) {
        switch (command->id()) {
        case 0:
            m_rebuildConnections << connect(command, &QAction::triggered, this, [this] {
                if (m_panel)
                    m_panel->showOverOwner();
            });
            break;
        case 1:
            m_rebuildConnections << connect(command, &QAction::triggered, this,
                                            [this] { LoadToolbar(true); });
            break;
        default:
            if (command->isChecked())
                createButton(command);
            m_rebuildConnections << connect(command, &QAction::triggered, this,
                                            [this, command](bool checked) {
                                                showOrHideCommand(command, checked);
                                            });
            break;
        }
    }
    emit commandButtonsRebuilt();
    emit commandOrderStored();
}

QString CustomToolbar::buildOrder() const
{
    QStringList entries;
    for (const ExAction *command : m_commands) {
        const bool menuCommand = !isButtonCommand(command->id());
        const bool checked = !menuCommand && command->isChecked();
        const bool state = !menuCommand && keepsState(command->id()) && command->state();
        entries << QStringLiteral("%1:%2:%3:%4")
                       .arg(command->id())
                       .arg(command->position())
                       .arg(checked ? 1 : 0)
                       .arg(state ? 1 : 0);
    }
    return entries.join(QLatin1Char(','));
}

void CustomToolbar::createButton(ExAction *command)
{
    if (!m_target)
        return;
    auto *button = new ExToolButton(this);
    button->setPosition(command->position());
    button->setToolTip(command->commandText());
    button->setCommandId(command->id());
    button->setCheckable(command->isCheckableButton() != 0);
    button->setChecked(command->state());
    m_target->addWidget(button);
    // The id is captured, not the command, since the command can be deleted while the button still
    // exists.
    const int id = command->id();
    connect(button, &QAbstractButton::clicked, this,
            [this, id](bool checked) { runButtonHandler(id, checked); });
}

void CustomToolbar::clearButtons()
{
    if (!m_target)
        return;
    // Walks a copy, because removeAction changes the bar's own list. Anything on the bar that is
    // not an ExToolButton stays.
    const QList<QAction *> actions = m_target->actions();
    for (QAction *action : actions) {
        auto *button = qobject_cast<ExToolButton *>(m_target->widgetForAction(action));
        if (!button)
            continue;
        // A drop can rebuild while this button is inside its own drag call:
        // delete it only once control is back in the event loop.
        m_target->removeAction(action);
        button->hide();
        button->deleteLater();
        action->deleteLater();
    }
}

// Answers a tick in the menu: the buttons are made again from the list, then only this command's
// checked field is changed in the file. Commands, menu and connections stay as they are, unlike in
// rebuildToolbar.
void CustomToolbar::showOrHideCommand(ExAction *command, bool checked)
{
    clearButtons();
    for (ExAction *each : qAsConst(m_commands)) {
        if (isButtonCommand(each->id()) && each->isChecked())
            createButton(each);
    }
    emit commandButtonsRebuilt();

    QStringList entries = ReadIni().split(QLatin1Char(','), Qt::KeepEmptyParts);
    const QString position = QString::number(command->position());
    for (QString &entry : entries) {
        QStringList fields = entry.split(QLatin1Char(':'), Qt::KeepEmptyParts);
        // One malformed entry stops the whole update and leaves the file untouched; an empty order
        // does too, as it splits into one empty entry.
        if (fields.size() != kFieldCount) {
            qWarning() << "CustomToolbar: stored entry" << entry
                       << "is not id:position:checked:state; order not updated";
            return;
        }
        // Positions are unique where ids are not, so one of two equal commands can be hidden
        // alone: "6:9:1:1" becomes "6:9:0:1".
        if (fields.at(1) == position) {
            fields[2] = checked ? QStringLiteral("1") : QStringLiteral("0");
            entry = fields.join(QLatin1Char(':'));
        }
    }
    WriteIni(entries.join(QLatin1Char(',')));
    emit commandOrderStored();
}

// Changes the state field of every entry with this id, since copies of a command share one state;
// showOrHideCommand goes by position instead.
void CustomToolbar::updateStoredState(int id, bool state)
{
    QStringList entries = ReadIni().split(QLatin1Char(','), Qt::KeepEmptyParts);
    const QString idText = QString::number(id);
    for (QString &entry : entries) {
        QStringList fields = entry.split(QLatin1Char(':'), Qt::KeepEmptyParts);
        if (fields.size() != kFieldCount) {
            qWarning() << "CustomToolbar: stored entry" << entry
                       << "is not id:position:checked:state; state not stored";
            return;
        }
        if (fields.at(0) == idText) {
            fields[3] = state ? QStringLiteral("1") : QStringLiteral("0");
            entry = fields.join(QLatin1Char(':'));
        }
    }
    WriteIni(entries.join(QLatin1Char(',')));
}

// Appends a shown command at the end and rebuilds. Only the id is used; makeCommand looks up icon,
// text and checkability again.
void CustomToolbar::addCommand(int id, const QString &, const QString &, bool)
{
    if (!isButtonCommand(id)) {
        qWarning() << "CustomToolbar: command id" << id << "has no button, not added";
        return;
    }
    const std::shared_ptr<SettingsManager> settings = SettingsManager::instance();
    bool state = false;
    switch (id) {
    case 6: state = settings->show_grid_line; break;
    case 7: state = settings->show_cross_bar; break;
    case 11: state = settings->show_ruler_bar; break;
    case 12: state = settings->show_magnifying; break;
    case 19: state = settings->enableAntiShake; break;
    default: break;
    }
    // Copies already in the list are switched on too, so buttons of one id agree.
    if (state)
        setActionState(id, true);
    append(makeCommand(id, state, true));
    rebuildToolbar();
}

ExAction *CustomToolbar::commandAtPosition(int position) const
{
    for (ExAction *command : m_commands) {
        if (command->position() == position)
            return command;
    }
    return nullptr;
}

// An unknown position changes nothing, so the same request arriving twice removes one command
// only.
void CustomToolbar::removeAction(int position)
{
    ExAction *command = commandAtPosition(position);
    if (!command)
        return;
    m_commands.removeOne(command);
    m_menu->removeAction(command);
    command->deleteLater();
    rebuildToolbar();
}

void CustomToolbar::updateDragAction(int position, const QPoint &point)
{
    if (!m_target)
        return;
    ExAction *source = commandAtPosition(position);
    ExAction *target = qobject_cast<ExAction *>(m_target->actionAt(point));
    if (!target && m_target->layout()) {
        QLayout *layout = m_target->layout();
        for (int i = 0; i < layout->count(); ++i) {
            auto *button = qobject_cast<ExToolButton *>(layout->itemAt(i)->widget());
            if (!button)
                continue;
            // The first button whose right edge lies past the point is the target: with right
            // edges at 50, 100 and 150, x = 70 picks the second. Past the last edge there is no
            // target and nothing moves.
            if (button->geometry().bottomRight().x() > point.x()) {
                target = commandAtPosition(button->position());
                break;
            }
        }
    }
    if (!source || !target)
        return;
    qDebug() << "CustomToolbar::updateDragAction if(sourceAct && targetAct)";
    if (source == target)
        return;
    // The source takes the target's index and those between shift by one: moving the first of a,
    // b, c, d onto c gives b, c, a, d.
    m_commands.move(m_commands.indexOf(source), m_commands.indexOf(target));
    rebuildToolbar();
}

// Setting a button's check mark does not emit clicked, so the click handler can call this without
// starting itself again.
void CustomToolbar::setChecked(int id, bool checked)
{
    for (ExToolButton *button : buttons()) {
        if (button->commandId() == id)
            button->setChecked(checked);
    }
}

void CustomToolbar::setEnabled(int id, bool enabled)
{
    for (ExToolButton *button : buttons()) {
        if (button->commandId() == id)
            button->setEnabled(enabled);
    }
}

void CustomToolbar::setActionState(int id, bool state)
{
    for (ExAction *command : qAsConst(m_commands)) {
        if (command->id() == id)
            command->setState(state);
    }
}

void CustomToolbar::syncToggleStates()
{
    const std::shared_ptr<SettingsManager> settings = SettingsManager::instance();
    setActionState(6, settings->show_grid_line);
    setActionState(7, settings->show_cross_bar);
    setActionState(11, settings->show_ruler_bar);
    setActionState(12, settings->show_magnifying);
    setActionState(19, settings->enableAntiShake);
}

void CustomToolbar::SetWindowsStyle(int style)
{
    for (ExToolButton *button : buttons())
        button->SetWindowsStyle(style);
}

void CustomToolbar::onCapture()
{
    runOperation(3, false);
}

CustomPanel *CustomToolbar::panel() const
{
    return m_panel.data();
}

QList<QAction *> CustomToolbar::contextMenuEntries() const
{
    return m_menu->actions();
}

// Asked from the bar each time, so buttons taken off by clearButtons are gone at once even while
// their deletion is pending.
QList<ExToolButton *> CustomToolbar::buttons() const
{
    QList<ExToolButton *> found;
    if (!m_target)
        return found;
    const QList<QAction *> actions = m_target->actions();
    for (QAction *action : actions) {
        if (auto *button = qobject_cast<ExToolButton *>(m_target->widgetForAction(action)))
            found << button;
    }
    return found;
}

ExToolButton *CustomToolbar::buttonAt(int position) const
{
    for (ExToolButton *button : buttons()) {
        if (button->position() == position)
            return button;
    }
    return nullptr;
}

// Announces the command, then triggers its registered action. False means no enabled action, or a
// checkable one that ended unchecked; a plain action gives true whatever checked says.
bool CustomToolbar::runOperation(int id, bool checked)
{
    emit commandTriggered(id, checked);
    QAction *action = m_operations.value(id).data();
    if (!action || !action->isEnabled())
        return false;
    if (!action->isCheckable()) {
        action->trigger();
        return true;
    }
    {
        // trigger() toggles: start from the opposite so it lands on checked.
        const QSignalBlocker block(action);
        // For checked = true the action is set to false silently, then trigger flips it to true
        // and tells its receivers once.
        action->setChecked(!checked);
    }
    action->trigger();
    // Read after the handlers ran: one that could not start and unchecked the action makes this
    // false.
    return action->isChecked();
}

void CustomToolbar::runScaleDialog()
{
    if (!m_makeScaleDialog)
        return;
    QWidget *owner = m_panel ? m_panel->parentWidget() : nullptr;
    // A QPointer, because the dialog may be deleted while its own event loop runs; the later test
    // and the delete then meet null.
    QPointer<QDialog> dialog = m_makeScaleDialog(owner);
    if (!dialog)
        return;
    const int result = UI::DialogSeam::exec(dialog);
    if (dialog && result == QDialog::Accepted && m_scaleLength)
        emit scaleItemRequested(m_scaleLength(dialog));
    delete dialog.data();
}

// Runs after a click; b is the button's new check mark. The setChecked calls also bring other
// buttons with the same id along, and setActionState keeps the state for buttons made later.
void CustomToolbar::runButtonHandler(int id, bool b)
{
    switch (id) {
    case 2: {
        bool r = false;
        // Switching on runs the action first and shows its result, so a failed start pops the
        // button out again. Switching off clears the button before the action runs, and the
        // command's state becomes false whatever the action returns.
        if (b) {
            r = runOperation(2, true);
            emit recordButtonCheckRequested(r);
            setChecked(2, r);
        } else {
            emit recordButtonCheckRequested(false);
            setChecked(2, false);
            runOperation(2, false);
        }
        setActionState(2, r);
        break;
    }
    case 3:
        setChecked(3, b);
        runOperation(3, b);
        break;
    case 4: {
        bool r = false;
        if (b) {
            r = runOperation(4, true);
            setChecked(4, r);
        } else {
            setChecked(4, false);
            runOperation(4, false);
        }
        setActionState(4, r);
        break;
    }
    case 5: {
        bool r = false;
        // Here the button is set after the action in both directions; switching off leaves r
        // false.
        if (b)
            r = runOperation(5, true);
        else
            runOperation(5, false);
        setChecked(5, r);
        setActionState(5, r);
        break;
    }
    case 6:
    case 7:
    case 11:
    case 12:
        setChecked(id, b);
        setActionState(id, b);
        runOperation(id, b);
        updateStoredState(id, b);
        break;
    case 8:
        setChecked(8, b);
        // Goes to the dialog instead of runOperation, so commandTriggered is not sent for this
        // command.
        runScaleDialog();
        break;
    case 9:
    case 10:
    case 13:
    case 14:
    case 15:
    case 16:
    case 17:
        setChecked(id, b);
        runOperation(id, b);
        break;
    case 18:
        // The state reaches the file with the next rebuild.
        setChecked(18, b);
        setActionState(18, b);
        runOperation(18, b);
        break;
    case 19:
        // The action runs before the assignment below, so the clicked value is the one that stays
        // in the setting.
        runOperation(19, b);
        SettingsManager::instance()->enableAntiShake = b;
        setChecked(19, b);
        setActionState(19, b);
        updateStoredState(19, b);
        break;
    case kBroadcastCommand: {
        // The main window's broadcast action does the work (and says why a
        // broadcast did not start); the button shows whether it runs.
        const bool r = runOperation(kBroadcastCommand, b);
        setChecked(kBroadcastCommand, r);
        setActionState(kBroadcastCommand, r);
        break;
    }
    default:
        break;
    }
}

} // namespace GLOBAL
} // namespace ORVIK
