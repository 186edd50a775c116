/*
 * Checks AdvancePanel from outside: its sliders, spin boxes, check boxes and buttons are operated,
 * and the signals it emits are recorded as text and compared in order. The recorder is usually
 * attached after the start values are loaded, so the expected lists hold only the effects of the
 * step under test. The curve tests also queue scripted answers, because the curve button opens a
 * dialog. SettingsManager and the AlgorithmLibrary folder outlive a panel, so tests that depend on
 * them set them before building one.
 */
#include "testkit.h"

#include "advancepanel.h"
#include "algorithmlibrary.h"
#include "ccurveplot.h"
#include "ccurvewidget.h"
#include "fixtures.h"
#include "plotpointer.h"
#include "scripteddialogs.h"
#include "settingsmanager.h"

#include <qcustomplot.h>

#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>

#include <memory>

using ORVIK::GENERAL::AlgorithmLibrary;
using ORVIK::GLOBAL::SettingsManager;
using ORVIK::UI::AdvancePanel;
using ORVIK::UI::DialogRequest;

namespace {

// Every call the panel sends towards UIManager, as text in order.
struct UiCalls
{
    QStringList calls;
    QList<QVector<double>> tables; // red, green, blue of each SetColorTable

    // The lambdas keep this object's address, so it must not be copied or moved once connected,
    // and the panel must not emit after it is gone.
    explicit UiCalls(AdvancePanel *p)
    {
        auto add = [this](const QString &s) { calls << s; };
        auto b = [](bool v) { return QString::fromLatin1(v ? "true" : "false"); };
        QObject::connect(p, &AdvancePanel::SetHue,
                         [=](int v) { add(QStringLiteral("SetHue(%1)").arg(v)); });
        QObject::connect(p, &AdvancePanel::SetSaturation,
                         [=](int v) { add(QStringLiteral("SetSaturation(%1)").arg(v)); });
        QObject::connect(p, &AdvancePanel::SetBrightness,
                         [=](int v) { add(QStringLiteral("SetBrightness(%1)").arg(v)); });
        QObject::connect(p, &AdvancePanel::SetContrast,
                         [=](int v) { add(QStringLiteral("SetContrast(%1)").arg(v)); });
        QObject::connect(p, &AdvancePanel::SetRGBScale, [=](int r, int g, int bl) {
            add(QStringLiteral("SetRGBScale(%1,%2,%3)").arg(r).arg(g).arg(bl));
        });
        QObject::connect(p, &AdvancePanel::SetGrayScale,
                         [=](bool v) { add(QStringLiteral("SetGrayScale(%1)").arg(b(v))); });
        QObject::connect(p, &AdvancePanel::SetInvert,
                         [=](bool v) { add(QStringLiteral("SetInvert(%1)").arg(b(v))); });
        QObject::connect(p, &AdvancePanel::SetMirror,
                         [=](bool v) { add(QStringLiteral("SetMirror(%1)").arg(b(v))); });
        QObject::connect(p, &AdvancePanel::SetFlip,
                         [=](bool v) { add(QStringLiteral("SetFlip(%1)").arg(b(v))); });
        QObject::connect(p, &AdvancePanel::OnColorParaChanged,
                         [=] { add(QStringLiteral("onColorParaChanged")); });
        QObject::connect(p, &AdvancePanel::SetColorTable,
                         [this](int c, QVector<double> &r, QVector<double> &g,
                                QVector<double> &bl) {
                             // The vectors arrive by reference. Appending them stores copies that
                             // stay readable after the sender's own vectors have changed or gone.
                             calls << QStringLiteral("SetColorTable(%1)").arg(c);
                             tables << r << g << bl;
                         });
    }
};

// The expected arrays in the tests use this order, so entry i there belongs to row i here.
// Reordering the names means reordering those arrays.
const char *const kRowNames[7] = {"hue", "saturation", "brightness", "contrast",
                                  "red", "green", "blue"};

QSlider *slider(AdvancePanel &p, const QString &row)
{
    // Child names are built from the row name, for instance "hue_slider" and "hue_spinBox", so one
    // string from a data row reaches both widgets.
    return p.findChild<QSlider *>(row + QStringLiteral("_slider"));
}

QSpinBox *spin(AdvancePanel &p, const QString &row)
{
    return p.findChild<QSpinBox *>(row + QStringLiteral("_spinBox"));
}

QPushButton *button(AdvancePanel &p, const char *name)
{
    return p.findChild<QPushButton *>(QString::fromLatin1(name));
}

QCheckBox *check(AdvancePanel &p, const char *name)
{
    return p.findChild<QCheckBox *>(QString::fromLatin1(name));
}

// On the indicator: a check box may be wider than its hit area.
void clickCheck(QCheckBox *box)
{
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(6, box->height() / 2));
}

// The straight curve the editor sends on a bare release.
void releaseOnPlot(QDialog *dialog)
{
    auto *editor = qobject_cast<CCurveWidget *>(dialog);
    // A failed check returns from this helper only, and the calling test goes on.
    QVERIFY(editor);
    // Showing the editor and activating its layout gives the canvas its geometry before a position
    // on it is used.
    editor->show();
    editor->layout()->activate();
    QWidget *canvas = editor->curvePlot()->plot();
    TvTest::sendPointer(canvas, QEvent::MouseButtonRelease, QPoint(5, 5));
}

} // namespace

// QTest stores table columns as QVariant, so this enum needs a metatype before curveFlow can use
// it as a column type. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(AdvancePanel::CurveCommit)

class TestAdvancePanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void rows_data();
    void rows();
    void startsFromCacheAndSendsNothing();
    void sliderDragSendsOnceAtRelease();
    void typingInSpinBoxSendsAllGains();
    void checkBoxesActOnClicks();
    void loadViewerParametersSendsNothing();
    void defaultOrder();
    void controlState();
    void noLibraryHidesCurve();
    void curveFlow_data();
    void curveFlow();
    void curveColoursFollowStyle_data();
    void curveColoursFollowStyle();
    void destructionSavesSettings();
};

void TestAdvancePanel::initTestCase()
{
    AlgorithmLibrary::setFolder(TvTest::binDir());
    // Without the library the panel hides its curve button and the curve tests have nothing to
    // click. A failure here makes QTest skip all the tests of the class.
    QVERIFY(AlgorithmLibrary::isAvailable());
}

void TestAdvancePanel::init()
{
    // QTest calls this before each test and each data row. A new panel takes its start values from
    // this shared object, so values left by one test would otherwise show up in the next.
    auto s = SettingsManager::instance();
    s->hue = s->saturation = s->brightness = s->contrast = 0;
    s->red_scale = s->green_scale = s->blue_scale = 0;
    s->gray = s->invert = false;
}

void TestAdvancePanel::rows_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::newRow("hue") << "hue" << "Hue" << -360 << 360;
    QTest::newRow("saturation") << "saturation" << "Saturation" << -256 << 256;
    QTest::newRow("brightness") << "brightness" << "Brightness" << -255 << 255;
    QTest::newRow("contrast") << "contrast" << "Contrast" << -100 << 100;
    QTest::newRow("red") << "red" << "Red" << -100 << 100;
    QTest::newRow("green") << "green" << "Green" << -100 << 100;
    QTest::newRow("blue") << "blue" << "Blue" << -100 << 100;
}

void TestAdvancePanel::rows()
{
    QFETCH(QString, row);
    QFETCH(QString, label);
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    AdvancePanel p;
    QSlider *s = slider(p, row);
    QSpinBox *b = spin(p, row);
    QVERIFY(s && b);
    QCOMPARE(p.findChild<QLabel *>(QStringLiteral("label_") + row)->text(), label);
    QCOMPARE(s->minimum(), minimum);
    QCOMPARE(s->maximum(), maximum);
    QCOMPARE(b->minimum(), minimum);
    QCOMPARE(b->maximum(), maximum);
    // With tracking off, a slider reports its value on release and not during the drag. The single
    // call in the drag test rests on this.
    QVERIFY(!s->hasTracking());
    QCOMPARE(s->orientation(), Qt::Horizontal);
    QCOMPARE(s->singleStep(), 1);
    QCOMPARE(b->width(), 60);
    auto *scroll = p.findChild<QScrollArea *>(QStringLiteral("scrollArea"));
    QVERIFY(scroll && scroll->widgetResizable());
    QCOMPARE(scroll->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(p.minimumWidth(), 250);
}

void TestAdvancePanel::startsFromCacheAndSendsNothing()
{
    // The cache must be filled before the panel is built, because the constructor reads it.
    auto s = SettingsManager::instance();
    s->hue = 30;
    s->saturation = -20;
    s->brightness = 11;
    s->contrast = -5;
    s->red_scale = 7;
    s->green_scale = 8;
    s->blue_scale = 9;
    s->gray = true;
    s->invert = true;
    AdvancePanel p;
    // All seven values differ, so two rows wired to each other's setting would be noticed.
    const int expected[7] = {30, -20, 11, -5, 7, 8, 9};
    for (int i = 0; i < 7; ++i) {
        QCOMPARE(slider(p, QString::fromLatin1(kRowNames[i]))->value(), expected[i]);
        QCOMPARE(spin(p, QString::fromLatin1(kRowNames[i]))->value(), expected[i]);
    }
    QVERIFY(check(p, "gray_scale_check")->isChecked());
    QVERIFY(check(p, "invert_check")->isChecked());
}

void TestAdvancePanel::sliderDragSendsOnceAtRelease()
{
    AdvancePanel p;
    UiCalls ui(&p);
    QSlider *s = slider(p, QStringLiteral("brightness"));
    // While the slider is held down, setSliderPosition moves the handle but leaves the value
    // alone. Fifty moves therefore send nothing, and the release turns the last position, 50, into
    // one value change.
    s->setSliderDown(true);
    for (int v = 1; v <= 50; ++v)
        s->setSliderPosition(v);
    QVERIFY(ui.calls.isEmpty());
    s->setSliderDown(false);
    QCOMPARE(ui.calls, QStringList{QStringLiteral("SetBrightness(50)")});
    QCOMPARE(spin(p, QStringLiteral("brightness"))->value(), 50);
}

void TestAdvancePanel::typingInSpinBoxSendsAllGains()
{
    AdvancePanel p;
    // The first three arguments are red, green and blue. Non-zero red and blue show that an edit
    // of green sends the other two along unchanged.
    p.LoadViewerParameters(7, 0, -3, 0, 0, 0, 0, false, false, false, false);
    UiCalls ui(&p);
    QSpinBox *green = spin(p, QStringLiteral("green"));
    green->setFocus();
    // Selecting the old text makes the typed digits replace the 0 instead of joining it.
    green->selectAll();
    QTest::keyClicks(green, QStringLiteral("40"));
    QVERIFY(!ui.calls.isEmpty());
    QCOMPARE(ui.calls.last(), QStringLiteral("SetRGBScale(7,40,-3)"));
    QCOMPARE(slider(p, QStringLiteral("green"))->value(), 40);
    // Each keystroke may send a value, first 4 and then 40, so the exact text is checked for the
    // last call only. The others must still be gain calls that carry red 7.
    for (const QString &call : ui.calls)
        QVERIFY(call.startsWith(QLatin1String("SetRGBScale(7,")));
}

void TestAdvancePanel::checkBoxesActOnClicks()
{
    AdvancePanel p;
    UiCalls ui(&p);
    // A click toggles the box and sends its new state, so two clicks on invert give true and then
    // false.
    clickCheck(check(p, "gray_scale_check"));
    clickCheck(check(p, "invert_check"));
    clickCheck(check(p, "invert_check"));
    QCOMPARE(ui.calls, (QStringList{QStringLiteral("SetGrayScale(true)"),
                                    QStringLiteral("SetInvert(true)"),
                                    QStringLiteral("SetInvert(false)")}));
    ui.calls.clear();
    check(p, "gray_scale_check")->setChecked(false); // set by code: nothing
    // The list was cleared and setChecked adds nothing, so these direct calls must account for
    // everything recorded. Their values are passed on as given.
    p.onMirror(true);
    p.onFlip(false);
    QCOMPARE(ui.calls, (QStringList{QStringLiteral("SetMirror(true)"),
                                    QStringLiteral("SetFlip(false)")}));
}

void TestAdvancePanel::loadViewerParametersSendsNothing()
{
    AdvancePanel p;
    UiCalls ui(&p);
    p.LoadViewerParameters(1, 2, 3, 4, 5, 6, 7, true, true, true, true);
    QVERIFY(ui.calls.isEmpty());
    // The arguments come as red, green, blue, brightness, contrast, hue, saturation, while the
    // rows start with hue. The 6 and 7 therefore move to the front and 1, 2, 3 to the end.
    const int expected[7] = {6, 7, 4, 5, 1, 2, 3};
    for (int i = 0; i < 7; ++i) {
        QCOMPARE(slider(p, QString::fromLatin1(kRowNames[i]))->value(), expected[i]);
        QCOMPARE(spin(p, QString::fromLatin1(kRowNames[i]))->value(), expected[i]);
    }
    QVERIFY(check(p, "gray_scale_check")->isChecked());
    QVERIFY(check(p, "invert_check")->isChecked());
    // The connections are back.
    slider(p, QStringLiteral("hue"))->setValue(9);
    QCOMPARE(ui.calls, QStringList{QStringLiteral("SetHue(9)")});
}

void TestAdvancePanel::defaultOrder()
{
    AdvancePanel p;
    // Non-zero values and checked boxes make each reset a real change. The recorder is attached
    // afterwards, so loading adds nothing to the list.
    p.LoadViewerParameters(1, 2, 3, 4, 5, 6, 7, true, true, true, true);
    UiCalls ui(&p);
    QTest::mouseClick(button(p, "default_button"), Qt::LeftButton);
    // The order is part of the check. The three gains go out together in one call instead of
    // three, and onColorParaChanged comes last, once all the values have been sent.
    QCOMPARE(ui.calls, (QStringList{QStringLiteral("SetInvert(false)"),
                                    QStringLiteral("SetRGBScale(0,0,0)"),
                                    QStringLiteral("SetBrightness(0)"),
                                    QStringLiteral("SetContrast(0)"), QStringLiteral("SetHue(0)"),
                                    QStringLiteral("SetSaturation(0)"),
                                    QStringLiteral("SetGrayScale(false)"),
                                    QStringLiteral("onColorParaChanged")}));
    for (const char *row : kRowNames) {
        QCOMPARE(slider(p, QString::fromLatin1(row))->value(), 0);
        QCOMPARE(spin(p, QString::fromLatin1(row))->value(), 0);
    }
    QVERIFY(!check(p, "gray_scale_check")->isChecked());
    QVERIFY(!check(p, "invert_check")->isChecked());
}

void TestAdvancePanel::controlState()
{
    AdvancePanel p;
    QPushButton *curve = button(p, "pushButton_curve");
    // The panel is never shown, so isVisible would be false for all its children. isHidden tells
    // whether the button itself was hidden.
    QVERIFY(!curve->isHidden());
    p.UpdateControlState(true);
    // Passing true takes away the curve button only as far as these checks go: hue and saturation
    // stay usable.
    QVERIFY(!curve->isEnabled());
    QVERIFY(slider(p, QStringLiteral("hue"))->isEnabled());
    QVERIFY(slider(p, QStringLiteral("saturation"))->isEnabled());
    p.UpdateControlState(false);
    QVERIFY(curve->isEnabled());
}

void TestAdvancePanel::noLibraryHidesCurve()
{
    QTemporaryDir empty;
    // The folder is static state, so it is set before the panel is built and put back after the
    // inner block has destroyed the panel. Later tests need the library again.
    AlgorithmLibrary::setFolder(empty.path());
    {
        AdvancePanel p;
        QVERIFY(button(p, "pushButton_curve")->isHidden());
        QVERIFY(!button(p, "default_button")->isHidden());
        UiCalls ui(&p);
        // The missing library affects the curve button alone here: the default button stays and
        // the sliders still send their values.
        slider(p, QStringLiteral("contrast"))->setValue(12);
        QCOMPARE(ui.calls, QStringList{QStringLiteral("SetContrast(12)")});
    }
    AlgorithmLibrary::setFolder(TvTest::binDir());
}

void TestAdvancePanel::curveFlow_data()
{
    QTest::addColumn<int>("dialogResult");
    QTest::addColumn<bool>("hooked");
    QTest::addColumn<AdvancePanel::CurveCommit>("commit");
    QTest::addColumn<QStringList>("after"); // calls after the preview
    QTest::addColumn<bool>("message");
    QTest::addColumn<bool>("keepsAdjustments");

    // The same sequence as for the default button. It is expected after a copied curve, when the
    // adjustments return to zero.
    const QStringList defaults{QStringLiteral("SetInvert(false)"),
                               QStringLiteral("SetRGBScale(0,0,0)"),
                               QStringLiteral("SetBrightness(0)"),
                               QStringLiteral("SetContrast(0)"),
                               QStringLiteral("SetHue(0)"),
                               QStringLiteral("SetSaturation(0)"),
                               QStringLiteral("SetGrayScale(false)"),
                               QStringLiteral("onColorParaChanged")};
    const QStringList refresh{QStringLiteral("onColorParaChanged")};
    QTest::newRow("ok, copied") << int(QDialog::Accepted) << true
                                << AdvancePanel::CurveCommit::Copied << defaults << false << false;
    QTest::newRow("ok, not 8-bit colour") << int(QDialog::Accepted) << true
                                          << AdvancePanel::CurveCommit::NotCopied << refresh << true
                                          << true;
    // With no viewer, the preview is all that is sent: no message, no reset and not even a
    // refresh. A panel without a hook must behave the same, and its commit column is then unused.
    QTest::newRow("ok, no viewer") << int(QDialog::Accepted) << true
                                   << AdvancePanel::CurveCommit::NoViewer << QStringList() << false
                                   << true;
    QTest::newRow("ok, no hook") << int(QDialog::Accepted) << false
                                 << AdvancePanel::CurveCommit::NoViewer << QStringList() << false
                                 << true;
    // Copied is what the hook would return if it were called. Cancelling must not call it, so the
    // adjustments stay and only a refresh follows the preview.
    QTest::newRow("cancel") << int(QDialog::Rejected) << true << AdvancePanel::CurveCommit::Copied
                            << refresh << false << true;
}

void TestAdvancePanel::curveFlow()
{
    QFETCH(int, dialogResult);
    QFETCH(bool, hooked);
    QFETCH(AdvancePanel::CurveCommit, commit);
    QFETCH(QStringList, after);
    QFETCH(bool, message);
    QFETCH(bool, keepsAdjustments);

    AdvancePanel p;
    // Hue is the sixth argument and starts at 6. At the end it tells the outcomes apart: 6 means
    // the adjustments were kept, 0 that they were reset.
    p.LoadViewerParameters(1, 2, 3, 4, 5, 6, 7, false, false, false, false);
    int commits = 0;
    if (hooked) {
        p.setCurveCommitHook([&] {
            // Counting the calls shows that the hook runs once on acceptance and not at all on
            // cancel.
            ++commits;
            return commit;
        });
    }
    UiCalls ui(&p);
    TvTest::ScriptedDialogs dialogs;
    // Answers are queued in the order the dialogs appear, the editor before the message box. The
    // callback releases the mouse on the plot, which produces the preview call before the dialog's
    // result is handled, so even a cancelled run has one.
    dialogs.answerDialogResult(dialogResult, releaseOnPlot);
    if (message)
        dialogs.answerButton(QMessageBox::Ok);
    QTest::mouseClick(button(p, "pushButton_curve"), Qt::LeftButton);
    TV_VERIFY_DIALOGS(dialogs);

    QCOMPARE(dialogs.shown().first().kind, DialogRequest::Dialog);
    QCOMPARE(dialogs.shown().first().className, QStringLiteral("CCurveWidget"));
    if (message) {
        QCOMPARE(dialogs.shown().at(1).text,
                 QStringLiteral("The tone curve can only be applied to 8-bit colour images."));
    }
    QVERIFY(!ui.calls.isEmpty());
    QCOMPARE(ui.calls.first(), QStringLiteral("SetColorTable(0)"));
    // One preview adds three tables, red, green and blue, with one entry for each of the 256
    // levels of an 8-bit channel. The straight curve is the same for red and blue.
    QCOMPARE(ui.tables.size(), 3);
    QCOMPARE(ui.tables[0].size(), 256);
    QCOMPARE(ui.tables[0], ui.tables[2]);
    // The first call is the preview, already checked above, so it is left out of the comparison.
    QCOMPARE(ui.calls.mid(1), after);
    QCOMPARE(commits, hooked && dialogResult == QDialog::Accepted ? 1 : 0);
    QCOMPARE(slider(p, QStringLiteral("hue"))->value(), keepsAdjustments ? 6 : 0);
    // The editor is gone with the handler.
    for (QWidget *w : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<CCurveWidget *>(w));
}

void TestAdvancePanel::curveColoursFollowStyle_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<QColor>("curve");
    QTest::addColumn<QColor>("background");
    QTest::newRow("day") << 0 << QColor(40, 40, 40) << QColor(240, 240, 240);
    QTest::newRow("night") << 1 << QColor(255, 255, 255) << QColor(50, 50, 50);
}

void TestAdvancePanel::curveColoursFollowStyle()
{
    QFETCH(int, style);
    QFETCH(QColor, curve);
    QFETCH(QColor, background);
    // init() does not set the style, so each row sets its own before the panel is built.
    SettingsManager::instance()->windows_style = style;
    AdvancePanel p;
    QColor seenCurve;
    QColor seenBackground;
    TvTest::ScriptedDialogs dialogs;
    // The editor does not outlive the handler, so the colours are copied into locals here and
    // compared after the dialog has closed.
    dialogs.answerDialogResult(QDialog::Rejected, [&](QDialog *d) {
        auto *editor = qobject_cast<CCurveWidget *>(d);
        QCustomPlot *plot = editor->curvePlot()->plot();
        seenCurve = plot->graph(0)->pen().color();
        const QImage image = plot->toPixmap(200, 150).toImage();
        // The background is read from a rendered picture, so the sampled point has to lie clear of
        // the curve, the grid and the axes.
        seenBackground = image.pixelColor(20, 120);
    });
    p.on_pushButton_curve_clicked();
    TV_VERIFY_DIALOGS(dialogs);
    QCOMPARE(seenCurve, curve);
    QCOMPARE(seenBackground, background);
}

void TestAdvancePanel::destructionSavesSettings()
{
    {
        AdvancePanel p;
        // Written straight to the shared settings after the panel was built, with its widgets
        // untouched. Finding 77 afterwards shows that the destructor saves the current settings
        // and not the slider positions, and the inner block makes it run before the values are
        // read back.
        SettingsManager::instance()->brightness = 77;
        SettingsManager::instance()->gray = true;
    }
    QCOMPARE(TvTest::readSetting(QStringLiteral("image_process/brightness")).toInt(), 77);
    QCOMPARE(TvTest::readSetting(QStringLiteral("image_process/gray")).toBool(), true);
}

TV_TEST_MAIN(TestAdvancePanel)
#include "tst_advancepanel.moc"
