/*
 * Sends three synthetic mouse events straight to a CWidget and checks that the title bar double
 * click alone raises sig_doubleClickedTitleBar; each data row pairs an event type with the
 * expected outcome.
 */
#include "testkit.h"

#include "cwidget.h"

#include <QMouseEvent>

class TestCWidget : public QObject
{
    Q_OBJECT

private slots:
    void titleBarDoubleClickIsReported_data();
    void titleBarDoubleClickIsReported();
};

void TestCWidget::titleBarDoubleClickIsReported_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("reported");

    QTest::newRow("title bar double click") << int(QEvent::NonClientAreaMouseButtonDblClick)
                                            << true;
    QTest::newRow("client double click") << int(QEvent::MouseButtonDblClick) << false;
    QTest::newRow("title bar press") << int(QEvent::NonClientAreaMouseButtonPress) << false;
}

void TestCWidget::titleBarDoubleClickIsReported()
{
    QFETCH(int, type);
    QFETCH(bool, reported);

    CWidget window;
    QSignalSpy clicks(&window, &CWidget::sig_doubleClickedTitleBar);
    QMouseEvent event(QEvent::Type(type), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    const bool handled = QCoreApplication::sendEvent(&window, &event);
    QCOMPARE(clicks.size(), reported ? 1 : 0);
    // The return value of sendEvent matters just for the reported row; for the other two the test
    // accepts either result.
    if (reported)
        QVERIFY(handled);
}

TV_TEST_MAIN(TestCWidget)
#include "tst_cwidget.moc"
