/*
 * Drives CustomToolbar in a test window and compares the views of its command list: the buttons in
 * the bar, the context menu entries and the order text stored in customconfig.ini. A typical test
 * stores an order, builds a ToolbarFixture, calls LoadToolbar(false), clicks buttons or triggers
 * entries, and then reads the stored order back. OperationRecorder takes the place of the actions
 * that the commands start. The INI file and the SettingsManager object are shared by the tests, so
 * init() resets the settings before each run.
 */
#include "testkit.h"

#include "scripteddialogs.h"
#include "toolbarfixture.h"

#include "component/custompanel.h"
#include "component/toolbaractiontable.h"

#include <QDialog>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

using namespace ORVIK::GLOBAL;

namespace {

// Positions run from 1 to 11 in list order, whatever the ids are: "9:5:1:0" is id 9 at position 5,
// shown, with state 0. Ids 0 and 1 are the two menu commands and have no button, hence their 0 in
// the third field.
const QString kFirstStartOrder =
    "0:1:0:0,1:2:0:0,3:3:1:0,2:4:1:0,9:5:1:0,10:6:1:0,6:7:1:0,7:8:1:0,8:9:1:0,11:10:1:0,14:11:1:0";
// Button tips in the order of the nine ids after the menu commands in kFirstStartOrder: 3, 2, 9,
// 10, 6, 7, 8, 11, 14. Both constants have to change together.
const QStringList kDefaultTips{"Camera", "Record", "1:1",  "Fit To Window", "Grid",
                               "Cross",  "Scale",  "Rule", "Settings"};

// The entries "id:position:checked:state" of the stored order.
QList<QStringList> storedEntries()
{
    // split() keeps empty parts, so an empty stored order gives one entry with a single empty
    // field, not an empty list.
    QList<QStringList> entries;
    for (const QString &entry : storedOrder().split(','))
        entries << entry.split(':');
    return entries;
}

// Gives one value for each entry of the id, in stored order, so that duplicates show up; field
// counts from 0 for the id to 3 for the state. An id that is not stored gives an empty list, and a
// missing field gives an empty string.
QStringList storedFieldsOf(int id, int field)
{
    QStringList out;
    for (const QStringList &entry : storedEntries()) {
        if (entry.value(0) == QString::number(id))
            out << entry.value(field);
    }
    return out;
}

// Stands for another tool bar's action: a checkable one keeps the check its
// trigger gives it unless refuse is set (a start that failed unchecks it).
struct OperationRecorder
{
    QAction action;
    QList<bool> triggered;
    bool refuse = false;

    explicit OperationRecorder(bool checkable)
    {
        action.setCheckable(checkable);
        // The lambda holds this, so the recorder must stay at its address while the action can
        // fire. The value is noted before a refusal unchecks the action, so a refused start still
        // records true. setChecked() does not emit triggered, so the unchecking adds no second
        // record.
        QObject::connect(&action, &QAction::triggered, [this](bool checked) {
            triggered << checked;
            if (refuse && action.isCheckable())
                action.setChecked(false);
        });
    }
};

} // namespace

// Qt Test calls init() before each test function and again before each data row. A slot ending in
// _data supplies the rows for the slot with the same name without that ending, so the two must be
// renamed together.
class TestCustomToolbar : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void firstStartBuildsTheDefaultSet_data();
    void firstStartBuildsTheDefaultSet();
    void firstStartFileReadByAnIndependentReader();
    void reloadKeepsChoiceAndStates();
    void reloadContinuesTheCounter();
    void storedOrderBadInput_data();
    void storedOrderBadInput();
    void resetReplacesCustomisation();
    void contextMenuEntries();
    void hidingAndShowingFromTheMenu();
    void restartRebuildsTheSameBar();
    void toggleHandlersStoreEveryEntryOfTheirId_data();
    void toggleHandlersStoreEveryEntryOfTheirId();
    void roiReachesTheFileAtTheNextRebuild();
    void runningCommandsTakeTheOutcome_data();
    void runningCommandsTakeTheOutcome();
    void runningCommandsNeverComeBackChecked();
    void plainCommandsTriggerTheirOperation_data();
    void plainCommandsTriggerTheirOperation();
    void scaleCommandRunsTheDialog_data();
    void scaleCommandRunsTheDialog();
    void handlersRunOncePerClickAfterRebuilds();
    void duplicateButtonsFollowTheirId();
    void addCommandTakesTheTableRow_data();
    void addCommandTakesTheTableRow();
    void removeActionByPosition();
    void styleSheets_data();
    void styleSheets();
    void themeSwitchRestylesEveryButton();
    void instanceIsOneObject();
};

void TestCustomToolbar::init()
{
    resetToolbarSettings();
}

void TestCustomToolbar::firstStartBuildsTheDefaultSet_data()
{
    QTest::addColumn<bool>("viewFlags");
    QTest::addColumn<QString>("order");

    // The flags change only the state field of ids 6, 7 and 11: "6:7:1:0" becomes "6:7:1:1" when
    // they are on. Positions and shown flags stay the same in both rows.
    QTest::newRow("view flags off") << false << kFirstStartOrder;
    QTest::newRow("view flags on")
        << true
        << "0:1:0:0,1:2:0:0,3:3:1:0,2:4:1:0,9:5:1:0,10:6:1:0,6:7:1:1,7:8:1:1,8:9:1:0,11:10:1:1,"
           "14:11:1:0";
}

void TestCustomToolbar::firstStartBuildsTheDefaultSet()
{
    QFETCH(bool, viewFlags);
    QFETCH(QString, order);

    const auto settings = SettingsManager::instance();
    settings->show_grid_line = viewFlags;
    settings->show_cross_bar = viewFlags;
    settings->show_ruler_bar = viewFlags;
    // A first start means that there is no file. If the reset left one behind, the load would read
    // it and the test would check the wrong path.
    QVERIFY(!QFile::exists("customconfig.ini"));

    ToolbarFixture f;
    // Connected before the load, so the counts below show that building eleven commands causes one
    // rebuild and one store, not one per command.
    QSignalSpy rebuilt(f.toolbar.get(), &CustomToolbar::commandButtonsRebuilt);
    QSignalSpy stored(f.toolbar.get(), &CustomToolbar::commandOrderStored);
    f.toolbar->LoadToolbar(false);
    QVERIFY(f.show());

    QCOMPARE(f.tips(), kDefaultTips);
    QCOMPARE(storedOrder(), order);
    QCOMPARE(f.firstButton(6)->isChecked(), viewFlags);
    QCOMPARE(f.firstButton(11)->isChecked(), viewFlags);
    QVERIFY(!f.firstButton(8)->isCheckable());
    QVERIFY(f.firstButton(2)->isCheckable());
    QCOMPARE(rebuilt.size(), 1);
    QCOMPARE(stored.size(), 1);
    QCOMPARE(f.bar->contextMenuPolicy(), Qt::CustomContextMenu);
    QCOMPARE(f.bar->minimumHeight(), 40);
    QCOMPARE(f.bar->styleSheet(), QString("QToolBar {spacing: 10px;}"));
}

void TestCustomToolbar::firstStartFileReadByAnIndependentReader()
{
    ToolbarFixture f;
    f.toolbar->LoadToolbar(false);
    // A reader other than QSettings shows that the load has already put the order on disk and that
    // the file is plain INI for other programs. Without the tool the test is skipped, not failed.
    const QString crudini = QStandardPaths::findExecutable("crudini");
    if (crudini.isEmpty())
        QSKIP("crudini is not installed (Debian package crudini)");
    QProcess reader;
    reader.start(crudini, {"--get", "customconfig.ini", "toolbar", "order"});
    QVERIFY(reader.waitForFinished(30000));
    QCOMPARE(reader.exitCode(), 0);
    // The INI writer quotes the value: it holds commas.
    QCOMPARE(QString::fromUtf8(reader.readAllStandardOutput()).trimmed(),
             '"' + kFirstStartOrder + '"');
}

void TestCustomToolbar::reloadKeepsChoiceAndStates()
{
    // The stored positions 9 and 3 are out of sequence. The commands keep the order of the text,
    // so id 6 comes before id 2, and they are numbered anew: 6 gets position 3 and 2 gets position
    // 4. Grid keeps its state 1, while Record, hidden here, loses its own.
    storeOrder("0:1:0:0,1:2:0:0,6:9:1:1,2:3:0:1");
    ToolbarFixture f;
    f.toolbar->LoadToolbar(false);

    QCOMPARE(f.commandIds(), (QList<int>{0, 1, 6, 2}));
    QCOMPARE(f.tips(), QStringList{"Grid"});
    QVERIFY(f.firstButton(6)->isChecked());
    QVERIFY(f.toolbar->commands().at(2)->isChecked());
    QVERIFY(f.toolbar->commands().at(2)->state());
    QVERIFY(!f.toolbar->commands().at(3)->isChecked()); // Record hidden
    // firstButton() gives null for a command that has no button in the bar, which is how a hidden
    // command is told from a shown one.
    QVERIFY(!f.firstButton(2));
    QVERIFY(QRegularExpression("^0:1:0:0,1:2:0:0,6:3:1:1,2:4:0:0$").match(storedOrder()).hasMatch());
}

void TestCustomToolbar::reloadContinuesTheCounter()
{
    storeOrder("0:1:0:0,1:2:0:0,6:9:1:1,2:3:0:1");
    ToolbarFixture f;
    f.toolbar->LoadToolbar(false);
    f.toolbar->LoadToolbar(false);
    // The counter goes on across loads of one tool bar. The first load hands out positions 1 to 4
    // and the second 5 to 8, so capture i must be 4 + i and the counter ends at 8.
    const QRegularExpression shape("^0:(\\d+):0:0,1:(\\d+):0:0,6:(\\d+):1:1,2:(\\d+):0:0$");
    const QRegularExpressionMatch match = shape.match(storedOrder());
    QVERIFY2(match.hasMatch(), qPrintable(storedOrder()));
    for (int i = 1; i <= 4; ++i)
        QCOMPARE(match.captured(i).toInt(), 4 + i);
    QCOMPARE(f.toolbar->positionCounter(), 8);
}

void TestCustomToolbar::storedOrderBadInput_data()
{
    QTest::addColumn<QByteArray>("file"); // whole customconfig.ini
    QTest::addColumn<QList<int>>("ids");  // command ids after the two menu commands
    QTest::addColumn<QStringList>("tips");

    // Leaves the quoted value open after the two menu commands; each row that uses it adds its own
    // entries and the closing quote.
    const QByteArray head = "[toolbar]\norder=\"0:1:0:0,1:2:0:0,";
    // Of the four added entries only id 6 survives: 25 and -1 are out of range, and 0 belongs to a
    // menu command, which may not come again among the buttons.
    QTest::newRow("id outside 2-20") << head + "25:3:1:0,-1:4:1:0,0:5:1:0,6:6:1:0\"\n"
                                     << QList<int>{6} << QStringList{"Grid"};
    QTest::newRow("id not a number") << head + "x:3:1:0,7:4:1:0\"\n" << QList<int>{7}
                                     << QStringList{"Cross"};
    // An entry with the wrong number of fields is dropped whole, neither padded nor cut, and the
    // entries after it are still read.
    QTest::newRow("three fields") << head + "6:4:1,7:5:1:0\"\n" << QList<int>{7}
                                  << QStringList{"Cross"};
    QTest::newRow("five fields") << head + "6:4:1:0:9,7:5:1:0\"\n" << QList<int>{7}
                                 << QStringList{"Cross"};
    QTest::newRow("bad entry in the middle") << head + "6:3:1:0,oops,7:5:1:0\"\n"
                                             << QList<int>{6, 7} << QStringList{"Grid", "Cross"};
    QTest::newRow("empty entries") << head + ",,7:5:1:0,\"\n" << QList<int>{7}
                                   << QStringList{"Cross"};
    // "y" and "z" both read as 0, so the command is kept but hidden: its id is in the list while
    // no tip appears in the bar.
    QTest::newRow("flags not numbers read 0") << head + "6:3:y:z\"\n" << QList<int>{6}
                                              << QStringList{};
    QTest::newRow("only menu commands") << QByteArray("[toolbar]\norder=\"0:1:0:0,1:2:0:0\"\n")
                                        << QList<int>{} << QStringList{};
    // QSettings splits an unquoted value at its commas and returns a string list, so the loader
    // has to accept that form as well as a single string.
    QTest::newRow("unquoted (read as a list)")
        << QByteArray("[toolbar]\norder=0:1:0:0,1:2:0:0,8:3:1:0,7:4:1:0\n") << QList<int>{8, 7}
        << QStringList{"Scale", "Cross"};
    // An empty value counts like a missing key and brings the default set, unlike the row with
    // only menu commands, which is a valid choice of no buttons.
    QTest::newRow("empty value: default set") << QByteArray("[toolbar]\norder=\n")
                                              << QList<int>{3, 2, 9, 10, 6, 7, 8, 11, 14}
                                              << kDefaultTips;
    QTest::newRow("no key: default set") << QByteArray("[other]\nx=1\n")
                                         << QList<int>{3, 2, 9, 10, 6, 7, 8, 11, 14}
                                         << kDefaultTips;
}

void TestCustomToolbar::storedOrderBadInput()
{
    QFETCH(QByteArray, file);
    QFETCH(QList<int>, ids);
    QFETCH(QStringList, tips);

    {
        // The block closes the file, so the bytes are on disk before the tool bar reads them.
        QFile out("customconfig.ini");
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(file);
    }
    ToolbarFixture f;
    f.toolbar->LoadToolbar(false);
    QCOMPARE(f.commandIds(), (QList<int>{0, 1} + ids));
    QCOMPARE(f.tips(), tips);
    // Hidden commands have a menu entry too, so the size follows the ids and not the tips.
    QCOMPARE(f.toolbar->contextMenuEntries().size(), 2 + ids.size());
    // The rebuilt order is well formed and names the same commands.
    const QList<QStringList> entries = storedEntries();
    QCOMPARE(entries.size(), 2 + ids.size());
    for (int i = 0; i < entries.size(); ++i) {
        QCOMPARE(entries[i].size(), 4);
        QCOMPARE(entries[i][0].toInt(), f.commandIds().at(i));
    }
}

void TestCustomToolbar::resetReplacesCustomisation()
{
    storeOrder("0:1:0:0,1:2:0:0,12:3:1:1,13:4:1:0");
    ToolbarFixture f;
    f.toolbar->LoadToolbar(false);
    QCOMPARE(f.tips(), (QStringList{"Magnifier", "Full Screen"}));
    // Loading four entries has moved the counter to 4. The reset does not start again at 1: its
    // eleven commands get positions 5 to 15, which is counter + 1 + i for i from 0 to 10.
    const int counter = f.toolbar->positionCounter();

    QAction *reset = f.toolbar->contextMenuEntries().at(1);
    QCOMPARE(reset->text(), QString("Reset Toolbar"));
    reset->trigger();
    QCOMPARE(f.tips(), kDefaultTips);
    const QList<QStringList> entries = storedEntries();
    QCOMPARE(entries.size(), 11);
    for (int i = 0; i < entries.size(); ++i)
        QCOMPARE(entries[i][1].toInt(), counter + 1 + i);
    QCOMPARE(f.toolbar->positionCounter(), counter + 11);
}

void TestCustomToolbar::contextMenuEntries()
{
    ToolbarFixture f;
    f.toolbar->LoadToolbar(false);
    QStringList texts;
    QList<bool> checks;
    for (QAction *entry : f.toolbar->contextMenuEntries()) {
        texts << entry->text();
        checks << entry->isChecked();
    }
    QCOMPARE(texts, (QStringList{"Customize Toolbar", "Reset Toolbar"} + kDefaultTips));
    // The check mark of an entry tells whether the command is shown in the bar, not its state. The
    // first two values belong to the menu commands, which carry no check; the other nine are the
    // default buttons.
    QCOMPARE(checks, (QList<bool>{false, false, true, true, true, true, true, true, true, true,
                                  true}));
    QVERIFY(!f.toolbar->contextMenuEntries().at(0)->isCheckable());
    QVERIFY(f.toolbar->contextMenuEntries().at(2)->isCheckable());

    QVERIFY(f.show());
    QVERIFY(!f.toolbar->panel()->isVisible());
    f.toolbar->contextMenuEntries().at(0)->trigger();
    QVERIFY(f.toolbar->panel()->isVisible());
    // The panel has the main window as its parent but is still a window of its own, not a child
    // drawn inside it.
    QVERIFY(f.toolbar->panel()->isWindow());
    QCOMPARE(f.toolbar->panel()->parentWidget(), &f.window);
}

void TestCustomToolbar::hidingAndShowingFromTheMenu()
{
    ToolbarFixture f;
    f.toolbar->LoadToolbar(false);
    QSignalSpy rebuilt(f.toolbar.get(), &CustomToolbar::commandButtonsRebuilt);
    QSignalSpy stored(f.toolbar.get(), &CustomToolbar::commandOrderStored);

    // commands() is indexed by place, not by id. The default order puts id 8 at index 8 after the
    // two menu commands, and the next check guards that match.
    ExAction *scale = f.toolbar->commands().at(8);
    QCOMPARE(scale->id(), 8);
    scale->trigger(); // unchecks it
    QStringList without = kDefaultTips;
    without.removeAll("Scale");
    QCOMPARE(f.tips(), without);
    QCOMPARE(storedFieldsOf(8, 2), QStringList{"0"});
    QCOMPARE(storedFieldsOf(8, 1), QStringList{QString::number(scale->position())});
    // Hiding keeps the same action object in the menu. The second trigger below relies on this,
    // because it uses the pointer taken before the rebuild.
    QVERIFY(f.toolbar->contextMenuEntries().contains(scale));
    QVERIFY(!scale->isChecked());
    QCOMPARE(rebuilt.size(), 1);
    QCOMPARE(stored.size(), 1);

    scale->trigger();
    QCOMPARE(f.tips(), kDefaultTips);
    QCOMPARE(storedFieldsOf(8, 2), QStringList{"1"});
}

void TestCustomToolbar::restartRebuildsTheSameBar()
{
    QStringList before;
    QString order;
    {
        // The block destroys the first tool bar before the second is built, so only what was
        // stored in the file can carry the choice over, as in a restart.
        ToolbarFixture f;
        f.toolbar->LoadToolbar(false);
        f.toolbar->commands().at(8)->trigger(); // hide Scale
        f.toolbar->addCommand(12, QString(), QString(), true);
        before = f.tips();
        order = storedOrder();
    }
    ToolbarFixture again;
    again.toolbar->LoadToolbar(false);
    QCOMPARE(again.tips(), before);
    // Two menu commands, nine defaults and the added Magnifier; the hidden Scale is among the
    // nine, since hiding does not remove it.
    QCOMPARE(again.toolbar->contextMenuEntries().size(), 2 + 9 + 1);
    QVERIFY(!again.toolbar->commands().at(8)->isChecked());
}

void TestCustomToolbar::toggleHandlersStoreEveryEntryOfTheirId_data()
{
    QTest::addColumn<int>("id");
    QTest::newRow("Grid") << 6;
    QTest::newRow("Cross") << 7;
    QTest::newRow("Rule") << 11;
    QTest::newRow("Magnifier") << 12;
    QTest::newRow("AntiShake") << 19;
}

void TestCustomToolbar::toggleHandlersStoreEveryEntryOfTheirId()
{
    QFETCH(int, id);

    const QString n = QString::number(id);
    // Id 6, for example, gives two shown Grid buttons and a third, hidden entry, with id 3 between
    // them as a control that must not change.
    storeOrder(QString("0:1:0:0,1:2:0:0,%1:3:1:0,3:4:1:0,%1:5:1:0,%1:6:0:0").arg(n));
    ToolbarFixture f;
    f.toolbar->LoadToolbar(false);
    OperationRecorder operation(true);
    f.toolbar->setCommandAction(id, &operation.action);
    QSignalSpy triggered(f.toolbar.get(), &CustomToolbar::commandTriggered);

    // One click must run the operation once and send one signal, although three entries share the
    // id; the other shown button only follows in its look.
    f.firstButton(id)->click();
    QCOMPARE(operation.triggered, QList<bool>{true});
    QCOMPARE(triggered.size(), 1);
    QCOMPARE(triggered.first().at(0).toInt(), id);
    QCOMPARE(triggered.first().at(1).toBool(), true);
    for (ExToolButton *button : f.toolbar->buttons()) {
        if (button->commandId() == id)
            QVERIFY(button->isChecked());
    }
    // Every entry of the id at once, shown or hidden; the others untouched.
    QCOMPARE(storedFieldsOf(id, 3), (QStringList{"1", "1", "1"}));
    QCOMPARE(storedFieldsOf(3, 3), QStringList{"0"});
    // Only id 19 drives this setting. For the other rows it has to stay false through both clicks.
    QCOMPARE(SettingsManager::instance()->enableAntiShake, id == 19);

    f.firstButton(id)->click();
    QCOMPARE(operation.triggered, (QList<bool>{true, false}));
    QCOMPARE(storedFieldsOf(id, 3), (QStringList{"0", "0", "0"}));
    QCOMPARE(SettingsManager::instance()->enableAntiShake, false);
}

void TestCustomToolbar::roiReachesTheFileAtTheNextRebuild()
{
    storeOrder("0:1:0:0,1:2:0:0,18:3:1:0,7:4:1:0");
    ToolbarFixture f;
    f.toolbar->LoadToolbar(false);
    OperationRecorder showRoi(true);
    f.toolbar->setCommandAction(18, &showRoi.action);
    QSignalSpy triggered(f.toolbar.get(), &CustomToolbar::commandTriggered);

    f.firstButton(18)->click();
    QCOMPARE(showRoi.triggered, QList<bool>{true});
    QCOMPARE(triggered.size(), 1);
    QCOMPARE(triggered.first().at(0).toInt(), 18);
    QVERIFY(f.firstButton(18)->isChecked());
    // The click checks the button but leaves the file alone, unlike the toggle commands above, so
    // the stored state is still 0 here.
    QCOMPARE(storedFieldsOf(18, 3), QStringList{"0"});

    // Adding a command stores the whole order, and with it the state that id 18 has by now. The
    // button must also still be checked afterwards.
    f.toolbar->addCommand(9, QString(), QString(), false); // any rebuild
    QCOMPARE(storedFieldsOf(18, 3), QStringList{"1"});
    QVERIFY(f.firstButton(18)->isChecked());
}

void TestCustomToolbar::runningCommandsTakeTheOutcome_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("operation"); // "starts", "refuses", "none"
    QTest::addColumn<bool>("running");

    // Each of the ids 2, 4 and 5 runs three times: the action keeps its check, the action unchecks
    // itself, or no action is set. Only the first case may leave the command running.
    for (int id : {2, 4, 5}) {
        const QByteArray name = QByteArray::number(id);
        QTest::newRow(name + " starts") << id << "starts" << true;
        QTest::newRow(name + " refuses") << id << "refuses" << false;
        QTest::newRow(name + " without operation") << id << "none" << false;
    }
}

void TestCustomToolbar::runningCommandsTakeTheOutcome()
{
    QFETCH(int, id);
    QFETCH(QString, operation);
    QFETCH(bool, running);

    // Both entries carry the same id and there are no other buttons, so the loop below can compare
    // every button with the expected outcome.
    storeOrder(QString("0:1:0:0,1:2:0:0,%1:3:1:0,%1:4:1:0").arg(id));
    ToolbarFixture f;
    f.toolbar->LoadToolbar(false);
    OperationRecorder recorder(true);
    recorder.refuse = operation == "refuses";
    if (operation != "none")
        f.toolbar->setCommandAction(id, &recorder.action);
    QSignalSpy recordButton(f.toolbar.get(), &CustomToolbar::recordButtonCheckRequested);

    f.firstButton(id)->click();
    // A refused start was still asked for, so it records true just like a successful one; the
    // difference shows only in the buttons and command states.
    QCOMPARE(recorder.triggered, operation == "none" ? QList<bool>{} : QList<bool>{true});
    for (ExToolButton *button : f.toolbar->buttons())
        QCOMPARE(button->isChecked(), running);
    for (ExAction *command : f.toolbar->commands()) {
        if (command->id() == id)
            QCOMPARE(command->state(), running);
    }
    // Only id 2 asks for the record button to be set. It does so even when the start failed or no
    // operation exists, and then passes false.
    QCOMPARE(recordButton.size(), id == 2 ? 1 : 0);
    if (id == 2)
        QCOMPARE(recordButton.first().at(0).toBool(), running);

    // Cleared so that the counts below cover the stop click alone.
    recordButton.clear();
    recorder.triggered.clear();
    if (running) {
        f.firstButton(id)->click(); // stop
        QCOMPARE(recorder.triggered, QList<bool>{false});
        for (ExToolButton *button : f.toolbar->buttons())
            QVERIFY(!button->isChecked());
        QCOMPARE(recordButton.size(), id == 2 ? 1 : 0);
        if (id == 2)
            QCOMPARE(recordButton.first().at(0).toBool(), false);
    }
}

void TestCustomToolbar::runningCommandsNeverComeBackChecked()
{
    // The four stored states are all 1. After the load ids 2, 4 and 5 are back at 0, because a
    // running operation does not outlive the program, while Grid, a view choice, keeps its 1.
    storeOrder("0:1:0:0,1:2:0:0,2:3:1:1,4:4:1:1,5:5:1:1,6:6:1:1");
    {
        ToolbarFixture f;
        f.toolbar->LoadToolbar(false);
        QCOMPARE(storedOrder(), QString("0:1:0:0,1:2:0:0,2:3:1:0,4:4:1:0,5:5:1:0,6:6:1:1"));
        // A stored running state (a file this program did not write) is not taken.
        for (int id : {2, 4, 5})
            QVERIFY(!f.firstButton(id)->isChecked());
        OperationRecorder recorder(true);
        for (int id : {2, 4, 5})
            f.toolbar->setCommandAction(id, &recorder.action);
        for (int id : {2, 4, 5})
            f.firstButton(id)->click();
        for (int id : {2, 4, 5})
            QVERIFY(f.firstButton(id)->isChecked());
        // Forces a store while all three buttons are checked. Their state must still be written as
        // 0, or the next start would show commands as running that are not.
        f.toolbar->addCommand(9, QString(), QString(), false);
        for (int id : {2, 4, 5})
            QCOMPARE(storedFieldsOf(id, 3), QStringList{"0"});
    }
    ToolbarFixture again;
    again.toolbar->LoadToolbar(false);
    for (int id : {2, 4, 5})
        QVERIFY(!again.firstButton(id)->isChecked());
    QVERIFY(again.firstButton(6)->isChecked());
}

void TestCustomToolbar::plainCommandsTriggerTheirOperation_data()
{
    QTest::addColumn<int>("id");
    for (int id : {3, 9, 10, 13, 14, 15, 16, 17})
        QTest::newRow(qPrintable(toolbarCommandText(id))) << id;
}

void TestCustomToolbar::plainCommandsTriggerTheirOperation()
{
    QFETCH(int, id);

    storeOrder(QString("0:1:0:0,1:2:0:0,%1:3:1:0").arg(id));
    ToolbarFixture f;
    f.toolbar->LoadToolbar(false);
    OperationRecorder recorder(false);
    f.toolbar->setCommandAction(id, &recorder.action);
    QSignalSpy triggered(f.toolbar.get(), &CustomToolbar::commandTriggered);
    // Compared after the click: a command without a lasting state must leave the stored order
    // exactly as it was, positions included.
    const QString before = storedOrder();

    f.firstButton(id)->click();
    QCOMPARE(recorder.triggered.size(), 1);
    QCOMPARE(triggered.size(), 1);
    QCOMPARE(triggered.first().at(0).toInt(), id);
    QVERIFY(!f.firstButton(id)->isChecked());
    QCOMPARE(storedOrder(), before);

    if (id == 3) {
        // onCapture() has to reach the same action as the button with id 3, so the record grows
        // from one call to two.
        f.toolbar->onCapture(); // the capture panel's capture button
        QCOMPARE(recorder.triggered.size(), 2);
    }
}

void TestCustomToolbar::scaleCommandRunsTheDialog_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("items");

    QTest::newRow("accepted") << int(QDialog::Accepted) << 1;
    QTest::newRow("rejected") << int(QDialog::Rejected) << 0;
}

void TestCustomToolbar::scaleCommandRunsTheDialog()
{
    QFETCH(int, result);
    QFETCH(int, items);

    ToolbarFixture f;
    f.toolbar->LoadToolbar(false);
    // QPointer turns null when its dialog is deleted, so the last check can prove the deletion
    // without touching a dead object.
    QPointer<QDialog> made;
    QWidget *madeFor = nullptr;
    // The first callback builds the dialog for the given parent, the second reads the result from
    // it. The value goes through a dynamic property, so a plain QDialog is enough and the real
    // scale dialog is not needed.
    f.toolbar->setScaleDialog(
        [&](QWidget *parent) {
            madeFor = parent;
            made = new QDialog(parent);
            made->setObjectName("ScaleDlg");
            made->setProperty("pixels", 125.5);
            return made.data();
        },
        [](QDialog *dialog) { return dialog->property("pixels").toDouble(); });
    QSignalSpy scaleItems(f.toolbar.get(), &CustomToolbar::scaleItemRequested);

    TvTest::ScriptedDialogs dialogs;
    // The answer must be in place before the click, because the click runs the dialog.
    dialogs.answerDialogResult(result);
    f.firstButton(8)->click();
    TV_VERIFY_DIALOGS(dialogs);
    QCOMPARE(dialogs.shown().first().objectName, QString("ScaleDlg"));
    QCOMPARE(madeFor, &f.window);
    // Only an accepted dialog asks for a scale item; a rejected one must send nothing, whatever
    // value it holds.
    QCOMPARE(scaleItems.size(), items);
    if (items)
        QCOMPARE(scaleItems.first().at(0).toDouble(), 125.5);
    QVERIFY(!made); // the dialog goes after its run
}

void TestCustomToolbar::handlersRunOncePerClickAfterRebuilds()
{
    ToolbarFixture f;
    f.toolbar->LoadToolbar(false);
    f.toolbar->LoadToolbar(false);
    f.toolbar->addCommand(12, QString(), QString(), true);
    // Two loads, an add and this removal come before the click. A handler connected again at each
    // step would run the operation several times for one click, or hide and show Grid in turn from
    // the menu.
    f.toolbar->removeAction(f.toolbar->commands().last()->position());
    OperationRecorder grid(true);
    f.toolbar->setCommandAction(6, &grid.action);
    QSignalSpy rebuilt(f.toolbar.get(), &CustomToolbar::commandButtonsRebuilt);

    f.firstButton(6)->click();
    QCOMPARE(grid.triggered.size(), 1);
    // Index 6 holds id 6 in the default order.
    f.toolbar->commands().at(6)->trigger(); // hide Grid from the menu
    QCOMPARE(rebuilt.size(), 1);
    QVERIFY(!f.firstButton(6));
}

void TestCustomToolbar::duplicateButtonsFollowTheirId()
{
    ToolbarFixture f;
    f.toolbar->LoadToolbar(false);
    f.toolbar->addCommand(6, QString(), QString(), true);
    QList<ExToolButton *> grids;
    // Collected after the add, so the list holds both the default Grid and the new one. They share
    // an id but must differ in position, since removeAction() tells them apart by it.
    for (ExToolButton *button : f.toolbar->buttons()) {
        if (button->commandId() == 6)
            grids << button;
    }
    QCOMPARE(grids.size(), 2);
    QVERIFY(grids[0]->position() != grids[1]->position());

    f.toolbar->setChecked(6, true);
    f.toolbar->setEnabled(6, false);
    for (ExToolButton *button : grids) {
        QVERIFY(button->isChecked());
        QVERIFY(!button->isEnabled());
    }
    QVERIFY(f.firstButton(7)->isEnabled());
    f.toolbar->setActionState(6, true);
    // The state goes to both Grid commands and to no other, so the comparison runs over the whole
    // list.
    for (ExAction *command : f.toolbar->commands())
        QCOMPARE(command->state(), command->id() == 6);

    // Ids without buttons or commands change nothing.
    f.toolbar->setChecked(18, true);
    f.toolbar->setEnabled(18, false);
    f.toolbar->setActionState(18, true);
    QVERIFY(f.toolbar->isEnabled());
}

void TestCustomToolbar::addCommandTakesTheTableRow_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<bool>("added");

    // Ids 2 to 20 can be added, also when the bar already has them, as with Grid. The menu
    // commands 0 and 1 and ids outside the table are refused.
    QTest::newRow("Grid") << 6 << true;
    QTest::newRow("AntiShake") << 19 << true;
    QTest::newRow("menu command 0") << 0 << false;
    QTest::newRow("menu command 1") << 1 << false;
    QTest::newRow("Broadcast") << 20 << true;
    QTest::newRow("21") << 21 << false;
    QTest::newRow("-3") << -3 << false;
}

void TestCustomToolbar::addCommandTakesTheTableRow()
{
    QFETCH(int, id);
    QFETCH(bool, added);

    ToolbarFixture f;
    f.toolbar->LoadToolbar(false);
    const QList<int> before = f.commandIds();
    // The path and name contradict the table, and for Grid the last argument is false. The command
    // must still take its text and icon from the table and come out checkable.
    f.toolbar->addCommand(id, "/elsewhere/evil.png", "Not its name", id == 6 ? false : true);
    if (!added) {
        QCOMPARE(f.commandIds(), before);
        return;
    }
    ExAction *command = f.toolbar->commands().last();
    QCOMPARE(command->id(), id);
    QCOMPARE(command->commandText(), toolbarCommandText(id));
    QCOMPARE(command->icon(), toolbarIconPath(id));
    QCOMPARE(command->isCheckableButton(), 1);
    // The newest command holds the highest position given out so far, which is the current value
    // of the counter.
    QCOMPARE(command->position(), f.toolbar->positionCounter());
    QCOMPARE(f.tips().last(), toolbarCommandText(id));
}

void TestCustomToolbar::removeActionByPosition()
{
    ToolbarFixture f;
    f.toolbar->LoadToolbar(false);
    f.toolbar->addCommand(6, QString(), QString(), true); // a second Grid
    // The position is read from the command and not assumed, as it depends on how many were handed
    // out before.
    const int secondGrid = f.toolbar->commands().last()->position();
    f.toolbar->removeAction(secondGrid);
    QCOMPARE(f.tips(), kDefaultTips); // the first Grid stays
    // A position that no command has is ignored, and the bar stays as it is.
    f.toolbar->removeAction(9999);
    QCOMPARE(f.tips(), kDefaultTips);
    f.toolbar->removeAction(f.toolbar->commands().at(2)->position()); // Camera
    QCOMPARE(f.tips().first(), QString("Record"));
    // Removal takes the entry out of the stored order altogether, whereas hiding would leave it
    // there with 0 in its third field.
    QCOMPARE(storedFieldsOf(3, 0), QStringList{});
}

void TestCustomToolbar::styleSheets_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("style");
    QTest::addColumn<QString>("sheet");

    const QString day = ":/new/icon_files/resource/hi_dpi/day_a_toolbar_icon/";
    const QString night = ":/new/icon_files/resource/hi_dpi/night_a_toolbar_icon/";
    // Builds the expected sheet piece by piece. The normal, hover and disabled images share the
    // folder d, while the checked image has its own folder cd, because id 19 takes that one from
    // the day folder even at night.
    auto sheet = [](const QString &d, const QString &n, const QString &h, const QString &s,
                    const QString &cd, const QString &c, const QString &x) {
        return "QToolBar QToolButton{width:32px;height:32px;border-image: url(" + d + n
               + ");}QToolBar QToolButton:hover{border-image: url(" + d + h
               + ");}QToolBar QToolButton:" + s + "{border-image: url(" + cd + c
               + ");}QToolBar QToolButton:disabled{border-image: url(" + d + x + ");}";
    };
    QTest::newRow("2 day") << 2 << 0
                           << sheet(day, "record_normal_toolbar.png", "record_hover_toolbar.png",
                                    "checked", day, "record_checked_toolbar.png",
                                    "record_disabled_toolbar.png");
    QTest::newRow("3 night") << 3 << 1
                             << sheet(night, "camera_normal_toolbar.png",
                                      "camera_hover_toolbar.png", "press", night,
                                      "camera_checked_toolbar.png", "camera_disabled_toolbar.png");
    QTest::newRow("4 day") << 4 << 0
                           << sheet(day, "camera_delay_normal.png", "camera_delay_over.png",
                                    "checked", day, "camera_delay_press.png",
                                    "camera_delay_disabled.png");
    QTest::newRow("5 night") << 5 << 1
                             << sheet(night, "camera_zstack_normal.png", "camera_zstack_over.png",
                                      "checked", night, "camera_zstack_press.png",
                                      "camera_zstack_disabled.png");
    QTest::newRow("8 day") << 8 << 0
                           << sheet(day, "scale_normal.png", "scale_over.png", "press", day,
                                    "scale_checked.png", "scale_disabled.png");
    QTest::newRow("19 day") << 19 << 0
                            << sheet(day, "icon_anti-shake_default.png",
                                     "icon_anti-shake_hover.png", "checked", day,
                                     "icon_anti-shake_click.png", "icon_anti-shake_Disabled.png");
    QTest::newRow("19 night: pressed image from day")
        << 19 << 1
        << sheet(night, "icon_anti-shake_default.png", "icon_anti-shake_hover.png", "checked", day,
                 "icon_anti-shake_click.png", "icon_anti-shake_Disabled.png");
    QTest::newRow("6 night") << 6 << 1
                             << sheet(night, "grid_normal.png", "grid_over.png", "checked", night,
                                      "grid_checked.png", "grid_disabled.png");
    QTest::newRow("10 day") << 10 << 0
                            << sheet(day, "fit2window_normal.png", "fit2window_over.png",
                                     "checked", day, "fit2window_checked.png",
                                     "fit2window_disabled.png");
    // Only style 1 selects the night images in these rows; the value 2 gives the day ones, like 0.
    QTest::newRow("18 style 2 is day") << 18 << 2
                                       << sheet(day, "roi_normal.png", "roi_over.png", "checked",
                                                day, "roi_checked.png", "roi_disabled.png");
    // Ids 0 and 20 have no tool bar images and give an empty sheet, whichever style is set.
    QTest::newRow("0 none") << 0 << 0 << QString();
    QTest::newRow("20 none") << 20 << 1 << QString();
}

void TestCustomToolbar::styleSheets()
{
    QFETCH(int, id);
    QFETCH(int, style);
    QFETCH(QString, sheet);

    QCOMPARE(ExToolButton::styleSheetFor(id, style), sheet);
    // Set before setCommandId(), because the button gets no style of its own here and has to take
    // it from the settings when it builds its sheet.
    SettingsManager::instance()->windows_style = style;
    ExToolButton button;
    button.setCommandId(id);
    QCOMPARE(button.styleSheet(), sheet);
}

void TestCustomToolbar::themeSwitchRestylesEveryButton()
{
    ToolbarFixture f;
    f.toolbar->LoadToolbar(false);
    f.toolbar->SetWindowsStyle(1);
    for (ExToolButton *button : f.toolbar->buttons())
        QCOMPARE(button->styleSheet(), ExToolButton::styleSheetFor(button->commandId(), 1));
    // Going back to day catches a button that was styled once and then kept its sheet. The
    // expected text comes from styleSheetFor(), whose content styleSheets() checks.
    f.toolbar->SetWindowsStyle(0);
    for (ExToolButton *button : f.toolbar->buttons())
        QCOMPARE(button->styleSheet(), ExToolButton::styleSheetFor(button->commandId(), 0));
}

void TestCustomToolbar::instanceIsOneObject()
{
    CustomToolbar *first = CustomToolbar::instance();
    QVERIFY(first);
    QCOMPARE(CustomToolbar::instance(), first);
    // Without a parent, no other QObject deletes the shared object as its child.
    QCOMPARE(first->parent(), nullptr);
}

TV_TEST_MAIN(TestCustomToolbar)
#include "tst_customtoolbar.moc"
