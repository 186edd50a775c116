/*
 * Checks the help overlay and the two-page card it carries: opacity by style, card placement, the
 * look of both pages, and what each ending does to the stored help setting. The card gets its
 * positions first, from hdialog_Init or through prepareHelp, then shows page one; the next button
 * leads to page two, where a second press ends the help with exitprog. Style and help status live
 * in a settings singleton that the tests share, so init puts both back before each run.
 */
#include "testkit.h"

#include "fixtures.h"
#include "helpdialog.h"
#include "helpwindow.h"
#include "layoutinfo.h"
#include "settingsmanager.h"

#include <QCheckBox>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QToolButton>

using ORVIK::GLOBAL::LayoutInfo;
using ORVIK::GLOBAL::SettingsManager;

namespace {

// Gives each area as a size and a top-left point. Only the tool bar enters a position checked
// below: its top 32 plus its height 40 are the first two terms of the card's expected y.
LayoutInfo sampleLayout()
{
    LayoutInfo info;
    info.toolBar = {800, 40, QPoint(0, 32)};
    info.leftTab = {230, 400, QPoint(0, 100)};
    info.gallery = {800, 120, QPoint(0, 500)};
    info.layer = {200, 300, QPoint(600, 100)};
    return info;
}

void keepArtifact(QWidget *widget, const QString &name)
{
    const QString folder = QStringLiteral(TV_ARTIFACT_DIR);
    QDir().mkpath(folder);
    widget->grab().save(folder + QLatin1Char('/') + name);
}

} // namespace

class TestHelpWindow : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before each data row, not once per function, so a style or help status
    // left by one row does not reach the next. help_status starts true so that the ticked ending
    // has a value to change.
    void init()
    {
        auto settings = SettingsManager::instance();
        settings->windows_style = 0;
        settings->help_status = true;
    }

    void opacityFollowsTheStyle_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<double>("opacity");
        QTest::newRow("day") << 0 << 0.3;
        QTest::newRow("night") << 1 << 0.5;
        QTest::newRow("other") << 7 << 0.5;
    }

    void opacityFollowsTheStyle()
    {
        QFETCH(int, style);
        QFETCH(double, opacity);
        SettingsManager::instance()->windows_style = style;
        helpwindow help;
        QCOMPARE(help.windowTitle(), QStringLiteral("Prologue"));
        QCOMPARE(help.objectName(), QStringLiteral("helpwindow"));
        // Qt stores the opacity in steps of 1/255, so 0.3 reads back as 76/255, about 0.298, and
        // an exact comparison would fail.
        QVERIFY(qAbs(help.windowOpacity() - opacity) < 0.01);
        QVERIFY(help.isFullScreen());
    }

    void secondXIsClamped_data()
    {
        QTest::addColumn<int>("secondX");
        QTest::addColumn<int>("expected");
        // Values from 0 to twice the centre, 2 * 400 = 800, are kept, both ends included. Those
        // outside become the centre, not the nearest end: -1 and 801 both give 400.
        QTest::newRow("negative") << -1 << 400;
        QTest::newRow("zero") << 0 << 0;
        QTest::newRow("twice the centre") << 800 << 800;
        QTest::newRow("beyond twice the centre") << 801 << 400;
        QTest::newRow("inside") << 250 << 250;
    }

    void secondXIsClamped()
    {
        QFETCH(int, secondX);
        QFETCH(int, expected);
        helpDialog dialog;
        // As the checks below show, the first argument is page one's y, the second page two's x,
        // the fifth page two's y and the last the centre x. 111 and 222 occur in no expected
        // position.
        dialog.hdialog_Init(90, secondX, 111, 222, 300, 400);
        QCOMPARE(dialog.secondX(), expected);
        QCOMPARE(dialog.pos(), QPoint(400, 90));
        dialog.on_toolBtn_next_clicked();
        QCOMPARE(dialog.pos(), QPoint(expected, 300));
    }

    void dialogForm()
    {
        helpDialog dialog;
        QCOMPARE(dialog.size(), QSize(293, 244));
        QCOMPARE(dialog.nextButton()->text(), QStringLiteral("Next"));
        QCOMPARE(dialog.skipButton()->text(), QStringLiteral("Skip"));
        QVERIFY(dialog.checkBox()->isChecked());
        // The dialog is never shown here, so isVisible() would be false for its children whatever
        // their state; isHidden() tells whether this one was hidden explicitly.
        QVERIFY(dialog.checkBox()->isHidden());
        QVERIFY(dialog.windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(dialog.page(), 1);
        dialog.on_toolBtn_next_clicked();
        QCOMPARE(dialog.page(), 2);
        QCOMPARE(dialog.size(), QSize(315, 227));
        QCOMPARE(dialog.nextButton()->text(), QStringLiteral("Finish"));
        QCOMPARE(dialog.checkBox()->text(), QStringLiteral("Don't show again"));
        QVERIFY(!dialog.checkBox()->isHidden());
        QVERIFY(dialog.skipButton()->isHidden());
    }

    void overlayCoversTheMainWindow()
    {
        QWidget window;
        window.setGeometry(0, 0, 1600, 900);
        helpwindow help;
        help.coverWindow(window);
        // A new window starts full screen, so coverWindow has to end that state before the main
        // window's geometry can hold.
        QVERIFY(!help.isFullScreen());
        QCOMPARE(help.geometry(), window.geometry());
    }

    // At the program's window size, each page's controls stand inside the
    // card, apart from each other, wide enough for their texts, and drawn:
    // the button's colour and its white text are both on screen.
    void cardControlsShowTheirTexts()
    {
        QWidget window;
        window.setGeometry(0, 0, 1600, 900);
        helpwindow help;
        help.coverWindow(window);
        LayoutInfo info;
        info.toolBar = {1600, 40, QPoint(0, 32)};
        info.leftTab = {300, 560, QPoint(0, 80)};
        info.gallery = {1600, 140, QPoint(0, 700)};
        info.layer = {260, 560, QPoint(1340, 80)};
        help.prepareHelp(info);
        helpDialog *dialog = help.helpPage();
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        for (int page = 1; page <= 2; ++page) {
            QCOMPARE(dialog->page(), page);
            QList<QWidget *> controls{dialog->nextButton()};
            controls << (page == 1 ? static_cast<QWidget *>(dialog->skipButton())
                                   : static_cast<QWidget *>(dialog->checkBox()));
            const QImage shot = dialog->grab().toImage();
            for (int i = 0; i < controls.size(); ++i) {
                QWidget *control = controls.at(i);
                QVERIFY2(control->isVisible(), qPrintable(control->objectName()));
                QVERIFY2(dialog->rect().contains(control->geometry()),
                         qPrintable(QStringLiteral("page %1: %2 at %3,%4 %5x%6 outside %7x%8")
                                        .arg(page)
                                        .arg(control->objectName())
                                        .arg(control->x())
                                        .arg(control->y())
                                        .arg(control->width())
                                        .arg(control->height())
                                        .arg(dialog->width())
                                        .arg(dialog->height())));
                for (int j = i + 1; j < controls.size(); ++j)
                    QVERIFY(!control->geometry().intersects(controls.at(j)->geometry()));
                // The list holds plain QWidget pointers, which have no text(), so the text is read
                // as a Qt property.
                const QString text = control->property("text").toString();
                QVERIFY2(!text.isEmpty(), qPrintable(control->objectName()));
                QVERIFY(control->fontMetrics().horizontalAdvance(text) < control->width());
            }
            auto *next = dialog->nextButton();
            int blue = 0;
            int white = 0;
            const QRect area = next->geometry().adjusted(2, 2, -2, -2);
            for (int y = area.top(); y <= area.bottom(); ++y) {
                for (int x = area.left(); x <= area.right(); ++x) {
                    // On a scaled screen the grab has more pixels than the widget has units. At a
                    // ratio of 2, x = 10 reads pixel 20; at 1 the mapping changes nothing.
                    const QColor c = shot.pixelColor(x * shot.width() / dialog->width(),
                                                     y * shot.height() / dialog->height());
                    blue += (c.blue() > 180 && c.red() < 80) ? 1 : 0;
                    white += (c.red() > 230 && c.green() > 230 && c.blue() > 230) ? 1 : 0;
                }
            }
            const int pixels = area.width() * area.height();
            // Both counts are needed: a blank button would pass the blue one alone, and white text
            // on no fill the white one alone.
            QVERIFY2(blue > pixels / 2, qPrintable(QString::number(blue)));
            QVERIFY2(white > 20, qPrintable(QString::number(white)));
            // On page two the same button finishes the help, so it is pressed only after page one.
            if (page == 1)
                dialog->on_toolBtn_next_clicked();
        }
    }

    void placesTheDialogForTheLayout()
    {
        helpwindow help;
        help.resize(1000, 700);
        help.prepareHelp(sampleLayout());
        QScreen *screen = QGuiApplication::screenAt(help.geometry().topLeft());
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        const QRect available = screen->availableGeometry();
        helpDialog *dialog = help.helpPage();
        // With the usable screen area at (0, 0) and a width of 1000 this is (500, 115): half the
        // width, and the tool bar's bottom edge 72 plus 43.
        QCOMPARE(dialog->pos(), QPoint(available.x() + help.width() / 2,
                                       32 + 40 + available.y() + 43));
    }

    void endings_data()
    {
        QTest::addColumn<bool>("skip");
        QTest::addColumn<bool>("ticked");
        QTest::addColumn<bool>("helpStatus");
        QTest::newRow("finished, ticked") << false << true << false;
        QTest::newRow("finished, unticked") << false << false << true;
        // Skipping leaves the help switched on although the card's box starts ticked. The ticked
        // column is not applied in this row.
        QTest::newRow("skipped") << true << true << true;
    }

    void endings()
    {
        QFETCH(bool, skip);
        QFETCH(bool, ticked);
        QFETCH(bool, helpStatus);
        helpwindow help;
        help.prepareHelp(sampleLayout());
        helpDialog *dialog = help.helpPage();
        dialog->show();
        QSignalSpy exits(dialog, &helpDialog::exitprog);
        if (skip) {
            QTest::mouseClick(dialog->skipButton(), Qt::LeftButton);
        } else {
            keepArtifact(dialog, QStringLiteral("help_page_1.png"));
            QTest::mouseClick(dialog->nextButton(), Qt::LeftButton);
            QCOMPARE(exits.count(), 0);
            keepArtifact(dialog, QStringLiteral("help_page_2.png"));
            dialog->checkBox()->setChecked(ticked);
            QTest::mouseClick(dialog->nextButton(), Qt::LeftButton);
        }
        QCOMPARE(exits.count(), 1);
        QVERIFY(!help.isVisible());
        QVERIFY(!dialog->isVisible());
        // Saved first because the check reads the stored value, not the singleton's field.
        SettingsManager::instance()->SaveAll();
        QCOMPARE(TvTest::readSetting(QStringLiteral("ganeral/help_status"), true).toBool(),
                 helpStatus);
    }
};

// The moc include that follows is needed because the Q_OBJECT class is defined in a .cpp file.
TV_TEST_MAIN(TestHelpWindow)
#include "tst_helpwindow.moc"
