/*
 * Checks when CTabBar reports a tab as dragged out and at which position. For each test init
 * builds a fresh bar with three tabs; the test then sends a press through pressOn and a release of
 * its own, and counts sig_tabDrag with a QSignalSpy. Tab 0 plays the camera tab, whose drags must
 * not be reported. The release point is chosen beside the tabs, which works because init leaves
 * free space to their right.
 */
#include "testkit.h"

#include "component/ctabbar.h"

#include <QStyle>

namespace {

// Local x right of every tab: a release there is outside any tab, whatever
// the global y.
constexpr int kBarWidth = 600;
constexpr int kBesideTabsX = 590;

} // namespace

class TestCTabBar : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void releaseReportsDrag_data();
    void releaseReportsDrag();
    void dragIsDisarmedByRelease();
    void removedTabIsNotReported();

private:
    void pressOn(int tab, Qt::MouseButton button = Qt::LeftButton);
    QPoint localFor(const QPoint &global) const { return m_bar->mapFromGlobal(global); }

    CTabBar *m_bar = nullptr;
};

void TestCTabBar::init()
{
    m_bar = new CTabBar;
    m_bar->addTab("Camera");
    m_bar->addTab("one.png");
    m_bar->addTab("two.png");
    // Keeps the tabs at their natural width. Expanded tabs could fill the bar and cover the point
    // at x = 590, which the last check in init guards.
    m_bar->setExpanding(false);
    m_bar->move(0, 0);
    m_bar->resize(kBarWidth, m_bar->sizeHint().height());
    m_bar->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_bar));
    QVERIFY(m_bar->tabRect(2).right() < kBesideTabsX);
}

void TestCTabBar::cleanup()
{
    delete m_bar;
    m_bar = nullptr;
}

// A negative tab presses at (590, 5), on the bar but on none of its tabs.
void TestCTabBar::pressOn(int tab, Qt::MouseButton button)
{
    const QPoint at = tab >= 0 ? m_bar->tabRect(tab).center() : QPoint(kBesideTabsX, 5);
    QTest::mousePress(m_bar, button, Qt::NoModifier, at);
}

// The rows expect the reported y to be raised to the title-bar height when the release lies above
// it: -40 and 0 become that height, while 500 stays 500. That height is unknown here, so -2 in
// globalY stands for one pixel less and -1 in reportedY for the height itself.
void TestCTabBar::releaseReportsDrag_data()
{
    QTest::addColumn<int>("tab");      // -1: beside the tabs
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("inside");  // released inside the pressed tab
    QTest::addColumn<int>("globalY");  // of an outside release
    QTest::addColumn<bool>("reported");
    QTest::addColumn<int>("reportedY"); // -1: the title-bar height

    QTest::newRow("above the screen") << 1 << int(Qt::LeftButton) << false << -40 << true << -1;
    QTest::newRow("at the top") << 2 << int(Qt::LeftButton) << false << 0 << true << -1;
    QTest::newRow("one under title-bar height")
        << 1 << int(Qt::LeftButton) << false << -2 << true << -1;
    QTest::newRow("far below") << 1 << int(Qt::LeftButton) << false << 500 << true << 500;
    QTest::newRow("inside the pressed tab")
        << 1 << int(Qt::LeftButton) << true << 0 << false << 0;
    QTest::newRow("camera tab") << 0 << int(Qt::LeftButton) << false << 500 << false << 0;
    QTest::newRow("beside the tabs") << -1 << int(Qt::LeftButton) << false << 500 << false << 0;
    QTest::newRow("right button") << 1 << int(Qt::RightButton) << false << 500 << false << 0;
}

void TestCTabBar::releaseReportsDrag()
{
    QFETCH(int, tab);
    QFETCH(int, button);
    QFETCH(bool, inside);
    QFETCH(int, globalY);
    QFETCH(bool, reported);
    QFETCH(int, reportedY);

    // Depends on the style in use, so it is read at run time and the placeholders of the row are
    // replaced with it.
    const int titleBar = m_bar->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, m_bar);
    QVERIFY(titleBar > 0);
    if (globalY == -2)
        globalY = titleBar - 1;
    if (reportedY == -1)
        reportedY = titleBar;

    QSignalSpy drags(m_bar, &CTabBar::sig_tabDrag);
    pressOn(tab, Qt::MouseButton(button));
    // An outside release takes its x from the spot beside the tabs and its y straight from the row
    // as a screen coordinate. The result is mapped back because mouseRelease expects a point local
    // to the bar.
    const QPoint local = inside ? m_bar->tabRect(tab).center()
                                : localFor(QPoint(m_bar->mapToGlobal(QPoint(kBesideTabsX, 0)).x(),
                                                  globalY));
    QTest::mouseRelease(m_bar, Qt::MouseButton(button), Qt::NoModifier, local);

    // A failed QCOMPARE leaves the function, so first() below is not reached with an empty spy.
    QCOMPARE(drags.size(), reported ? 1 : 0);
    if (reported) {
        QCOMPARE(drags.first().at(0).toInt(), tab);
        const QPoint position = drags.first().at(1).toPoint();
        QCOMPARE(position.x(), m_bar->mapToGlobal(local).x());
        QCOMPARE(position.y(), reportedY);
    }
}

// The spy keeps counting over both rounds, so a total still at 1 after the second release shows
// that the first one cleared the remembered tab.
void TestCTabBar::dragIsDisarmedByRelease()
{
    QSignalSpy drags(m_bar, &CTabBar::sig_tabDrag);
    pressOn(1);
    QTest::mouseRelease(m_bar, Qt::LeftButton, Qt::NoModifier, QPoint(kBesideTabsX, 300));
    QCOMPARE(drags.size(), 1);
    // A later press on the camera tab does not re-arm the old drag.
    pressOn(0);
    QTest::mouseRelease(m_bar, Qt::LeftButton, Qt::NoModifier, QPoint(kBesideTabsX, 300));
    QCOMPARE(drags.size(), 1);
}

void TestCTabBar::removedTabIsNotReported()
{
    QSignalSpy drags(m_bar, &CTabBar::sig_tabDrag);
    pressOn(2);
    // After the removal just the indices 0 and 1 are left, so the index remembered at the press no
    // longer names a tab and the release must stay silent.
    m_bar->removeTab(2);
    QTest::mouseRelease(m_bar, Qt::LeftButton, Qt::NoModifier, QPoint(kBesideTabsX, 300));
    QCOMPARE(drags.size(), 0);
}

TV_TEST_MAIN(TestCTabBar)
#include "tst_ctabbar.moc"
