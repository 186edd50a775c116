// A Qt generic plug-in that drives a running program by script, so a test
// can act inside the real program (double clicks, combo boxes, sliders,
// buttons) and read widget states and grabs back. Loaded with
//   QT_PLUGIN_PATH=<folder with generic/libtvuidriver.so>
//   QT_QPA_GENERIC_PLUGINS=tvuidriver
// and run from TV_UI_SCRIPT, one step per line ("#" comments), starting once
// the program's event loop runs:
//   wait <ms>
//   enabled <path>                wait until the widget is enabled and visible
//   dclick <path> <item text>     double click the item of a list view
//   combo <path> <item text>      choose the item (the user's currentTextChanged)
//   slider <path> <value>
//   check <path> <0|1>            click the button when its state differs
//   click <path>                  click the button
//   key <path> <key sequence>     press and release the key on the widget
//   text <path> <text>            type into an edit or spin box, then Return
//   settext <path> <text>         the same without the Return (a dialog's
//                                 field that must not accept it yet)
//   trigger <action>              trigger the enabled action (object name
//                                 or text without "&"), waiting until enabled
//   actionstate <action> <file>   append "<action> enabled=.. checked=.."
//                                 (file without spaces)
//   tab <path> <title>            wait until the tab widget has that tab
//   tabclick <path> <title>       click the tab of that title (makes it current)
//   tabs <path> <file>            append "tabs <title>|<title>|.. current=<i>"
//   menus <file>                  append "menus <title>|.." of the menu bar
//   copy <from> <to>              copy a file as it is now (a missing one
//                                 gives an empty copy), e.g. a call log;
//                                 from without spaces
//
// Relative file paths of the steps are the program folder's (the program's
// current folder is the per-user data folder).
//   tabmenu <path> <title>|<entry>
//                                 right click the tab of that title and choose
//                                 the entry (plain text) of the context menu
//                                 with the keyboard; queued, and the driver
//                                 fails when the entry is hidden or disabled
//   state <path> <file>           append "<path> enabled=.. visible=.. ..."
//                                 (an item view's rows, a label's text)
//   until <path|action> <text>    wait until the widget's state line (as
//                                 "state" writes it), or else the action's
//                                 "enabled=.. checked=.." line, holds text
//   geometry <path> <file>        append "<path> x=.. y=.. w=.. h=.. window=<0|1>
//                                 modal=<0|1>" (global frame of the widget's
//                                 window when it is one, else its place in
//                                 its window)
//   columns <path> <file>         append "<path> <i>=<width>/<needed>" per
//                                 shown column of an item view (needed: the
//                                 widest cell or header of the column)
//   scene <path> <file>           append one line per item of a graphics view
//   grab <path> <file>            PNG of the widget
//   close <path>                  close the window as its close button does
//                                 (the window may refuse and stay)
//   mouse <path> <action> <x>,<y> [<modifiers>] [<button>]
//                                 the mouse on a shown graphics view at image
//                                 (scene) coordinates: action press, move,
//                                 release, click (press and release) or
//                                 dclick (a user's double click: press,
//                                 release, double click, release);
//                                 modifiers as "Shift", "Ctrl+Alt" or "-"
//                                 for none; button left (default), right or
//                                 middle. A move while a button is held
//                                 carries it. Queued, as a click is
//   shown <text>                  wait until a dialog request holding text
//                                 was logged (TV_DIALOG_SHOWN, else the
//                                 TV_DIALOG_SCRIPT file + ".shown")
//   file <path>                   wait until the file exists (the test
//                                 writes it when it has done its part);
//                                 the rest of the line, spaces included
//   quit <code>                   close the windows and end the event loop
//   call <path> <method> [<int>]  invoke the shown widget's invokable method (with
//                                 one int argument), queued: for what the
//                                 program offers no control for
// A path is object names ("@<class name>" for a class, "=<text>" for a
// button by its text or tool tip, "_" for a space) joined by "/": the
// first is looked up among all widgets (a shown one before hidden ones),
// each next one among the previous one's descendants. A step that
// cannot act yet (widget missing, disabled, item not listed) is retried every
// 50 ms for at most kStepBoundMs; then the driver logs "tvuidriver: FAILED"
// and quits with code 3. Each done step logs "tvuidriver: ok <step>".
#include <QAbstractButton>
#include <algorithm>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGenericPlugin>
#include <QGraphicsItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsTextItem>
#include <QGraphicsView>
#include <QHeaderView>
#include <QTableView>
#include <QTreeView>
#include <QAction>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QPointer>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWidget>

namespace {

const int kStepBoundMs = 30000;
const int kRetryMs = 50;

bool matches(const QWidget *widget, const QString &name)
{
    if (name.startsWith(QLatin1Char('@')))
        return QLatin1String(widget->metaObject()->className()) == name.midRef(1);
    if (name.startsWith(QLatin1Char('='))) {
        // A button by its text or tool tip ("_" for a space).
        const QString text = name.mid(1).replace(QLatin1Char('_'), QLatin1Char(' '));
        const auto *button = qobject_cast<const QAbstractButton *>(widget);
        return button && (button->text().remove(QLatin1Char('&')) == text || button->toolTip() == text);
    }
    return widget->objectName() == name;
}

QWidget *findPath(const QString &path, bool visibleOnly = false)
{
    const QStringList names = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (names.isEmpty())
        return nullptr;
    // A shown match first (of several viewers, the one on the current tab),
    // else, unless visibleOnly, the first hidden one.
    QWidget *found = nullptr;
    QWidget *hidden = nullptr;
    for (QWidget *widget : QApplication::allWidgets()) {
        if (!matches(widget, names.first()))
            continue;
        if (widget->isVisible()) {
            found = widget;
            break;
        }
        if (!hidden)
            hidden = widget;
    }
    if (!found && !visibleOnly)
        found = hidden;
    for (int i = 1; found && i < names.size(); ++i) {
        QWidget *child = nullptr;
        for (QWidget *candidate : found->findChildren<QWidget *>()) {
            if (matches(candidate, names.at(i))) {
                child = candidate;
                break;
            }
        }
        found = child;
    }
    return found;
}

// A step's file: relative to the program's folder.
QString programFile(const QString &file)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(file);
}

void appendLine(const QString &file, const QString &line)
{
    QFile out(programFile(file));
    if (out.open(QIODevice::WriteOnly | QIODevice::Append))
        out.write(line.toUtf8() + '\n');
}

QString describe(const QString &path, QWidget *widget)
{
    QString line = QStringLiteral("%1 enabled=%2 visible=%3")
                       .arg(path)
                       .arg(widget->isEnabled() ? 1 : 0)
                       .arg(widget->isVisible() ? 1 : 0);
    if (auto *button = qobject_cast<QAbstractButton *>(widget))
        line += QStringLiteral(" checked=%1").arg(button->isChecked() ? 1 : 0);
    if (auto *slider = qobject_cast<QAbstractSlider *>(widget))
        line += QStringLiteral(" value=%1").arg(slider->value());
    if (auto *combo = qobject_cast<QComboBox *>(widget)) {
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        line += QStringLiteral(" current=%1 items=%2").arg(combo->currentText(), items.join('|'));
    }
    if (auto *list = qobject_cast<QListWidget *>(widget)) {
        QStringList items;
        for (int i = 0; i < list->count(); ++i)
            items << list->item(i)->text();
        line += QStringLiteral(" items=%1").arg(items.join('|'));
    } else if (auto *view = qobject_cast<QAbstractItemView *>(widget)) {
        // The top-level rows, cells joined by ",", rows by "|".
        if (const QAbstractItemModel *model = view->model()) {
            QStringList rows;
            for (int r = 0; r < model->rowCount(); ++r) {
                QStringList cells;
                for (int c = 0; c < model->columnCount(); ++c)
                    cells << model->index(r, c).data().toString();
                rows << cells.join(QLatin1Char(','));
            }
            line += QStringLiteral(" rows=%1 items=%2").arg(model->rowCount()).arg(rows.join('|'));
        }
    }
    if (auto *label = qobject_cast<QLabel *>(widget))
        line += QStringLiteral(" text=%1").arg(label->text());
    return line;
}

QString plainText(QString text)
{
    return text.remove(QLatin1Char('&'));
}

// The first action of any widget named by object name or plain text.
QAction *findAction(const QString &name)
{
    for (QWidget *widget : QApplication::allWidgets()) {
        for (QAction *action : widget->actions()) {
            if (action->objectName() == name || plainText(action->text()) == name)
                return action;
        }
    }
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        for (QAction *action : widget->findChildren<QAction *>()) {
            if (action->objectName() == name || plainText(action->text()) == name)
                return action;
        }
    }
    return nullptr;
}

QMenuBar *findMenuBar()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<QMainWindow *>(widget)) {
            if (window->menuWidget())
                return qobject_cast<QMenuBar *>(window->menuWidget());
        }
    }
    return nullptr;
}

void failStep(const QString &step)
{
    qWarning().noquote() << "tvuidriver: FAILED" << step;
    QApplication::closeAllWindows();
    QCoreApplication::exit(3);
}

// Sends widget a right click's context-menu event at pos and, once a popup
// menu shows, chooses its entry by plain text as the keyboard does. The
// popup may run its own modal loop: a timer inside that loop looks for it.
void chooseFromContextMenu(QWidget *widget, const QPoint &pos, const QString &entry,
                           const QString &step)
{
    QPointer<QWidget> target(widget);
    QTimer::singleShot(0, widget, [target, pos, entry, step] {
        if (!target) {
            failStep(step);
            return;
        }
        auto *poll = new QTimer;
        QElapsedTimer started;
        started.start();
        QObject::connect(poll, &QTimer::timeout, [poll, started, entry, step] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu) {
                if (started.elapsed() > kStepBoundMs) {
                    poll->deleteLater();
                    failStep(step + QStringLiteral(" (no menu)"));
                }
                return;
            }
            poll->stop();
            poll->deleteLater();
            QAction *chosen = nullptr;
            for (QAction *action : menu->actions()) {
                if (action->isVisible() && plainText(action->text()) == entry)
                    chosen = action;
            }
            if (!chosen || !chosen->isEnabled()) {
                menu->close();
                failStep(step + QStringLiteral(" (entry hidden or disabled)"));
                return;
            }
            menu->setActiveAction(chosen);
            QTest::keyClick(menu, Qt::Key_Return);
        });
        poll->start(kRetryMs);
        QContextMenuEvent event(QContextMenuEvent::Mouse, pos, target->mapToGlobal(pos));
        QApplication::sendEvent(target, &event);
    });
}

Qt::KeyboardModifiers parseModifiers(const QString &text, bool *ok)
{
    *ok = true;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    if (text.isEmpty() || text == QLatin1String("-"))
        return modifiers;
    for (const QString &name : text.split(QLatin1Char('+'), Qt::SkipEmptyParts)) {
        const QString lower = name.toLower();
        if (lower == QLatin1String("shift"))
            modifiers |= Qt::ShiftModifier;
        else if (lower == QLatin1String("ctrl"))
            modifiers |= Qt::ControlModifier;
        else if (lower == QLatin1String("alt"))
            modifiers |= Qt::AltModifier;
        else if (lower == QLatin1String("meta"))
            modifiers |= Qt::MetaModifier;
        else
            *ok = false;
    }
    return modifiers;
}

Qt::MouseButton parseButton(const QString &text, bool *ok)
{
    *ok = true;
    if (text.isEmpty() || text == QLatin1String("left"))
        return Qt::LeftButton;
    if (text == QLatin1String("right"))
        return Qt::RightButton;
    if (text == QLatin1String("middle"))
        return Qt::MiddleButton;
    *ok = false;
    return Qt::NoButton;
}

// The buttons the driver's mouse holds down, as a user's hand would.
Qt::MouseButtons &heldButtons()
{
    static Qt::MouseButtons held = Qt::NoButton;
    return held;
}

// One mouse event to the view's viewport at scene point, with the held
// buttons updated as the event changes them. The viewport may be gone when
// a queued event runs.
void sendMouse(QGraphicsView *view, QEvent::Type type, const QPointF &scenePoint,
               Qt::MouseButton button, Qt::KeyboardModifiers modifiers)
{
    QWidget *viewport = view->viewport();
    const QPointF local = view->mapFromScene(scenePoint);
    Qt::MouseButtons &held = heldButtons();
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick)
        held |= button;
    else if (type == QEvent::MouseButtonRelease)
        held &= ~Qt::MouseButtons(button);
    const Qt::MouseButton eventButton = type == QEvent::MouseMove ? Qt::NoButton : button;
    QMouseEvent event(type, local, viewport->mapToGlobal(local.toPoint()), eventButton, held,
                      modifiers);
    QApplication::sendEvent(viewport, &event);
}

// Queues the mouse step on view; false when the step does not parse.
bool queueMouse(QGraphicsView *view, const QString &arguments)
{
    const QStringList parts = arguments.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() < 2)
        return false;
    const QString action = parts.at(0);
    const QStringList xy = parts.at(1).split(QLatin1Char(','));
    bool okX = false;
    bool okY = false;
    const QPointF point(xy.value(0).toDouble(&okX), xy.value(1).toDouble(&okY));
    bool okModifiers = false;
    bool okButton = false;
    const Qt::KeyboardModifiers modifiers = parseModifiers(parts.value(2), &okModifiers);
    const Qt::MouseButton button = parseButton(parts.value(3), &okButton);
    QVector<QEvent::Type> types;
    if (action == QLatin1String("press"))
        types = {QEvent::MouseButtonPress};
    else if (action == QLatin1String("move"))
        types = {QEvent::MouseMove};
    else if (action == QLatin1String("release"))
        types = {QEvent::MouseButtonRelease};
    else if (action == QLatin1String("click"))
        types = {QEvent::MouseButtonPress, QEvent::MouseButtonRelease};
    else if (action == QLatin1String("dclick"))
        types = {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                 QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease};
    if (types.isEmpty() || xy.size() != 2 || !okX || !okY || !okModifiers || !okButton)
        return false;
    QPointer<QGraphicsView> target(view);
    QTimer::singleShot(0, view, [target, types, point, button, modifiers] {
        for (QEvent::Type type : types) {
            if (!target)
                return;
            sendMouse(target, type, point, button, modifiers);
        }
    });
    return true;
}

class Driver : public QObject
{
public:
    explicit Driver(const QStringList &steps) : m_steps(steps)
    {
        QTimer::singleShot(0, this, [this] { next(); });
    }

private:
    void next()
    {
        if (m_index >= m_steps.size())
            return;
        // Steps act on the running program: none while start-up still
        // processes events by hand (a quit there would be lost).
        if (QThread::currentThread()->loopLevel() == 0) {
            QTimer::singleShot(kRetryMs, this, [this] { next(); });
            return;
        }
        const QString step = m_steps.at(m_index).trimmed();
        if (step.isEmpty() || step.startsWith(QLatin1Char('#'))) {
            ++m_index;
            next();
            return;
        }
        if (!m_started.isValid())
            m_started.start();
        int delay = kRetryMs;
        if (run(step, &delay)) {
            qInfo().noquote() << "tvuidriver: ok" << step;
            ++m_index;
            m_started.invalidate();
            QTimer::singleShot(delay, this, [this] { next(); });
            return;
        }
        if (m_started.elapsed() > kStepBoundMs) {
            qWarning().noquote() << "tvuidriver: FAILED" << step;
            QApplication::closeAllWindows();
            QCoreApplication::exit(3);
            return;
        }
        QTimer::singleShot(kRetryMs, this, [this] { next(); });
    }

    // True when the step is done; delay is the pause before the next step.
    bool run(const QString &step, int *delay)
    {
        const QString verb = step.section(QLatin1Char(' '), 0, 0);
        const QString path = step.section(QLatin1Char(' '), 1, 1);
        const QString rest = step.section(QLatin1Char(' '), 2);
        if (verb == QLatin1String("wait")) {
            *delay = path.toInt();
            return true;
        }
        if (verb == QLatin1String("shown")) {
            QString log = qEnvironmentVariable("TV_DIALOG_SHOWN");
            if (log.isEmpty() && qEnvironmentVariableIsSet("TV_DIALOG_SCRIPT"))
                log = qEnvironmentVariable("TV_DIALOG_SCRIPT") + QStringLiteral(".shown");
            QFile file(log);
            return !log.isEmpty() && file.open(QIODevice::ReadOnly)
                   && QString::fromUtf8(file.readAll()).contains(step.section(QLatin1Char(' '), 1));
        }
        if (verb == QLatin1String("file")) // the path may hold spaces
            return QFileInfo::exists(programFile(step.section(QLatin1Char(' '), 1)));
        if (verb == QLatin1String("quit")) {
            QApplication::closeAllWindows();
            QCoreApplication::exit(path.toInt());
            return true;
        }
        if (verb == QLatin1String("trigger") || verb == QLatin1String("actionstate")) {
            // The action's name may hold spaces: everything after the verb,
            // less the file for actionstate.
            QString name = step.section(QLatin1Char(' '), 1);
            QString file;
            if (verb == QLatin1String("actionstate")) {
                file = name.section(QLatin1Char(' '), -1);
                name = name.section(QLatin1Char(' '), 0, -2);
            }
            QAction *action = findAction(name);
            if (!action)
                return false;
            if (!file.isEmpty()) {
                appendLine(file, QStringLiteral("%1 enabled=%2 checked=%3")
                                     .arg(name)
                                     .arg(action->isEnabled() ? 1 : 0)
                                     .arg(action->isChecked() ? 1 : 0));
                return true;
            }
            if (!action->isEnabled())
                return false;
            // Queued, so a modal dialog the action opens does not hold up
            // the driver's own step.
            QTimer::singleShot(0, action, [action] { action->trigger(); });
            return true;
        }
        if (verb == QLatin1String("copy")) {
            QFile from(programFile(path));
            QFile to(programFile(rest));
            if (!to.open(QIODevice::WriteOnly | QIODevice::Truncate))
                return false;
            if (from.open(QIODevice::ReadOnly))
                to.write(from.readAll());
            return true;
        }
        if (verb == QLatin1String("until")) {
            if (QWidget *widget = findPath(path))
                return describe(path, widget).contains(rest);
            QAction *action = findAction(path);
            return action
                   && QStringLiteral("enabled=%1 checked=%2")
                          .arg(action->isEnabled() ? 1 : 0)
                          .arg(action->isChecked() ? 1 : 0)
                          .contains(rest);
        }
        if (verb == QLatin1String("menus")) {
            QMenuBar *bar = findMenuBar();
            if (!bar)
                return false;
            QStringList titles;
            for (QAction *action : bar->actions())
                titles << plainText(action->text());
            // The file is the rest of the step, spaces included.
            appendLine(step.section(QLatin1Char(' '), 1),
                       QStringLiteral("menus %1").arg(titles.join(QLatin1Char('|'))));
            return true;
        }
        if (verb == QLatin1String("call")) {
            QWidget *target = findPath(path, true);
            if (!target)
                return false;
            const QString method = rest.section(QLatin1Char(' '), 0, 0);
            const QString argument = rest.section(QLatin1Char(' '), 1, 1);
            QPointer<QWidget> guard(target);
            const QByteArray name = method.toLatin1();
            QTimer::singleShot(0, target, [guard, name, argument, step] {
                if (!guard)
                    return;
                bool ok = false;
                const int value = argument.toInt(&ok);
                const bool called = argument.isEmpty()
                    ? QMetaObject::invokeMethod(guard, name.constData())
                    : ok && QMetaObject::invokeMethod(guard, name.constData(), Q_ARG(int, value));
                if (!called)
                    failStep(step + QStringLiteral(" (no such method)"));
            });
            return true;
        }
        if (verb == QLatin1String("mouse")) {
            QWidget *widget = findPath(path, true);
            auto *view = qobject_cast<QGraphicsView *>(widget);
            if (!view && widget)
                view = widget->findChild<QGraphicsView *>();
            if (!view || !view->isVisible() || !view->isEnabled())
                return false;
            if (!queueMouse(view, rest)) {
                qWarning().noquote() << "tvuidriver: bad mouse step" << step;
                failStep(step);
            }
            // The hand moves on at once; the queued events go first.
            *delay = 1;
            return true;
        }
        QWidget *widget = findPath(path);
        if (!widget)
            return false;
        if (verb == QLatin1String("tabs") || verb == QLatin1String("tab")) {
            auto *tabs = qobject_cast<QTabWidget *>(widget);
            if (!tabs)
                tabs = widget->findChild<QTabWidget *>();
            if (!tabs)
                return false;
            QStringList titles;
            for (int i = 0; i < tabs->count(); ++i)
                titles << tabs->tabText(i);
            if (verb == QLatin1String("tab"))
                return titles.contains(rest);
            appendLine(rest, QStringLiteral("tabs %1 current=%2")
                                 .arg(titles.join(QLatin1Char('|')))
                                 .arg(tabs->currentIndex()));
            return true;
        }
        if (verb == QLatin1String("tabclick")) {
            auto *tabs = qobject_cast<QTabWidget *>(widget);
            if (!tabs)
                tabs = widget->findChild<QTabWidget *>();
            QTabBar *bar =
                tabs ? tabs->findChild<QTabBar *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
            if (!bar || !bar->isVisible())
                return false;
            for (int i = 0; i < tabs->count(); ++i) {
                if (tabs->tabText(i) == rest) {
                    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(i).center());
                    return tabs->currentIndex() == i;
                }
            }
            return false;
        }
        if (verb == QLatin1String("tabmenu")) {
            auto *tabs = qobject_cast<QTabWidget *>(widget);
            if (!tabs)
                tabs = widget->findChild<QTabWidget *>();
            QTabBar *bar =
                tabs ? tabs->findChild<QTabBar *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
            if (!bar || !bar->isVisible())
                return false;
            const QString title = rest.section(QLatin1Char('|'), 0, 0);
            int index = -1;
            for (int i = 0; i < tabs->count() && index < 0; ++i) {
                if (tabs->tabText(i) == title)
                    index = i;
            }
            if (index < 0)
                return false;
            chooseFromContextMenu(bar, bar->tabRect(index).center(),
                                  rest.section(QLatin1Char('|'), 1), step);
            return true;
        }
        if (verb == QLatin1String("state")) {
            appendLine(rest, describe(path, widget));
            return true;
        }
        if (verb == QLatin1String("geometry")) {
            const QRect frame = widget->isWindow()
                ? widget->frameGeometry()
                : QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
            appendLine(rest, QStringLiteral("%1 x=%2 y=%3 w=%4 h=%5 window=%6 modal=%7")
                                 .arg(path)
                                 .arg(frame.x())
                                 .arg(frame.y())
                                 .arg(frame.width())
                                 .arg(frame.height())
                                 .arg(widget->isWindow() ? 1 : 0)
                                 .arg(widget->isModal() ? 1 : 0));
            return true;
        }
        if (verb == QLatin1String("columns")) {
            auto *view = qobject_cast<QAbstractItemView *>(widget);
            if (!view || !view->model())
                return false;
            QHeaderView *header = nullptr;
            if (auto *tree = qobject_cast<QTreeView *>(view))
                header = tree->header();
            else if (auto *table = qobject_cast<QTableView *>(view))
                header = table->horizontalHeader();
            if (!header)
                return false;
            QStringList cells;
            for (int i = 0; i < view->model()->columnCount(); ++i) {
                if (header->isSectionHidden(i))
                    continue;
                int needed = view->sizeHintForColumn(i);
                if (header->isVisible())
                    needed = std::max(needed, header->sectionSizeHint(i));
                cells << QStringLiteral("%1=%2/%3").arg(i).arg(header->sectionSize(i)).arg(needed);
            }
            appendLine(rest, path + QLatin1Char(' ') + cells.join(QLatin1Char(' ')));
            return true;
        }
        if (verb == QLatin1String("grab"))
            return widget->grab().save(programFile(rest), "PNG");
        if (verb == QLatin1String("scene")) {
            auto *view = qobject_cast<QGraphicsView *>(widget);
            if (!view)
                view = widget->findChild<QGraphicsView *>();
            if (!view || !view->scene())
                return false;
            for (QGraphicsItem *item : view->scene()->items()) {
                auto *object = dynamic_cast<QObject *>(item);
                const QRectF rect = item->sceneBoundingRect();
                QString line = QStringLiteral("item %1 type=%2 visible=%3 rect=%4,%5,%6,%7")
                               .arg(object ? QString::fromLatin1(object->metaObject()->className())
                                           : QStringLiteral("-"))
                               .arg(item->type())
                               .arg(item->isVisible() ? 1 : 0)
                               .arg(rect.x())
                               .arg(rect.y())
                               .arg(rect.width())
                               .arg(rect.height());
            // Text items end with their text (one line).
            QString text;
            if (auto *rich = dynamic_cast<QGraphicsTextItem *>(item))
                text = rich->toPlainText();
            else if (auto *simple = dynamic_cast<QGraphicsSimpleTextItem *>(item))
                text = simple->text();
            if (!text.isEmpty())
                line += QStringLiteral(" text=") + text.simplified();
            appendLine(rest, line);
            }
            return true;
        }
        if (!widget->isEnabled() || !widget->isVisible())
            return false;
        if (verb == QLatin1String("enabled"))
            return true;
        if (verb == QLatin1String("dclick")) {
            auto *view = qobject_cast<QAbstractItemView *>(widget);
            if (!view || !view->model())
                return false;
            const QModelIndexList hits = view->model()->match(
                view->model()->index(0, 0), Qt::DisplayRole, rest, 1, Qt::MatchExactly);
            if (hits.isEmpty())
                return false;
            view->scrollTo(hits.first());
            const QPoint centre = view->visualRect(hits.first()).center();
            QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
            QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
            return true;
        }
        if (verb == QLatin1String("combo")) {
            auto *combo = qobject_cast<QComboBox *>(widget);
            const int row = combo ? combo->findText(rest) : -1;
            if (row < 0)
                return false;
            combo->setCurrentIndex(row);
            return true;
        }
        if (verb == QLatin1String("slider")) {
            auto *slider = qobject_cast<QAbstractSlider *>(widget);
            if (!slider)
                return false;
            slider->setValue(rest.toInt());
            return true;
        }
        if (verb == QLatin1String("check")) {
            auto *button = qobject_cast<QAbstractButton *>(widget);
            if (!button)
                return false;
            if (button->isChecked() != (rest.toInt() != 0))
                button->click();
            return true;
        }
        if (verb == QLatin1String("click")) {
            auto *button = qobject_cast<QAbstractButton *>(widget);
            if (!button)
                return false;
            QTimer::singleShot(0, button, [button] { button->click(); });
            return true;
        }
        if (verb == QLatin1String("close")) {
            // As the window's close button: the window may refuse.
            QPointer<QWidget> target(widget);
            QTimer::singleShot(0, widget, [target] {
                if (target)
                    target->close();
            });
            return true;
        }
        if (verb == QLatin1String("key")) {
            const QKeySequence sequence(rest);
            if (sequence.isEmpty())
                return false;
            const int combined = sequence[0];
            const auto key = Qt::Key(combined & ~Qt::KeyboardModifierMask);
            const auto modifiers = Qt::KeyboardModifiers(combined & Qt::KeyboardModifierMask);
            QPointer<QWidget> target(widget);
            QTimer::singleShot(0, widget, [target, key, modifiers] {
                if (target)
                    QTest::keyClick(target, key, modifiers);
            });
            return true;
        }
        if (verb == QLatin1String("text") || verb == QLatin1String("settext")) {
            QLineEdit *edit = qobject_cast<QLineEdit *>(widget);
            if (!edit) {
                if (auto *spin = qobject_cast<QAbstractSpinBox *>(widget))
                    edit = spin->findChild<QLineEdit *>();
            }
            if (!edit)
                return false;
            edit->setFocus();
            edit->selectAll();
            QTest::keyClick(edit, Qt::Key_Backspace);
            QTest::keyClicks(edit, rest);
            if (verb == QLatin1String("text"))
                QTest::keyClick(edit, Qt::Key_Return);
            return true;
        }
        qWarning().noquote() << "tvuidriver: unknown step" << step;
        return false;
    }

    QStringList m_steps;
    int m_index = 0;
    QElapsedTimer m_started;
};

} // namespace

class UiDriverPlugin : public QGenericPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "uidriver.json")

public:
    QObject *create(const QString &, const QString &) override
    {
        QFile script(qEnvironmentVariable("TV_UI_SCRIPT"));
        if (!script.open(QIODevice::ReadOnly)) {
            qWarning() << "tvuidriver: no script" << script.fileName();
            return nullptr;
        }
        const QStringList steps = QString::fromUtf8(script.readAll()).split(QLatin1Char('\n'));
        return new Driver(steps);
    }
};

#include "uidriver.moc"
