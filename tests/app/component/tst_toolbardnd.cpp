/*
 * Checks drag and drop around the customizable toolbar: reordering buttons, removing them, and
 * adding commands from the panel. A drag carries either a button position or an encoded command as
 * mime data, and the drop targets act on it only if it is also marked internal. The helpers build
 * such data and send the events by hand, so no real drag runs. Most tests load a ToolbarFixture
 * with the default nine buttons, drop something, then compare the tooltips or the stored order,
 * which outlives the fixture and is therefore reset before each test.
 */
#include "testkit.h"

#include "toolbarfixture.h"

#include "component/ctabwidget.h"
#include "component/custompanel.h"
#include "component/exlistwidget.h"
#include "component/toolbaractiontable.h"
#include "component/toolbarmime.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QListWidget>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>

using namespace ORVIK::GLOBAL;

namespace {

// Builds what a dragged toolbar button carries. Passing false for internal leaves out the mark and
// gives the same payload as a foreign drag. The events store just a pointer to the data, so the
// caller must keep it alive until they have been handled.
std::unique_ptr<QMimeData> buttonData(int position, bool internal = true)
{
    auto data = std::make_unique<QMimeData>();
    data->setData(ToolbarMime::kToolButton, ToolbarMime::encodePosition(position));
    if (internal)
        ToolbarMime::markInternal(data.get());
    return data;
}

// Builds what a command dragged from the panel carries, with icon and text looked up by id. The
// checkable flag is fixed to true, whatever the command.
std::unique_ptr<QMimeData> commandData(int id, bool internal = true)
{
    ToolbarMime::Command command;
    command.icon = toolbarIconPath(id);
    command.text = toolbarCommandText(id);
    command.id = id;
    command.checkable = true;
    auto data = std::make_unique<QMimeData>();
    data->setData(ToolbarMime::kItemData, ToolbarMime::encodeCommand(command));
    if (internal)
        ToolbarMime::markInternal(data.get());
    return data;
}

// Offers a drag to widget as Qt does: enter, then the drop when accepted.
bool dragAndDrop(QWidget *widget, const QMimeData *data, const QPoint &at,
                 Qt::DropAction *action = nullptr)
{
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton,
                          Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &enter);
    if (!enter.isAccepted())
        return false;
    if (action)
        *action = enter.dropAction();
    // The drop carries the action the widget settled on during the enter event, which is also what
    // the caller gets back through action.
    QDropEvent drop(at, enter.dropAction(), data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &drop);
    return true;
}

// The main window hands button drops inside the bar to it, in its own
// coordinates.
void dropButtonOnBar(ToolbarFixture &f, int position, const QPoint &inBar, bool internal = true)
{
    const std::unique_ptr<QMimeData> data = buttonData(position, internal);
    const QPoint inWindow = f.bar->mapTo(&f.window, inBar);
    QDropEvent drop(inWindow, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    // There is no enter event and no result here, so callers judge the drop by what the toolbar
    // shows afterwards.
    f.bar->dropEvent(&drop);
}

// Turns bytes into one line of lowercase hex. It prefers the external xxd, which gives a view of
// the bytes independent of Qt, and falls back to toHex() where xxd is not installed. A timeout
// gives an empty string, which fails the comparisons in mimeBytes.
QString hexDump(const QByteArray &bytes)
{
    const QString xxd = QStandardPaths::findExecutable("xxd");
    if (xxd.isEmpty())
        return QString::fromLatin1(bytes.toHex());
    QProcess dump;
    dump.start(xxd, {"-p"});
    dump.write(bytes);
    // xxd reads until end of input, so without closing the channel it would not finish.
    dump.closeWriteChannel();
    if (!dump.waitForFinished(30000))
        return QString();
    // Plain xxd output is wrapped into lines of 60 digits, so longer dumps need their newlines
    // taken out.
    return QString::fromLatin1(dump.readAllStandardOutput()).remove('\n');
}

QStringList itemTexts(const QListWidget *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

} // namespace

class TestToolbarDnd : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void reorderOnTheBar_data();
    void reorderOnTheBar();
    void buttonDroppedOnTheMenuBarLeaves();
    void foreignDragsAreIgnored();
    void commandDroppedOnTheBarIsAppended_data();
    void commandDroppedOnTheBarIsAppended();
    void commandDropsElsewhereAddNothing();
    void buttonDropOnTheTabsAsksForRemoval();
    void mimeBytes();
    void mimeDecodingRefusesBadData_data();
    void mimeDecodingRefusesBadData();
    void dragSourcesBuildTheirData();
    void panelGroups_data();
    void panelGroups();
    void panelItemRoles();
    void doubleClickAddsWithCachedState();
};

void TestToolbarDnd::init()
{
    // QtTest calls init() before each test row, so an order stored by one row cannot leak into the
    // next.
    resetToolbarSettings();
}

void TestToolbarDnd::reorderOnTheBar_data()
{
    QTest::addColumn<int>("from");   // index among the buttons
    QTest::addColumn<int>("onto");   // index of the button dropped on; -1 right of the last
    QTest::addColumn<QStringList>("tips");

    // The direction of the move decides the side: a button dragged left lands before its target,
    // one dragged right lands after it. Here index 3, "Fit To Window", goes left onto index 1,
    // "Record", and takes its place.
    QTest::newRow("4th onto 2nd lands before it")
        << 3 << 1
        << QStringList{"Camera", "Fit To Window", "Record", "1:1", "Grid", "Cross", "Scale",
                       "Rule", "Settings"};
    QTest::newRow("2nd onto 4th lands after it")
        << 1 << 3
        << QStringList{"Camera", "1:1", "Fit To Window", "Record", "Grid", "Cross", "Scale",
                       "Rule", "Settings"};
    QTest::newRow("right of the last changes nothing")
        << 2 << -1
        << QStringList{"Camera", "Record", "1:1", "Fit To Window", "Grid", "Cross", "Scale",
                       "Rule", "Settings"};
    QTest::newRow("onto itself changes nothing")
        << 2 << 2
        << QStringList{"Camera", "Record", "1:1", "Fit To Window", "Grid", "Cross", "Scale",
                       "Rule", "Settings"};
}

void TestToolbarDnd::reorderOnTheBar()
{
    QFETCH(int, from);
    QFETCH(int, onto);
    QFETCH(QStringList, tips);

    ToolbarFixture f;
    f.toolbar->LoadToolbar(false);
    QVERIFY(f.show());
    const QList<ExToolButton *> buttons = f.toolbar->buttons();
    // The payload holds the button's own position value, not its index in the list.
    const int position = buttons.at(from)->position();
    // Taken before the drop, because a reorder rebuilds the buttons. The point for -1 lies 30
    // pixels right of the last button, over no button at all.
    const QPoint at = onto < 0 ? QPoint(buttons.last()->geometry().right() + 30,
                                        buttons.last()->geometry().center().y())
                               : buttons.at(onto)->geometry().center();
    QSignalSpy rebuilt(f.toolbar.get(), &CustomToolbar::commandButtonsRebuilt);
    dropButtonOnBar(f, position, at);
    QCOMPARE(f.tips(), tips);
    // A drop that changes nothing must not rebuild the buttons either.
    QCOMPARE(rebuilt.size(), (from == onto || onto < 0) ? 0 : 1);

    // The stored order follows, and loads back the same way.
    ToolbarFixture again;
    again.toolbar->LoadToolbar(false);
    QCOMPARE(again.tips(), tips);
}

void TestToolbarDnd::buttonDroppedOnTheMenuBarLeaves()
{
    ToolbarFixture f;
    f.toolbar->LoadToolbar(false);
    QVERIFY(f.show());
    ExToolButton *scale = f.firstButton(8);
    // Watches the button object itself, to see when it is really deleted.
    QPointer<ExToolButton> old = scale;
    const int position = scale->position();

    Qt::DropAction action = Qt::IgnoreAction;
    const std::unique_ptr<QMimeData> data = buttonData(position);
    QVERIFY(dragAndDrop(f.menuBar, data.get(), QPoint(5, 5), &action));
    QCOMPARE(action, Qt::MoveAction);
    QVERIFY(!f.tips().contains("Scale"));
    QVERIFY(!f.commandIds().contains(8));
    // One entry for each of the eight buttons left, plus two others.
    QCOMPARE(f.toolbar->contextMenuEntries().size(), 2 + 8);
    // Entries look like 6:3:1:0, with the command id first and the position second, so a position
    // stands between two colons.
    QVERIFY(!storedOrder().contains(QString(":%1:").arg(position)));
    // The old buttons are hidden at once and go only later.
    QVERIFY(old);
    QVERIFY(old->isHidden());
    // Deletion waits for the event loop, which QTRY_VERIFY keeps running while it polls.
    QTRY_VERIFY(!old);
}

void TestToolbarDnd::foreignDragsAreIgnored()
{
    ToolbarFixture f;
    f.toolbar->LoadToolbar(false);
    QVERIFY(f.show());
    const QString order = storedOrder();
    const int position = f.firstButton(8)->position();

    const std::unique_ptr<QMimeData> button = buttonData(position, false);
    QVERIFY(!dragAndDrop(f.menuBar, button.get(), QPoint(5, 5)));
    // The enter event was refused, so the drop is sent regardless: the drop handler has to check
    // the internal mark by itself, not rely on the enter check.
    QDropEvent drop(QPoint(5, 5), Qt::MoveAction, button.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(f.menuBar, &drop);
    dropButtonOnBar(f, position, f.firstButton(2)->geometry().center(), false);

    const std::unique_ptr<QMimeData> command = commandData(12, false);
    QVERIFY(!dragAndDrop(f.bar, command.get(), QPoint(5, 5)));
    QDropEvent commandDrop(QPoint(5, 5), Qt::CopyAction, command.get(), Qt::LeftButton,
                           Qt::NoModifier);
    f.bar->dropEvent(&commandDrop);

    QCOMPARE(f.tips().size(), 9);
    QCOMPARE(storedOrder(), order);
}

void TestToolbarDnd::commandDroppedOnTheBarIsAppended_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("added"); // empty: nothing

    ToolbarMime::Command magnifier{toolbarIconPath(12), "Magnifier", 12, true};
    // Only the id of a payload counts. Id 13 gives "Full Screen", whatever text and icon came with
    // it.
    ToolbarMime::Command renamed{"/tmp/x.png", "Something else", 13, true};
    ToolbarMime::Command menuCommand{QString(), "Reset Toolbar", 1, false};
    ToolbarMime::Command outside{QString(), "Ghost", 42, false};
    const QByteArray good = ToolbarMime::encodeCommand(magnifier);
    QTest::newRow("Magnifier") << good << "Magnifier";
    QTest::newRow("text and icon from the table") << ToolbarMime::encodeCommand(renamed)
                                                  << "Full Screen";
    QTest::newRow("menu command id") << ToolbarMime::encodeCommand(menuCommand) << "";
    QTest::newRow("id outside the table") << ToolbarMime::encodeCommand(outside) << "";
    // The encoding ends with a 4-byte id and a 1-byte flag, so this cuts off the flag and the last
    // byte of the id.
    QTest::newRow("truncated") << good.left(good.size() - 2) << "";
    QTest::newRow("trailing bytes") << good + QByteArray(3, 'x') << "";
    QTest::newRow("empty") << QByteArray() << "";
}

void TestToolbarDnd::commandDroppedOnTheBarIsAppended()
{
    QFETCH(QByteArray, payload);
    QFETCH(QString, added);

    ToolbarFixture f;
    f.toolbar->LoadToolbar(false);
    QVERIFY(f.show());
    QMimeData data;
    data.setData(ToolbarMime::kItemData, payload);
    ToolbarMime::markInternal(&data);
    // The enter event is accepted even for broken payloads, so refusing them is up to the drop.
    // The point lies on an existing button to show that a new command still goes to the end, not
    // to the place of the drop.
    QVERIFY(dragAndDrop(f.bar, &data, f.firstButton(2)->geometry().center()));
    QStringList tips = f.tips();
    if (added.isEmpty()) {
        QCOMPARE(tips.size(), 9);
    } else {
        QCOMPARE(tips.size(), 10);
        QCOMPARE(tips.last(), added);
    }
}

void TestToolbarDnd::commandDropsElsewhereAddNothing()
{
    ToolbarFixture f;
    f.toolbar->LoadToolbar(false);
    const std::unique_ptr<QMimeData> data = commandData(12);
    QVERIFY(!dragAndDrop(f.menuBar, data.get(), QPoint(5, 5)));
    CTabWidget tabs;
    QSignalSpy opens(&tabs, &CTabWidget::openFiles);
    QSignalSpy deletes(&tabs, &CTabWidget::deleteAction);
    // Whether the tabs accept the enter event is left open; what matters is that neither signal is
    // sent.
    dragAndDrop(&tabs, data.get(), QPoint(5, 5));
    QCOMPARE(opens.size() + deletes.size(), 0);
    QCOMPARE(f.tips().size(), 9);
}

void TestToolbarDnd::buttonDropOnTheTabsAsksForRemoval()
{
    ToolbarFixture f;
    f.toolbar->LoadToolbar(false);
    CTabWidget tabs;
    // The tabs do not touch the toolbar themselves. They send deleteAction, and this connection
    // turns it into a removal.
    QObject::connect(&tabs, &CTabWidget::deleteAction, f.toolbar.get(),
                     &CustomToolbar::removeAction);
    const int position = f.firstButton(7)->position();
    const std::unique_ptr<QMimeData> foreign = buttonData(position, false);
    // The unmarked drag comes first, while the button is still there to be wrongly removed.
    dragAndDrop(&tabs, foreign.get(), QPoint(5, 5));
    QVERIFY(f.tips().contains("Cross"));
    const std::unique_ptr<QMimeData> data = buttonData(position);
    QVERIFY(dragAndDrop(&tabs, data.get(), QPoint(5, 5)));
    QVERIFY(!f.tips().contains("Cross"));
}

void TestToolbarDnd::mimeBytes()
{
    QCOMPARE(hexDump(ToolbarMime::encodePosition(7)), QString("00000007"));
    ToolbarMime::Command grid{toolbarIconPath(6), toolbarCommandText(6), 6, true};
    const QString dump = hexDump(ToolbarMime::encodeCommand(grid));
    // The last five bytes are the id 6 as a 32-bit big-endian number and the checkable flag 01.
    QVERIFY2(dump.endsWith("0000000601"), qPrintable(dump));
    // Big-endian UTF-16 strings with a 32-bit byte length first.
    QVERIFY(dump.startsWith(QString("%1").arg(toolbarIconPath(6).size() * 2, 8, 16, QChar('0'))));
}

void TestToolbarDnd::mimeDecodingRefusesBadData_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("position"); // true: a position payload
    QTest::addColumn<bool>("ok");

    QTest::newRow("position") << ToolbarMime::encodePosition(42) << true << true;
    // A position is exactly four bytes, so one byte less and one byte more are both refused.
    QTest::newRow("position 3 bytes") << ToolbarMime::encodePosition(42).left(3) << true << false;
    QTest::newRow("position 5 bytes") << ToolbarMime::encodePosition(42) + '\0' << true << false;
    QTest::newRow("position empty") << QByteArray() << true << false;
    QTest::newRow("command") << ToolbarMime::encodeCommand({"i", "t", 3, false}) << false << true;
    QTest::newRow("command without flag")
        << ToolbarMime::encodeCommand({"i", "t", 3, false}).chopped(1) << false << false;
    // The length field claims 0x1000, or 4096, bytes, but only two follow. The decoder must notice
    // this and fail, not read past the end.
    QTest::newRow("string longer than data")
        << QByteArray::fromHex("00001000" "0041") << false << false;
}

void TestToolbarDnd::mimeDecodingRefusesBadData()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, position);
    QFETCH(bool, ok);

    if (position) {
        int value = -1;
        QCOMPARE(ToolbarMime::decodePosition(bytes, &value), ok);
        // A refused payload must leave the output untouched, which the starting value of -1 makes
        // visible. The command branch checks the same through the id.
        QCOMPARE(value, ok ? 42 : -1);
    } else {
        ToolbarMime::Command command;
        command.id = -1;
        QCOMPARE(ToolbarMime::decodeCommand(bytes, &command), ok);
        QCOMPARE(command.id, ok ? 3 : -1);
    }
}

void TestToolbarDnd::dragSourcesBuildTheirData()
{
    ExToolButton button;
    button.setPosition(31);
    const std::unique_ptr<QMimeData> fromButton(button.dragData());
    // The format names are written out here, so a change to the strings used in drags makes this
    // test fail.
    QCOMPARE(fromButton->formats(), QStringList{"toolbtn_id"});
    int position = 0;
    QVERIFY(ToolbarMime::decodePosition(fromButton->data("toolbtn_id"), &position));
    QCOMPARE(position, 31);

    // The item belongs to no list widget, so the test owns it and must delete it.
    const std::unique_ptr<QListWidgetItem> item(CustomPanel::createCommandItem(11));
    const std::unique_ptr<QMimeData> fromList(ExListWidget::dragData(item.get()));
    QCOMPARE(fromList->formats(), QStringList{"item_data"});
    ToolbarMime::Command command;
    QVERIFY(ToolbarMime::decodeCommand(fromList->data("item_data"), &command));
    QCOMPARE(command.id, 11);
    QCOMPARE(command.text, QString("Rule"));
    QCOMPARE(command.icon, QString(":/new/icon_files/resource/hi_dpi/day_a_toolbar_icon/rule_normal.png"));
    QVERIFY(command.checkable);
    // With no item under the cursor there is nothing to drag, and the result is null.
    QVERIFY(!ExListWidget::dragData(nullptr));
}

void TestToolbarDnd::panelGroups_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QStringList>("commands");

    QTest::newRow("camera") << "camera"
                            << QStringList{"Record", "Camera", "Camera Delay", "Camera Zstack",
                                           "AntiShake", "Broadcast"};
    QTest::newRow("view") << "view"
                          << QStringList{"Grid", "Cross", "Scale", "1:1", "Fit To Window", "Rule",
                                         "Magnifier", "Full Screen", "ROI"};
    QTest::newRow("file") << "file" << QStringList{"Settings"};
    QTest::newRow("layout") << "layout"
                            << QStringList{"Layout Default", "Layout Measure", "Layout Simple"};
}

void TestToolbarDnd::panelGroups()
{
    QFETCH(QString, type);
    QFETCH(QStringList, commands);

    CustomPanel panel;
    // The extra parentheses keep the preprocessor from splitting the braced list at its commas.
    QCOMPARE(itemTexts(panel.typeList()), (QStringList{"camera", "view", "file", "layout"}));
    QCOMPARE(itemTexts(panel.commandList()).size(), 6); // camera group at first
    const QList<QListWidgetItem *> found = panel.typeList()->findItems(type, Qt::MatchExactly);
    QCOMPARE(found.size(), 1);
    // Emitting the list's own signal stands in for a click and also tests that the panel is
    // connected to it.
    emit panel.typeList()->itemClicked(found.first());
    QCOMPARE(itemTexts(panel.commandList()), commands);

    QListWidgetItem stranger("nothing");
    // An unknown group empties the command list; the previous group must not stay in view.
    panel.onListTypeItemClicked(&stranger);
    QCOMPARE(panel.commandList()->count(), 0);
}

void TestToolbarDnd::panelItemRoles()
{
    const std::unique_ptr<QListWidgetItem> item(CustomPanel::createCommandItem(19));
    // 256 is Qt::UserRole. The four roles from there on hold icon path, text, id and the checkable
    // flag.
    QCOMPARE(item->data(256).toString(), toolbarIconPath(19));
    QCOMPARE(item->data(257).toString(), QString("AntiShake"));
    QCOMPARE(item->data(258).toInt(), 19);
    QCOMPARE(item->data(259).toBool(), true);
    const std::unique_ptr<QListWidgetItem> plain(CustomPanel::createCommandItem(14));
    QCOMPARE(plain->data(259).toBool(), false);
}

void TestToolbarDnd::doubleClickAddsWithCachedState()
{
    // The setting and the stored order disagree about Grid on purpose, to show which one wins at
    // each step.
    SettingsManager::instance()->show_grid_line = true;
    storeOrder("0:1:0:0,1:2:0:0,6:3:1:0,7:4:1:0"); // Grid stored off
    ToolbarFixture f;
    f.toolbar->LoadToolbar(false);
    // On loading, the stored state wins over show_grid_line.
    QVERIFY(!f.firstButton(6)->isChecked());

    CustomPanel *panel = f.toolbar->panel();
    const QList<QListWidgetItem *> view = panel->typeList()->findItems("view", Qt::MatchExactly);
    panel->onListTypeItemClicked(view.first());
    // Grid comes first in the view group.
    QListWidgetItem *grid = panel->commandList()->item(0);
    QCOMPARE(grid->text(), QString("Grid"));
    emit panel->commandList()->itemDoubleClicked(grid);

    QCOMPARE(f.tips().last(), QString("Grid"));
    int grids = 0;
    for (ExToolButton *button : f.toolbar->buttons()) {
        if (button->commandId() == 6) {
            ++grids;
            QVERIFY(button->isChecked());
        }
    }
    // Adding a command that is already on the bar gives a second button, and both now show the
    // state from show_grid_line.
    QCOMPARE(grids, 2);
    for (ExAction *command : f.toolbar->commands()) {
        if (command->id() == 6)
            QVERIFY(command->state());
    }
}

TV_TEST_MAIN(TestToolbarDnd)
#include "tst_toolbardnd.moc"
