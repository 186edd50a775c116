/*
 * Checks ToolBox, a stack of foldable ToolPage panels, and how the pages keep their fold state in
 * customconfig.ini. Pages read their state when added and write it back in the background, so
 * ToolPage::waitForWrites() must run before the file is read or removed. The theme is kept
 * separately in QSettings. Tests fold pages through their button or through expandPage, then
 * compare the page with the file.
 */
#include "testkit.h"

#include "component/toolbox.h"
#include "component/toolpage.h"

#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSettings>

namespace {

// What the file holds, read by a store of its own (not Qt's cached one).
QVariant storedFold(const QString &key)
{
    ToolPage::waitForWrites();
    QFile file("customconfig.ini");
    if (!file.open(QIODevice::ReadOnly))
        return QVariant();
    const QList<QByteArray> lines = file.readAll().split('\n');
    bool inGroup = false;
    for (const QByteArray &line : lines) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.startsWith('['))
            inGroup = trimmed == "[camera_basic]";
        else if (inGroup && trimmed.startsWith(key.toUtf8() + '='))
            return QString::fromUtf8(trimmed.mid(key.size() + 1));
    }
    return QVariant();
}

void setStoredTheme(int style)
{
    QSettings().setValue("ganeral/windows_style", style);
}

QPushButton *foldButton(ToolPage *page)
{
    return page->findChild<QPushButton *>("pushButtonFold");
}

} // namespace

class TestToolBox : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void pageStartsAsStored_data();
    void pageStartsAsStored();
    void quickTogglesLeaveTheLastState_data();
    void quickTogglesLeaveTheLastState();
    void destroyingThePagesFlushesTheirWrites();
    void sameWidgetTwiceGivesOnePage();
    void removeWidgetHidesPageOnly();
    void expandPage_data();
    void expandPage();
    void themeRecoloursAllPagesArrowsFollowAtNextFold();
    void pagesInsertAtIndex();
};

void TestToolBox::init()
{
    // A write still under way could bring the file back after it is removed.
    ToolPage::waitForWrites();
    QFile::remove("customconfig.ini");
    // Pages pick their colours and arrows by theme, so each test starts from style 0.
    setStoredTheme(0);
}

void TestToolBox::cleanup()
{
    ToolPage::waitForWrites();
}

void TestToolBox::pageStartsAsStored_data()
{
    QTest::addColumn<QString>("file"); // customconfig.ini before, empty: none
    QTest::addColumn<bool>("unfolded");
    QTest::addColumn<QString>("written");

    QTest::newRow("no file") << "" << false << "false";
    QTest::newRow("key absent") << "[camera_basic]\nFlip=true\n" << false << "false";
    QTest::newRow("stored true") << "[camera_basic]\nExposure=true\n" << true << "true";
    QTest::newRow("stored false") << "[camera_basic]\nExposure=false\n" << false << "false";
    // Adding a page writes its state back in normal form: a stored 0 becomes "false", and a
    // missing key is filled in.
    QTest::newRow("stored 0") << "[camera_basic]\nExposure=0\n" << false << "false";
}

void TestToolBox::pageStartsAsStored()
{
    QFETCH(QString, file);
    QFETCH(bool, unfolded);
    QFETCH(QString, written);

    if (!file.isEmpty()) {
        // The block closes the file before the page is added, which is when the stored state is
        // read.
        QFile out("customconfig.ini");
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(file.toUtf8());
    }
    ToolBox box;
    auto *panel = new QWidget;
    box.addWidget(0, "Exposure", panel, "Exposure");
    box.show();
    // The panel can only report itself visible once its window is shown.
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    ToolPage *page = box.page("Exposure");
    QVERIFY(page);
    QCOMPARE(page->contentWidget(), panel);
    QCOMPARE(page->isExpanded(), unfolded);
    QCOMPARE(panel->isVisible(), unfolded);
    QCOMPARE(foldButton(page)->text(), QString("Exposure"));
    QCOMPARE(page->indicatorImage(), ToolPage::arrowImage(0, unfolded));
    QCOMPARE(storedFold("Exposure"), QVariant(written));
}

void TestToolBox::quickTogglesLeaveTheLastState_data()
{
    QTest::addColumn<int>("clicks");
    QTest::addColumn<QString>("last");

    // Without a file the page starts folded, so an even number of clicks ends folded and an odd
    // number ends unfolded.
    QTest::newRow("ten") << 10 << "false";
    QTest::newRow("nine") << 9 << "true";
}

void TestToolBox::quickTogglesLeaveTheLastState()
{
    QFETCH(int, clicks);
    QFETCH(QString, last);

    ToolBox box;
    box.addWidget(0, "Exposure", new QWidget, "Exposure");
    ToolPage *page = box.page("Exposure");
    for (int i = 0; i < clicks; ++i)
        foldButton(page)->click();
    QCOMPARE(page->isExpanded(), last == "true");
    QCOMPARE(storedFold("Exposure"), QVariant(last));
}

void TestToolBox::destroyingThePagesFlushesTheirWrites()
{
    {
        ToolBox box;
        box.addWidget(0, "Flip", new QWidget, "Flip");
        // The last step has i = 24, which is even, so the page ends unfolded.
        for (int i = 0; i < 25; ++i)
            box.expandPage("Flip", i % 2 == 0);
    }
    // No wait of our own: the file must already hold the last state.
    QFile file("customconfig.ini");
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY2(file.readAll().contains("Flip=true"), "last write missing after destruction");
}

void TestToolBox::sameWidgetTwiceGivesOnePage()
{
    ToolBox box;
    auto *panel = new QWidget;
    box.addWidget(0, "Exposure", panel, "Exposure");
    box.removeWidget(panel);
    QVERIFY(box.page("Exposure")->isHidden());
    // The widget already has a page, so that page is shown again with its old title and key; the
    // new ones are ignored.
    box.addWidget(1, "Exposure again", panel, "Other");
    QCOMPARE(box.pages().size(), 1);
    QCOMPARE(box.findChildren<ToolPage *>().size(), 1);
    QVERIFY(!box.page("Exposure")->isHidden());
    QCOMPARE(foldButton(box.page("Exposure"))->text(), QString("Exposure"));
}

void TestToolBox::removeWidgetHidesPageOnly()
{
    ToolBox box;
    auto *first = new QWidget;
    auto *second = new QWidget;
    box.addWidget(0, "A", first, "A");
    box.addWidget(1, "B", second, "B");
    box.removeWidget(second);
    QVERIFY(box.page("B")->isHidden());
    QVERIFY(!box.page("A")->isHidden());
    // Removing a widget hides its page but keeps it in the list, so it can be shown again later.
    QCOMPARE(box.pages().size(), 2);
    // Parented to the box, so it is deleted along with it.
    box.removeWidget(new QWidget(&box)); // no page holds it
    QVERIFY(!box.page("A")->isHidden());
}

void TestToolBox::expandPage_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("expand");
    QTest::addColumn<bool>("unfolded");
    QTest::addColumn<QString>("stored");

    QTest::newRow("unfold known") << "Exposure" << true << true << "true";
    QTest::newRow("fold known") << "Exposure" << false << false << "false";
    QTest::newRow("unknown key") << "Nothing" << true << false << "false";
}

void TestToolBox::expandPage()
{
    QFETCH(QString, key);
    QFETCH(bool, expand);
    QFETCH(bool, unfolded);
    QFETCH(QString, stored);

    ToolBox box;
    box.addWidget(0, "Exposure", new QWidget, "Exposure");
    box.expandPage(key, expand);
    QCOMPARE(box.page("Exposure")->isExpanded(), unfolded);
    QCOMPARE(storedFold("Exposure"), QVariant(stored));
    // An unknown key must not create an entry in the file.
    QCOMPARE(storedFold("Nothing"), QVariant());
}

void TestToolBox::themeRecoloursAllPagesArrowsFollowAtNextFold()
{
    ToolBox box;
    const QStringList keys{"CameraList", "Exposure", "Flip"};
    for (int i = 0; i < keys.size(); ++i)
        box.addWidget(i, keys[i], new QWidget, keys[i]);
    for (ToolPage *page : box.pages())
        QCOMPARE(page->findChild<QWidget *>("widgetContent")->styleSheet(),
                 ToolPage::contentStyleSheet(0));

    // The stored theme changes together with the live one, because SetWindowsStyle is given just
    // the style for the box.
    setStoredTheme(1);
    box.SetWindowsStyle(1);
    for (ToolPage *page : box.pages()) {
        QCOMPARE(page->findChild<QWidget *>("widgetContent")->styleSheet(),
                 QString("QWidget{background-color:rgb(68,68,68);}QPushButton:hover{"
                         "background-color:#385ED5;color:#FFFFFF;}"));
        // Arrow images stay with the old theme until the page is next folded or unfolded.
        QCOMPARE(page->indicatorImage(), ToolPage::arrowImage(0, false));
    }
    box.expandPage("Exposure", true);
    QCOMPARE(box.page("Exposure")->indicatorImage(),
             QString(":/new/icon_files/resource/hi_dpi/night_a_toolbar_icon/down-arrow.png"));
    QCOMPARE(box.page("Flip")->indicatorImage(),
             QString(":/new/icon_files/resource/hi_dpi/day_a_toolbar_icon/left-arrow.png"));

    // The stored theme is still 1 here, so the content colours follow the argument.
    box.SetWindowsStyle(0);
    QCOMPARE(box.page("Flip")->findChild<QWidget *>("widgetContent")->styleSheet(),
             QString("QWidget{background-color:#E6E6E6;}QPushButton:hover{"
                     "background-color:#385ED5;color:#FFFFFF;}"));
}

void TestToolBox::pagesInsertAtIndex()
{
    ToolBox box;
    box.addWidget(0, "B", new QWidget, "B");
    // Inserting at 0 pushes B down, and the index 99 is past the end, so the order becomes A, B,
    // C.
    box.addWidget(0, "A", new QWidget, "A");
    box.addWidget(99, "C", new QWidget, "C"); // past the end: appended
    box.show();
    // The y positions compared below are set by the layout, which needs the box to be shown.
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QVERIFY(box.page("A")->y() < box.page("B")->y());
    QVERIFY(box.page("B")->y() < box.page("C")->y());
}

TV_TEST_MAIN(TestToolBox)
#include "tst_toolbox.moc"
