/*
 * Checks the decorations around a KxDataViewer: the objective label with its menu and colour
 * dialog, the magnifier form and the edge rulers. A decoration factory is installed once before
 * the first test, and tests that need a whole viewer fetch the widgets through its accessors and
 * cast them to their concrete types. The label text depends on a shared settings object, which is
 * put back to a 10X objective with a neutral zoom lens before each test. The magnifier figures
 * assume a screen with a device pixel ratio of 2.
 */
#include "testkit.h"

#include "calibrationmanager.h"
#include "cmagnification.h"
#include "edgeruler.h"
#include "kxdataviewer.h"
#include "magnifierdialog.h"
#include "programdecorationfactory.h"
#include "recordinguimanager.h"
#include "scripteddialogs.h"
#include "settingsmanager.h"
#include "viewerruler.h"

#include <QColorDialog>
#include <QFile>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QSignalSpy>

#include <memory>

using ORVIK::GLOBAL::CalibrationManager;
using ORVIK::GLOBAL::SettingsManager;
using ORVIK::UI::CMagnification;
using ORVIK::UI::KxDataViewer;
using ORVIK::UI::MagnifierDialog;
using ORVIK::UI::ProgramDecorationFactory;
using ORVIK::UI::ViewerDecorationFactory;

class TestDecorations : public QObject
{
    Q_OBJECT

private slots:
    // Runs once, ahead of the first test, so the factory is in place before a KxDataViewer is
    // built.
    void initTestCase()
    {
        ProgramDecorationFactory::install();
    }

    void cleanupTestCase()
    {
        ViewerDecorationFactory::setInstance(nullptr);
    }

    // The settings object outlives each test and several tests change it, so the fields behind the
    // label text are set again here.
    void init()
    {
        UiManagerRecord::instance().reset();
        auto s = SettingsManager::instance();
        s->objective_name = QStringLiteral("10X");
        s->objective = 10.0f;
        s->zoomLens = 1.0f;
    }

    // The 0.5 row shows that the zoom lens multiplies the magnification, 10 * 0.5 = 5, though the
    // name stays 10X. An empty name gives an empty text even with the objective still at 10.
    void labelText_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<float>("zoomLens");
        QTest::addColumn<QString>("text");
        QTest::newRow("10X") << "10X" << 1.0f << "Objective:10 X";
        QTest::newRow("zoom lens 0.5") << "10X" << 0.5f << "Objective:5 X";
        QTest::newRow("no objective") << "" << 1.0f << "";
    }

    void labelText()
    {
        QFETCH(QString, name);
        QFETCH(float, zoomLens);
        QFETCH(QString, text);
        auto s = SettingsManager::instance();
        s->objective_name = name;
        s->zoomLens = zoomLens;
        QCOMPARE(CMagnification::labelText(), text);
    }

    // The width is the text's bounding width plus 40, while the height is used as it is. The
    // placeholder is measured the same way from a text with four characters where the number goes.
    void sizesFromTheFont()
    {
        CMagnification label;
        QFont font(QStringLiteral("Arial"));
        font.setPointSizeF(12);
        const QRect text = QFontMetrics(font).boundingRect(QStringLiteral("Objective:10 X"));
        QCOMPARE(label.sizeHint(), QSize(text.width() + 40, text.height()));
        const QRect placeholder = QFontMetrics(font).boundingRect(QStringLiteral("Objective:xxxx X"));
        QCOMPARE(label.placeholderSize(), QSize(placeholder.width() + 40, placeholder.height()));
        // The hint is asked for again after the change, so a size cached from 12 points would fail
        // here.
        label.setFontPointSize(24);
        QCOMPARE(label.pointSize(), 24.0);
        QVERIFY(label.sizeHint().width() > text.width() + 40);
    }

    void menuListsObjectivesByName()
    {
        // The menu entries come from this file, so it is written and closed before the menu is
        // built.
        QFile file(CalibrationManager::instance()->filePath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(QJsonObject{
                                     {"Objective Info",
                                      QJsonObject{{"4X", QJsonObject{{"magnification", 4}, {"holeindex", 1}}},
                                                  {"10X", QJsonObject{{"magnification", 10}, {"holeindex", 2}}},
                                                  {"40X", QJsonObject{{"magnification", 40}, {"holeindex", 3}}}}}})
                       .toJson());
        file.close();
        SettingsManager::instance()->objective_name.clear();
        KxDataViewer viewer;
        auto *label = qobject_cast<CMagnification *>(viewer.magnificationLabel());
        QVERIFY(label);
        QSignalSpy chosen(&viewer, &KxDataViewer::siganl_send_objchanged);
        std::unique_ptr<QMenu> menu(label->buildObjectiveMenu());
        QStringList texts;
        for (QAction *action : menu->actions())
            texts.append(action->text());
        // Entries follow text order, not magnification or hole order: '0' sorts before 'X', so 40X
        // comes ahead of 4X and index 1 is 40X.
        QCOMPARE(texts, (QStringList{"10X", "40X", "4X"}));
        menu->actions().at(1)->trigger();
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(chosen.first().first().toString(), QStringLiteral("40X"));
        // The measure panel's flag reaches the label through the viewer.
        QVERIFY(label->isMenuEnabled());
        viewer.on_Setobjenble(false);
        QVERIFY(!label->isMenuEnabled());
        // Takes the three objectives away again so that later tests don't find them.
        QFile::remove(CalibrationManager::instance()->filePath());
    }

    void colourDialog_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("cancel keeps red") << false << QColor(Qt::red);
        QTest::newRow("blue chosen") << true << QColor(Qt::blue);
    }

    void colourDialog()
    {
        QFETCH(bool, accept);
        QFETCH(QColor, colour);
        TvTest::ScriptedDialogs dialogs;
        // The callback picks blue in both rows, so the rejected row proves that the label takes
        // the dialog's colour just when it was accepted.
        dialogs.answerDialogResult(accept ? QDialog::Accepted : QDialog::Rejected, [](QDialog *d) {
            if (auto *c = qobject_cast<QColorDialog *>(d))
                c->setCurrentColor(Qt::blue);
        });
        CMagnification label;
        QTest::mouseDClick(&label, Qt::LeftButton);
        QCOMPARE(dialogs.shown().size(), 1);
        QCOMPARE(dialogs.shown().first().title, QStringLiteral("Select a color"));
        QCOMPARE(label.textColor(), colour);
    }

    void labelSitsInTheBottomRightCorner()
    {
        KxDataViewer viewer;
        viewer.resize(640, 480);
        viewer.show();
        // The position is compared after exposure, when the show and resize events have been
        // delivered.
        QVERIFY(QTest::qWaitForWindowExposed(&viewer));
        QWidget *label = viewer.magnificationLabel();
        const QSize hint = label->sizeHint();
        QCOMPARE(label->pos(), QPoint(640 - hint.width() - 40, 480 - hint.height() - 40));
        viewer.setMagnificationVisible(true);
        QVERIFY(label->isVisible());
    }

    void magnifierForm()
    {
        QWidget host;
        MagnifierDialog magnifier(&host);
        // With a parent the dialog is embedded as a plain child instead of being a window of its
        // own.
        QCOMPARE(magnifier.windowType(), Qt::Widget);
        QVERIFY(!(magnifier.windowFlags() & Qt::WindowContextHelpButtonHint));
        QCOMPARE(magnifier.windowTitle(), QStringLiteral("Magnifier"));
        QCOMPARE(magnifier.size(), QSize(200, 200));
        QCOMPARE(magnifier.label()->maximumSize(), QSize(200, 200));
        QCOMPARE(magnifier.label()->margin(), 3);
    }

    void magnifierScalesByPixelRatio()
    {
        // The 400 x 200 expected below holds for a ratio of 2, so a different screen setup fails
        // here first, with a clear cause.
        QCOMPARE(QGuiApplication::primaryScreen()->devicePixelRatio(), 2.0);
        MagnifierDialog magnifier;
        QPixmap pixmap(200, 100);
        pixmap.fill(Qt::green);
        magnifier.setPixmap(&pixmap);
        QCOMPARE(magnifier.label()->pixmap(Qt::ReturnByValue).size(), QSize(400, 200));
        // A null pixmap leaves the earlier picture in place instead of clearing it.
        magnifier.setPixmap(nullptr);
        QCOMPARE(magnifier.label()->pixmap(Qt::ReturnByValue).size(), QSize(400, 200));
    }

    // The press fixes the grab point inside the form. The pointer then travels by (20, 15), which
    // takes the form from (50, 60) to (70, 75).
    void dragKeepsTheOffset()
    {
        QWidget host;
        host.resize(600, 600);
        MagnifierDialog magnifier(&host);
        magnifier.move(50, 60);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        const QPoint start = magnifier.mapToGlobal(QPoint(10, 10));
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), start, Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&magnifier, &press);
        QMouseEvent move(QEvent::MouseMove, QPointF(30, 25), start + QPoint(20, 15), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&magnifier, &move);
        QCOMPARE(magnifier.pos(), QPoint(70, 75));
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(30, 25), start + QPoint(20, 15),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&magnifier, &release);
        // With the button up, a further pointer move must leave the form where it was dropped.
        QMouseEvent after(QEvent::MouseMove, QPointF(60, 60), start + QPoint(90, 90), Qt::NoButton,
                          Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&magnifier, &after);
        QCOMPARE(magnifier.pos(), QPoint(70, 75));
    }

    void viewerFeedsMagnifierAndRulers()
    {
        SettingsManager::instance()->show_ruler_bar = true;
        KxDataViewer viewer;
        viewer.resize(640, 480);
        viewer.scene()->setSceneRect(0, 0, 400, 300);
        // A plain blue background makes the magnified pixels predictable, and z -1 puts it behind
        // items at the default depth of 0.
        auto *box = viewer.scene()->addRect(QRectF(0, 0, 400, 300), QPen(Qt::NoPen), QBrush(Qt::blue));
        box->setZValue(-1);
        viewer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&viewer));
        viewer.SetMagnifier(true);
        auto *magnifier = qobject_cast<MagnifierDialog *>(viewer.magnifier());
        QVERIFY(magnifier && magnifier->isVisible());
        QMouseEvent move(QEvent::MouseMove, QPointF(300, 200), viewer.viewport()->mapToGlobal(QPoint(300, 200)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewer.viewport(), &move);
        // repaint() paints at once, whereas update() would wait for the event loop, and the
        // magnifier's picture is read right after.
        viewer.viewport()->repaint();
        QVERIFY(!magnifier->label()->pixmap(Qt::ReturnByValue).isNull());
        const QImage fed = magnifier->label()->pixmap(Qt::ReturnByValue).toImage();
        // 400 is the 200 pixel form at a ratio of 2, so (200, 200) is the centre of the picture.
        QCOMPARE(fed.size(), QSize(400, 400));
        QVERIFY(QColor(fed.pixel(200, 200)).blue() > 200);
        // The rulers mark the pointer's scene point.
        QVERIFY(viewer.horizontalRuler()->isVisible());
        const QPointF scenePoint = viewer.mapToScene(QPoint(300, 200));
        auto *horizontal = qobject_cast<ORVIK::UI::EdgeRuler *>(viewer.horizontalRuler());
        auto *vertical = qobject_cast<ORVIK::UI::EdgeRuler *>(viewer.verticalRuler());
        QVERIFY(horizontal && vertical);
        QCOMPARE(horizontal->marker(), scenePoint.x());
        QCOMPARE(vertical->marker(), scenePoint.y());
    }
};

TV_TEST_MAIN(TestDecorations)
#include "tst_decorations.moc"
