/*
 * Checks who owns the contents of a QIPDockWidget when they are replaced or the dock is destroyed.
 * Contents set through the static setLayerWidget outlive a dock whose object name is exactly
 * "Layer Manager": they are hidden and left without a parent, so the caller must delete them.
 * Under other names they go with the dock, as in a plain QDockWidget. QPointer, which turns null
 * when its object is deleted, tells the two cases apart.
 */
#include "testkit.h"

#include "component/qipdockwidget.h"

#include <QMainWindow>
#include <QPointer>

class TestQIPDockWidget : public QObject
{
    Q_OBJECT

private slots:
    void destroyingDockKeepsOnlyLayerWidget_data();
    void destroyingDockKeepsOnlyLayerWidget();
    void replacingContents_data();
    void replacingContents();
    void settingSameLayerWidgetKeepsIt();
    void nullDockIsIgnored();
};

void TestQIPDockWidget::destroyingDockKeepsOnlyLayerWidget_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("survives");

    QTest::newRow("Layer Manager") << "Layer Manager" << true;
    QTest::newRow("Histogram") << "Histogram" << false;
    QTest::newRow("unnamed") << "" << false;
    // The name is matched with case, so this dock is treated as a plain one.
    QTest::newRow("layer manager (case differs)") << "layer manager" << false;
}

void TestQIPDockWidget::destroyingDockKeepsOnlyLayerWidget()
{
    QFETCH(QString, name);
    QFETCH(bool, survives);

    QMainWindow window;
    auto *dock = new QIPDockWidget(&window);
    dock->setObjectName(name);
    window.addDockWidget(Qt::LeftDockWidgetArea, dock);
    QPointer<QWidget> contents = new QWidget;
    QIPDockWidget::setLayerWidget(dock, contents);
    QCOMPARE(dock->widget(), contents.data());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Proves the contents were on screen, so that finding them hidden later is an effect of
    // destroying the dock.
    QVERIFY(contents->isVisible());

    delete dock;
    QCOMPARE(!contents.isNull(), survives);
    if (survives) {
        QCOMPARE(contents->parent(), nullptr);
        QVERIFY(contents->isHidden());
        // The survivor has no parent left to delete it.
        delete contents.data();
    }
}

void TestQIPDockWidget::replacingContents_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("previousSurvives");

    QTest::newRow("Layer Manager") << "Layer Manager" << true;
    QTest::newRow("Gallery") << "Gallery" << false;
}

void TestQIPDockWidget::replacingContents()
{
    QFETCH(QString, name);
    QFETCH(bool, previousSurvives);

    auto *dock = new QIPDockWidget;
    dock->setObjectName(name);
    QPointer<QWidget> first = new QWidget;
    QIPDockWidget::setLayerWidget(dock, first);
    dock->show();
    QVERIFY(QTest::qWaitForWindowExposed(dock));

    QPointer<QWidget> second = new QWidget;
    QIPDockWidget::setLayerWidget(dock, second);
    QCOMPARE(dock->widget(), second.data());
    QCOMPARE(second->parentWidget(), dock);
    if (previousSurvives) {
        QVERIFY(first);
        QCOMPARE(first->parent(), nullptr);
        QVERIFY(first->isHidden());
    } else if (first) {
        // A plain dock leaves the previous contents to its parent, the dock.
        QCOMPARE(first->parentWidget(), dock);
    }

    delete dock;
    QCOMPARE(!second.isNull(), previousSurvives);
    // Deleting a null pointer does nothing, so these two lines serve both rows: with "Gallery"
    // both widgets are already gone, with "Layer Manager" both are still alive.
    delete first.data();
    delete second.data();
}

void TestQIPDockWidget::settingSameLayerWidgetKeepsIt()
{
    auto *dock = new QIPDockWidget;
    dock->setObjectName("Layer Manager");
    auto *layer = new QWidget;
    QIPDockWidget::setLayerWidget(dock, layer);
    dock->show();
    QVERIFY(QTest::qWaitForWindowExposed(dock));
    // Setting the current widget again must not run the release of the previous contents, which
    // would hide it and take it out of the dock.
    QIPDockWidget::setLayerWidget(dock, layer);
    QCOMPARE(dock->widget(), layer);
    QCOMPARE(layer->parentWidget(), dock);
    QVERIFY(layer->isVisible());
    delete dock;
    QCOMPARE(layer->parent(), nullptr);
    delete layer;
}

void TestQIPDockWidget::nullDockIsIgnored()
{
    QWidget widget;
    // With no dock to put it in, the widget keeps its state and stays with its caller.
    QIPDockWidget::setLayerWidget(nullptr, &widget);
    QCOMPARE(widget.parent(), nullptr);
}

TV_TEST_MAIN(TestQIPDockWidget)
#include "tst_qipdockwidget.moc"
