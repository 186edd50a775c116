/*
 * Drives a shown PictureViewer with synthetic mouse events and checks what the program makes of
 * them. One test drags a ruler to a known length, opens the calibration dialog from it and follows
 * the resulting scale through the stored record and the settings to the label of a drawn
 * rectangle; the other drags the auto-exposure rectangle. Scene points are mapped to viewport
 * positions for the events, so the checks depend on the scene size and zoom set by showTab.
 * Settings, calibration and tool managers are shared instances, so the first test sets the values
 * it relies on.
 */
#include "testkit.h"

#include "annotationmanger.h"
#include "annotationtoolmanager.h"
#include "calibrationdialog.h"
#include "calibrationmanager.h"
#include "cgraphicsrectitem.h"
#include "cgraphicsruleritem.h"
#include "cgraphicstextitem.h"
#include "kxdata.h"
#include "kxdataviewer.h"
#include "pictureviewer.h"
#include "programdecorationfactory.h"
#include "qtannotation.h"
#include "rectangleannotation.h"
#include "recordinguimanager.h"
#include "settingsmanager.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>

#include <cstring>

using ORVIK::GENERAL::KxData;
using ORVIK::GLOBAL::CalibrationManager;
using ORVIK::GLOBAL::SettingsManager;
using ORVIK::MEASURE::CalibrationDialog;
using ORVIK::UI::CGraphicsRulerItem;
using ORVIK::UI::PictureViewer;

namespace {

// A pointer move over the widget with the given buttons held.
void moveTo(QWidget *widget, const QPoint &pos, Qt::MouseButtons buttons = Qt::NoButton)
{
    // A move changes no button, so the button argument is NoButton and a drag shows in the held
    // buttons alone. sendEvent delivers at once, which lets callers check the result on the next
    // line.
    QMouseEvent event(QEvent::MouseMove, pos, widget->mapToGlobal(pos), Qt::NoButton, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// A shown tab with a 1000 x 800 scene at 100 %, the frame grey when given.
void showTab(PictureViewer &tab, bool frame)
{
    tab.resize(1300, 1100);
    tab.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    tab.SetSceneRect(QRectF(0, 0, 1000, 800));
    tab.SetZoomMode(1);
    if (!frame)
        return;
    // The frame has the size of the scene rect, and one value in all its bytes gives equal red,
    // green and blue.
    auto *data = new KxData(1000, 800, ORVIK::GENERAL::IMAGE_RGB24);
    std::memset(data->GetData(), 90, size_t(data->m_len));
    tab.setData(data, true);
    QCoreApplication::processEvents();
}

} // namespace

class TestCalibrationEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        ORVIK::UI::ProgramDecorationFactory::install();
        UiManagerRecord::instance().reset();
    }

    // The ruler on a picture tab, the dialog it opens, the stored record, and
    // a rectangle measured with the new scale.
    void rulerDialogAndMeasurement()
    {
        const QString path = CalibrationManager::instance()->filePath();
        {
            // The inner scope closes the file, so its content is written out before the
            // calibration code needs it. Truncating drops older records, which the later check for
            // exactly one table entry relies on.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(R"({"Objective Info":{"10X":{"magnification":10,"holeindex":1}}})");
        }
        auto settings = SettingsManager::instance();
        settings->objective_name = QStringLiteral("10X");
        settings->objective = 10.0f;
        settings->length_unit = 3;
        // Starts away from the expected 0.5, so the later check proves that accepting the dialog
        // changed it.
        settings->scale = 1.0f;
        settings->enable_zoomLens = false;
        settings->keep_measure = true;

        PictureViewer tab;
        showTab(tab, true);

        tab.StartCalibration(true);
        auto *ruler = dynamic_cast<CGraphicsRulerItem *>(tab.view()->rulerItem());
        QVERIFY(ruler);
        QVERIFY(ruler->isVisible());
        QWidget *viewport = tab.view()->viewport();
        const auto at = [&](const QPointF &p) { return tab.view()->mapFromScene(p); };
        const QPointF start = ruler->end(1);
        // Measured from the end that stays put, so the final length is 200 x 0 wherever the ruler
        // first appears.
        const QPointF target = ruler->end(0) + QPointF(200, 0);
        // Hovering comes before the press: the ruler must already be active when the button goes
        // down. The first move, one pixel aside, makes the second a real change of position.
        moveTo(viewport, at(start) + QPoint(1, 0));
        moveTo(viewport, at(start));
        QVERIFY(ruler->isActive());
        QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, at(start));
        moveTo(viewport, at((start + target) / 2), Qt::LeftButton);
        moveTo(viewport, at(target), Qt::LeftButton);
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, at(target));
        QCOMPARE(ruler->lengthSize(), QSizeF(200, 0));

        const QPointF middle = (ruler->end(0) + ruler->end(1)) / 2;
        moveTo(viewport, at(middle));
        QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, at(middle));
        auto *dialog = qobject_cast<CalibrationDialog *>(tab.view()->calibrationDialog());
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QVERIFY(dialog->windowFlags() & Qt::WindowStaysOnTopHint);
        QCOMPARE(dialog->findChild<QDoubleSpinBox *>("pixel_size_value")->text(), QStringLiteral("200.00"));

        dialog->findChild<QLineEdit *>("name")->setText(QStringLiteral("c1"));
        // 100 physical units over the ruler's 200 pixels give the scale 100 / 200 = 0.5 expected
        // below.
        dialog->findChild<QDoubleSpinBox *>("physical_size_value")->setValue(100);
        dialog->findChild<QComboBox *>("physical_size_unit_combo")->setCurrentIndex(0);
        dialog->findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Ok)->click();
        QVERIFY(!dialog->isVisible());
        const QJsonArray table = CalibrationManager::instance()->GetCalibrationTable();
        QCOMPARE(table.size(), 1);
        QCOMPARE(table.at(0).toObject().value("scale_h").toDouble(), 0.5);
        QCOMPARE(settings->calibration_id, table.at(0).toObject().value("id").toString());
        QCOMPARE(settings->scale, 0.5f);

        // Calibration ends before drawing starts, and the shared tool manager gets this tab's
        // annotation manager before the tool is chosen.
        tab.StartCalibration(false);
        moveTo(viewport, at(QPointF(50, 50)));
        AnnotationManger *manager = tab.annotationManager();
        AnnotationToolManager::instance().setAnnotationManager(manager);
        tab.setAnnotationTool(ORVIK::MEASURE::SHAPE_RECTANGLE);
        // Two clicks set opposite corners: 200 x 100 pixels, which at 0.5 per pixel must read 100
        // x 50 µm.
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, at(QPointF(100, 100)));
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, at(QPointF(300, 200)));
        QCOMPARE(manager->getItems().size(), 1);
        auto *rectangle = qobject_cast<RectangleQtAnnotation *>(manager->getItems().first());
        QVERIFY(rectangle);
        const QString label = rectangle->composeLabel();
        QVERIFY2(label.contains(QString::fromUtf8("Width: 100.00  µm")), qPrintable(label));
        QVERIFY2(label.contains(QString::fromUtf8("Height: 50.00  µm")), qPrintable(label));
        // A failed check returns before this line; the truncating open above then clears the
        // leftover file on the next run.
        QFile::remove(path);
    }

    // The auto-exposure rectangle: the program's item, dragged by the mouse,
    // is what the viewer reports as its area.
    void aeRectangleFollowsADrag()
    {
        PictureViewer tab;
        showTab(tab, false);
        tab.view()->UpdateAERect(true);
        auto *region = dynamic_cast<ORVIK::UI::CGraphicsRectItem *>(tab.view()->aeItem());
        QVERIFY(region);
        QCOMPARE(region->caption(), QStringLiteral("Auto Expose Area"));
        const QRect before = tab.view()->aeRect();
        // A quarter of the scene in each direction, centred: 1000 / 4 = 250 wide from (1000 - 250)
        // / 2 = 375, and 800 / 4 = 200 high from 300.
        QCOMPARE(before, QRect(375, 300, 250, 200));
        QWidget *viewport = tab.view()->viewport();
        const auto at = [&](const QPointF &p) { return tab.view()->mapFromScene(p); };
        moveTo(viewport, at(QPointF(500, 420)));
        // The centre of the rectangle, away from its edges; the item must be in movable mode
        // before the press.
        moveTo(viewport, at(QPointF(500, 400)));
        QVERIFY(region->isMovableMode());
        QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, at(QPointF(500, 400)));
        moveTo(viewport, at(QPointF(550, 430)), Qt::LeftButton);
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, at(QPointF(550, 430)));
        QCOMPARE(tab.view()->aeRect(), before.translated(50, 30));
        // The drag changes the item's rectangle and not its position, so item and scene
        // coordinates stay the same.
        QCOMPARE(region->pos(), QPointF(0, 0));
    }
};

// The moc output is included below because the Q_OBJECT class is defined in this source file.
TV_TEST_MAIN(TestCalibrationEndToEnd)
#include "tst_calibrationendtoend.moc"
