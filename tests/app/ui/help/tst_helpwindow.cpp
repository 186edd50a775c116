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
        QVERIFY(qAbs(help.windowOpacity() - opacity) < 0.01);
        QVERIFY(help.isFullScreen());
    }

    void secondXIsClamped_data()
    {
        QTest::addColumn<int>("secondX");
        QTest::addColumn<int>("expected");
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
        QCOMPARE(dialog.nextButton()->pos(), QPoint(9, 219));
        QCOMPARE(dialog.skipButton()->pos(), QPoint(225, 219));
        QVERIFY(dialog.checkBox()->isChecked());
        QVERIFY(dialog.checkBox()->isHidden());
        QVERIFY(dialog.windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(dialog.page(), 1);
        dialog.on_toolBtn_next_clicked();
        QCOMPARE(dialog.page(), 2);
        QCOMPARE(dialog.size(), QSize(315, 227));
        QCOMPARE(dialog.nextButton()->pos(), QPoint(25, 180));
        QCOMPARE(dialog.checkBox()->pos(), QPoint(129, 189));
        QVERIFY(!dialog.checkBox()->isHidden());
        QVERIFY(dialog.skipButton()->isHidden());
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
        SettingsManager::instance()->SaveAll();
        QCOMPARE(TvTest::readSetting(QStringLiteral("ganeral/help_status"), true).toBool(),
                 helpStatus);
    }
};

TV_TEST_MAIN(TestHelpWindow)
#include "tst_helpwindow.moc"
