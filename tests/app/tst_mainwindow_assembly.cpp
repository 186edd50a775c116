/*
 * Assembles the main window from different sets of stage panels, plug-in UIs and back ends, then
 * checks the tabs, menus, docks and status labels that result. Fakes are registered with the
 * UIManager in a callback passed to MainWindowFixture, and they are declared before the fixture so
 * that they outlive the window. The last test needs no window: it points the UIManager at
 * different algorithm libraries and recreates it for each one.
 */
#include "stubbackend.h"
#include "testkit.h"

#include "fixtures.h"
#include "ibackend.h"
#include "iui.h"
#include "mainwindow.h"
#include "mainwindowfixture.h"
#include "scripteddialogs.h"
#include "ui_mainwindow.h"
#include "uimanager.h"

#include <QAction>
#include <QDockWidget>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>

using ORVIK::GLOBAL::UIManager;

namespace {

// A plug-in UI with a chosen number of actions, titled after the plug-in with an index: First with
// two actions has First0 and First1. A count of zero gives an empty list, the case of a plug-in
// with no menu.
class FakeUI : public ORVIK::INTERFACES::IUI
{
public:
    FakeUI(const QString &title, int actions)
        : m_title(title)
    {
        for (int i = 0; i < actions; ++i)
            m_actions.append(new QAction(title + QString::number(i), &m_owner));
    }
    void SetWindowStyle(int style) override { m_style = style; }
    QVector<QAction *> GetActions() override { return m_actions; }
    QString GetTitle() override { return m_title; }

private:
    // Parent of the actions, so they are freed together with the fake. It must therefore outlive
    // any menu that still shows them.
    QObject m_owner;
    QString m_title;
    QVector<QAction *> m_actions;
    // Stays at -1 until SetWindowStyle is called.
    int m_style = -1;
};

// A back end that reports a fixed map of panels. QMap iterates in key order, which fixes the order
// expected of the menu entries. The class frees no panel itself.
class FakeBackEnd : public StubBackEnd
{
public:
    FakeBackEnd(const QString &name, QMap<QString, QWidget *> panels)
        : StubBackEnd(name)
        , m_panels(panels)
    {
    }
    // The map is returned by value, but the copy holds the same widget pointers.
    QMap<QString, QWidget *> GetParameters() override { return m_panels; }

private:
    QMap<QString, QWidget *> m_panels;
};

QStringList tabTexts(QTabWidget *tabs)
{
    QStringList texts;
    for (int i = 0; i < tabs->count(); ++i)
        texts << tabs->tabText(i);
    return texts;
}

// Hidden actions are skipped, so positions in this list can be lower than positions in the bar's
// own action list.
QStringList visibleMenus(QMenuBar *bar)
{
    QStringList titles;
    for (QAction *action : bar->actions()) {
        if (action->isVisible())
            titles << action->text();
    }
    return titles;
}

// The widget starts without a parent. Its object name matters: the dock made for it is looked up
// as that name plus _core, for example counter_core.
QWidget *panel(const QString &objectName, const QString &title)
{
    auto *widget = new QWidget;
    widget->setObjectName(objectName);
    widget->setWindowTitle(title);
    return widget;
}

} // namespace

class TestMainWindowAssembly : public QObject
{
    Q_OBJECT

private slots:
    void panelsAndLabels()
    {
        MainWindowFixture fixture;
        Ui_MainWindow *form = fixture.form();
        QCOMPARE(fixture.window()->windowTitle(),
                 QStringLiteral("Microscope Image Analysis Software"));
        QCOMPARE(tabTexts(form->left_tab),
                 QStringList({"Basic", "Measure", "Advanced"}));
        QCOMPARE(form->left_tab->currentIndex(), 0);
        QCOMPARE(tabTexts(form->central_tab), QStringList({"No Camera Opened"}));
        // QCOMPARE compares C strings by their text, not by address.
        QCOMPARE(form->central_tab->widget(0)->metaObject()->className(),
                 "ORVIK::UI::CameraViewer");
        QVERIFY(fixture.manager()->CheckCameraViewer(nullptr));
        const QList<QLabel *> labels = fixture.manager()->statusLabels();
        QCOMPARE(labels.size(), 6);
        QVERIFY(labels.first()->text().isEmpty());
        // The labels must share one parent widget, and that row must sit somewhere inside the
        // status bar.
        QWidget *row = labels.first()->parentWidget();
        for (QLabel *label : labels)
            QCOMPARE(label->parentWidget(), row);
        QVERIFY(form->statusBar->isAncestorOf(row));
    }

    void viewMenuAndDocks_data()
    {
        QTest::addColumn<bool>("zStage");
        QTest::addColumn<bool>("xyStage");
        QTest::addColumn<QStringList>("added");
        // These three entries are expected with or without a stage. Stage entries follow them,
        // ZControl ahead of XYStage Control.
        const QStringList base{"Layer Manager", "Histogram", "Line Profile"};
        QTest::newRow("no stage") << false << false << base;
        QTest::newRow("z stage") << true << false << (base + QStringList{"ZControl"});
        QTest::newRow("xy stage") << false << true << (base + QStringList{"XYStage Control"});
        QTest::newRow("both stages")
            << true << true << (base + QStringList{"ZControl", "XYStage Control"});
    }

    void viewMenuAndDocks()
    {
        QFETCH(bool, zStage);
        QFETCH(bool, xyStage);
        QFETCH(QStringList, added);
        MainWindowFixture fixture([&](UIManager &manager) {
            UIManager::StageDocks docks;
            // The two panels cover two ways a stage can be absent: zPanel is set in each row and
            // returns null, while xyPanel is left unset. Neither may leave a dock or a menu entry
            // behind.
            docks.zPanel = [zStage]() -> QWidget * { return zStage ? new QWidget : nullptr; };
            if (xyStage)
                docks.xyPanel = [] { return new QWidget; };
            manager.setStageDocks(docks);
        });
        QStringList texts;
        for (QAction *action : fixture.form()->view_menu->actions())
            texts << action->text();
        QCOMPARE(texts, QStringList({"Toolbar", "Image Control", "Gallery", "StausBar"}) + added);

        QStringList docks;
        for (QDockWidget *dock : fixture.manager()->dockList())
            docks << dock->objectName();
        // The toolbar and the status bar have menu entries but are not docks, so they are missing
        // from this list.
        QCOMPARE(docks, QStringList({"Image Control", "Gallery"}) + added);
        for (QDockWidget *dock : fixture.manager()->dockList())
            QCOMPARE(fixture.window()->findChild<QDockWidget *>(dock->objectName()), dock);
    }

    void menuBarShowsFourMenus()
    {
        MainWindowFixture fixture;
        QCOMPARE(visibleMenus(fixture.form()->menuBar),
                 QStringList({"File", "View", "Tools", "Help"}));
        // The language menu exists in the form but must stay hidden.
        QVERIFY(!fixture.form()->menuLanguage->menuAction()->isVisible());
    }

    void ctrlOOpensSettings()
    {
        MainWindowFixture fixture;
        TvTest::ScriptedDialogs dialogs;
        dialogs.answerDialogResult(QDialog::Rejected);
        fixture.window()->activateWindow();
        // A window shortcut fires only in the active window, so the key press has to wait for
        // activation.
        QVERIFY(QTest::qWaitForWindowActive(fixture.window()));
        QTest::keyClick(fixture.window(), Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(dialogs.shown().size(), 1);
        QCOMPARE(dialogs.shown().first().className, QStringLiteral("ORVIK::UI::SystemsettingsDlg"));
        TV_VERIFY_DIALOGS(dialogs);
    }

    void pluginMenusAtIndexThree()
    {
        FakeUI first(QStringLiteral("First"), 2);
        FakeUI second(QStringLiteral("Second"), 1);
        FakeUI silent(QStringLiteral("Silent"), 0);
        MainWindowFixture fixture([&](UIManager &manager) {
            manager.AddUI(&first);
            manager.AddUI(&second);
            manager.AddUI(&silent);
        });
        const QList<QAction *> actions = fixture.form()->menuBar->actions();
        // Each new plug-in menu goes in at index 3 and pushes the earlier ones right, so Second,
        // added later, stands before First. Silent has no actions and gets no visible menu.
        QCOMPARE(actions.at(3)->text(), QStringLiteral("Second"));
        QCOMPARE(actions.at(4)->text(), QStringLiteral("First"));
        // Second is third here but at index 3 in the bar, because one hidden action comes before
        // it.
        QCOMPARE(visibleMenus(fixture.form()->menuBar),
                 QStringList({"File", "View", "Second", "First", "Tools", "Help"}));
        QCOMPARE(actions.at(4)->menu()->actions().size(), 2);
    }

    void fluoBackEndEntries()
    {
        QWidget *preview = panel(QStringLiteral("preview"), QStringLiteral("Preview"));
        QWidget *page = panel(QStringLiteral("page"), QStringLiteral("fluo_page"));
        // The null panel must be passed over: its key does not appear among the entries expected
        // below.
        FakeBackEnd fluo(QStringLiteral("Fluo"),
                         {{QStringLiteral("Image Preview"), preview},
                          {QStringLiteral("Image Processing"), page},
                          {QStringLiteral("unused key"), nullptr}});
        QWidget *counter = panel(QStringLiteral("counter"), QStringLiteral("Counter"));
        FakeBackEnd other(QStringLiteral("Other"), {{QStringLiteral("Counting"), counter}});
        FakeBackEnd empty(QStringLiteral("Empty"), {});
        MainWindowFixture fixture([&](UIManager &manager) {
            manager.AddBackEnd(&fluo);
            manager.AddBackEnd(&other);
            manager.AddBackEnd(&empty);
        });
        QMenu *menu = nullptr;
        for (QAction *action : fixture.form()->menuBar->actions()) {
            if (action->text() == QLatin1String("Fluo"))
                menu = action->menu();
            QVERIFY(action->text() != QLatin1String("Empty"));
        }
        // The pointer stays null if the loop finds no Fluo menu, so this check guards the access
        // below.
        QVERIFY(menu);
        QStringList entries;
        for (QAction *action : menu->actions())
            entries << action->text();
        // The laboratory entry comes first, then the keys of the non-null panels in map order.
        QCOMPARE(entries, QStringList({"Fluo Laboratory", "Image Preview", "Image Processing"}));
        QVERIFY(fixture.manager()->fluoLabAction());
        QVERIFY(!fixture.manager()->fluoLabAction()->isChecked());

        QStringList docks;
        for (QDockWidget *dock : fixture.manager()->dockList())
            docks << dock->objectName();
        QVERIFY(docks.contains(QStringLiteral("preview_core")));
        QVERIFY(docks.contains(QStringLiteral("counter_core")));
        // The page is kept out of the dock list, unlike the preview and the counter.
        QVERIFY(!docks.contains(QStringLiteral("page_core")));
        // The page may or may not have been given a dock. In both cases nothing of it may be
        // visible while the laboratory action is unchecked.
        auto *pageDock = qobject_cast<QDockWidget *>(page->parentWidget());
        QVERIFY(!pageDock || !pageDock->isVisible());
        QVERIFY(!page->isVisible());
        // A deleted widget removes itself from its parent, so this works whether or not a dock
        // held the page.
        delete page;
    }

    void algorithmLibrary_data()
    {
        QTest::addColumn<QString>("library");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("loaded");
        // An absent library is expected to pass silently, while one that lacks the entry point
        // must log a message. Both leave the algorithm object null.
        QTest::newRow("missing") << QString() << QString() << false;
        QTest::newRow("without entry") << QStringLiteral("libfakecam.so")
                                       << QStringLiteral("UIManager load address fail") << false;
        QTest::newRow("real") << QStringLiteral("real") << QString() << true;
    }

    void algorithmLibrary()
    {
        QFETCH(QString, library);
        QFETCH(QString, message);
        QFETCH(bool, loaded);
        const QString folder = QDir::current().filePath(QStringLiteral("alg_") + QTest::currentDataTag());
        // QFile::copy refuses to overwrite, so a library left by an earlier run would break the
        // copy below. It would also spoil the row that needs an empty folder.
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        const QString target = folder + QStringLiteral("/libOrvikAlgorithmDllLite.so");
        if (library == QLatin1String("real"))
            QVERIFY(QFile::copy(TvTest::binDir() + QStringLiteral("/libOrvikAlgorithmDllLite.so"),
                                target));
        else if (!library.isEmpty())
            QVERIFY(!TvTest::copyTestPlugin(library, folder,
                                            QStringLiteral("libOrvikAlgorithmDllLite.so"))
                         .isEmpty());
        UIManager::setAlgorithmFolder(folder);
        // The folder is set first and the old manager released next, so that instance() makes a
        // new one that looks in this folder.
        UIManager::release();
        // The log has to exist before the manager does, or messages from loading would be missed.
        MessageLog log;
        {
            // The pointer lives in its own block because a copy still held here would keep the
            // manager alive past the release() below.
            std::shared_ptr<UIManager> manager = UIManager::instance();
            QCOMPARE(manager->algorithmObject() != nullptr, loaded);
        }
        UIManager::release();
        // The folder is shared by the whole process, so it is reset once the row is done.
        UIManager::setAlgorithmFolder(QString());
        QStringList aboutLibrary = log.withPrefix(QStringLiteral("UIManager"));
        // An empty message means that no line with this prefix may appear; otherwise exactly one
        // is expected.
        QCOMPARE(aboutLibrary, message.isEmpty() ? QStringList() : QStringList{message});
    }
};

TV_TEST_MAIN(TestMainWindowAssembly)
#include "tst_mainwindow_assembly.moc"
