/*
 * Checks the annotation panel on its own, without a manager or shapes: its initial tree and
 * tables, the labels and visibility of each table mode, and the setters that write ready-made
 * texts. The tests go through public calls and read the table cells back. Most of them need no
 * settings; the circle centre is formatted by the panel itself and follows the shared
 * decimal_digits.
 */
#include "testkit.h"

#include "annotationwidget.h"
#include "settingsmanager.h"

#include <QLabel>
#include <QTableWidget>
#include <QTreeWidget>

using ORVIK::GLOBAL::SettingsManager;

namespace {

// Reading a missing item as empty lets the tests treat a cleared cell and a cell never filled
// alike.
QString cell(QTableWidget *table, int row, int column)
{
    const QTableWidgetItem *item = table->item(row, column);
    return item ? item->text() : QString();
}

} // namespace

class TestAnnotationWidget : public QObject
{
    Q_OBJECT

private slots:
    void form()
    {
        AnnotationWidget panel;
        QCOMPARE(panel.objectName(), QStringLiteral("AnnotationWidget"));
        QTreeWidget *tree = panel.treeWidget();
        QCOMPARE(tree->objectName(), QStringLiteral("AnnotationTreeWidget"));
        QCOMPARE(tree->headerItem()->text(0), QStringLiteral("Color"));
        QCOMPARE(tree->headerItem()->text(1), QStringLiteral("Name"));
        QCOMPARE(tree->headerItem()->text(2), QStringLiteral("Type"));
        QCOMPARE(tree->dragDropMode(), QAbstractItemView::InternalMove);
        QCOMPARE(tree->selectionMode(), QAbstractItemView::ExtendedSelection);
        QCOMPARE(panel.intensityTable()->rowCount(), 4);
        QCOMPARE(cell(panel.intensityTable(), 3, 0), QStringLiteral("Standard Deviation"));
        // Five rows fit the longest label sets, circle and ellipse; shorter modes leave rows empty
        // instead of shrinking the table.
        QCOMPARE(panel.geometryTable()->rowCount(), 5);
        QCOMPARE(panel.geometryTable()->columnCount(), 2);
    }

    // The mode numbers are just the case labels of the switch in modes(), not values the panel
    // knows. The rectangle is the one mode that shows the intensity table as well.
    void modes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("intensity");
        QTest::addColumn<bool>("geometry");
        QTest::addColumn<QString>("firstLabel");
        QTest::newRow("length") << 0 << false << true << "Length";
        QTest::newRow("polygon") << 1 << false << true << "Perimeter";
        QTest::newRow("circle") << 2 << false << true << "Circle Center";
        QTest::newRow("ellipse") << 3 << false << true << "Circle Center";
        QTest::newRow("rectangle") << 4 << true << true << "Width";
        QTest::newRow("angle") << 5 << false << true << "Angle";
        QTest::newRow("values") << 6 << false << true << "";
        QTest::newRow("hidden") << 7 << false << false << "";
    }

    void modes()
    {
        QFETCH(int, mode);
        QFETCH(bool, intensity);
        QFETCH(bool, geometry);
        QFETCH(QString, firstLabel);
        AnnotationWidget panel;
        // isVisible() stays false for child widgets of a window that was never shown, so the panel
        // must be shown before the modes are compared.
        panel.show();
        // Values are written first so that the last check can notice a mode that leaves old values
        // behind.
        panel.setRectangleValues("a", "b", "c", "d");
        switch (mode) {
        case 0: panel.showLengthTable(); break;
        case 1: panel.showPolygonTable(); break;
        case 2: panel.showCircleTable(); break;
        case 3: panel.showEllipseTable(); break;
        case 4: panel.showRectangleTable(); break;
        case 5: panel.showAngleTable(); break;
        case 6: panel.showValueTable(); break;
        case 7: panel.hideValueTable(); break;
        }
        QCOMPARE(panel.intensityTable()->isVisible(), intensity);
        QCOMPARE(panel.geometryTable()->isVisible(), geometry);
        QCOMPARE(cell(panel.geometryTable(), 0, 0), firstLabel);
        QCOMPARE(cell(panel.geometryTable(), 0, 1), QString()); // values emptied
    }

    void lengthValuesKeepAtLeastFiveRows_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("rows");
        QTest::newRow("three") << 3 << 5;
        QTest::newRow("eight") << 8 << 8;
    }

    // The row count is the larger of 5 and the number of values. Labels count from 1 and the test
    // values from 0, so with eight values row 7 reads "Length 8" and "7".
    void lengthValuesKeepAtLeastFiveRows()
    {
        QFETCH(int, count);
        QFETCH(int, rows);
        AnnotationWidget panel;
        QStringList values;
        for (int i = 0; i < count; ++i)
            values << QString::number(i);
        panel.setLengthValues(values);
        QCOMPARE(panel.geometryTable()->rowCount(), rows);
        QCOMPARE(cell(panel.geometryTable(), count - 1, 0), QStringLiteral("Length %1").arg(count));
        QCOMPARE(cell(panel.geometryTable(), count - 1, 1), QString::number(count - 1));
        // The row count stays for the next mode.
        panel.showCircleTable();
        // Going back to a mode with five labels does not shrink the table: after eight lengths it
        // still has eight rows.
        QCOMPARE(panel.geometryTable()->rowCount(), rows);
    }

    void circleCentreUsesTheGeneralDecimals()
    {
        SettingsManager::instance()->decimal_digits = 0;
        AnnotationWidget panel;
        panel.setCircleValues(QPointF(12.3, 34.4), "r", "d", "p", "a");
        // The panel rounds the centre itself, here to no decimals, and joins it without a space.
        // The other four arguments are finished texts and are passed through.
        QCOMPARE(cell(panel.geometryTable(), 0, 1), QStringLiteral("(12,34)"));
        QCOMPARE(cell(panel.geometryTable(), 4, 1), QStringLiteral("a"));
        // The settings object outlives the test and this class has no init(), so the value is put
        // back by hand.
        SettingsManager::instance()->decimal_digits = 2;
    }

    void resetEmptiesTheValues()
    {
        AnnotationWidget panel;
        panel.setRegionValues("1", "2", "3", "4");
        panel.setAngleValue("x");
        panel.resetValueTable();
        QCOMPARE(cell(panel.intensityTable(), 0, 1), QString());
        // A reset clears the value column and keeps the labels.
        QCOMPARE(cell(panel.intensityTable(), 0, 0), QStringLiteral("Average"));
        QCOMPARE(cell(panel.geometryTable(), 0, 1), QString());
    }
};

TV_TEST_MAIN(TestAnnotationWidget)
#include "tst_annotationwidget.moc"
