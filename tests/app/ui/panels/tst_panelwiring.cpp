/*
 * Drives the histogram and colour panels against a PictureViewer through signal connections and
 * checks what arrives in the frame's levels, the displayed image and the frame's bytes. Each panel
 * test builds its own Wiring, hands a ramp frame of known pixel values to the tab, operates child
 * widgets found by object name, and compares the outcome with values worked out from the ramp. The
 * curve tests also script the modal curve editor, so the dialog answers must be queued before the
 * click that opens it.
 */
#include "testkit.h"

#include "advancepanel.h"
#include "algorithmlibrary.h"
#include "ccurveplot.h"
#include "ccurvewidget.h"
#include "chistogramplot.h"
#include "chistogramwidget.h"
#include "kxdata.h"
#include "pictureviewer.h"
#include "plotpointer.h"
#include "recordinguimanager.h"
#include "scripteddialogs.h"
#include "settingsmanager.h"

#include <qcustomplot.h>

#include <QLayout>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>

#include <algorithm>
#include <cstring>
#include <memory>

using ORVIK::GENERAL::AlgorithmLibrary;
using ORVIK::GENERAL::KxData;
using ORVIK::GLOBAL::SettingsManager;
using ORVIK::UI::AdvancePanel;
using ORVIK::UI::CHistogramWidget;
using ORVIK::UI::PictureViewer;

namespace {

// The panels wired to one tab the way UIManager wires them to the current
// tab: panel signals to the tab's setters, the tab's histograms back.
struct Wiring
{
    // Declared first and so destroyed last, after the two panels that send to it.
    PictureViewer tab;
    CHistogramWidget histogram;
    AdvancePanel colours;

    Wiring()
    {
        QObject::connect(&histogram, &CHistogramWidget::SetLevels, &tab,
                         &PictureViewer::setHistogramRange);

        QObject::connect(&histogram, &CHistogramWidget::SetHistogramChannel, &tab,
                         &PictureViewer::setHistogramChannel);
        // The histogram is the context object, so this connection ends with it, before the tab
        // goes. The signal carries neither the leading 8 nor the tab pointer; the lambda adds
        // both.
        QObject::connect(&tab, &PictureViewer::imageHistogrameChanged, &histogram,
                         [this](QVector<double> r, QVector<double> g, QVector<double> b,
                                QVector<double> gray, int left, int right, double gamma,
                                bool roi) {
                             histogram.OnHistogramChanged(8, r, g, b, gray, left, right, gamma,
                                                          &tab, roi);
                         });
        QObject::connect(&colours, &AdvancePanel::SetBrightness, &tab,
                         &PictureViewer::setBrightness);
        QObject::connect(&colours, &AdvancePanel::SetContrast, &tab, &PictureViewer::setContrast);
        QObject::connect(&colours, &AdvancePanel::SetHue, &tab, &PictureViewer::setHue);
        QObject::connect(&colours, &AdvancePanel::SetSaturation, &tab,
                         &PictureViewer::setSaturation);
        QObject::connect(&colours, &AdvancePanel::SetRGBScale, &tab, &PictureViewer::setRGBScale);
        QObject::connect(&colours, &AdvancePanel::SetGrayScale, &tab,
                         &PictureViewer::setGrayScale);
        QObject::connect(&colours, &AdvancePanel::SetInvert, &tab, &PictureViewer::setInvert);
        QObject::connect(&colours, &AdvancePanel::SetMirror, &tab, &PictureViewer::setMirror);
        QObject::connect(&colours, &AdvancePanel::SetFlip, &tab, &PictureViewer::setFlip);
        QObject::connect(&colours, &AdvancePanel::SetColorTable, &tab,
                         &PictureViewer::setColorTable);
        QObject::connect(&colours, &AdvancePanel::OnColorParaChanged, &tab,
                         &PictureViewer::onColorParaChanged);
        histogram.resize(600, 400);
        histogram.show();
        // Enabled after the connections are made, so a histogram sent by this call or later
        // reaches the panel.
        tab.setHistogramEnabled(true);
    }
};

// RGB24, width 101 (rows of odd length); row y, pixel x has all three
// channels (x + 80 * y) mod 256.
KxData *rampFrame(int height)
{
    auto *frame = new KxData(101, height, ORVIK::GENERAL::IMAGE_RGB24);
    unsigned char *p = frame->GetData();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < 101; ++x) {
            const unsigned char v = static_cast<unsigned char>((x + 80 * y) % 256);
            // Rows are packed without padding, 303 bytes each: x 45 of row 1 starts at byte (101 +
            // 45) * 3 = 438. Equal channels let the checks read red alone. The value first wraps
            // in row 2, where 160 + 96 = 256 gives 0.
            std::memset(p + (y * 101 + x) * 3, v, 3);
        }
    }
    return frame;
}

// Makes a deep copy, so a snapshot taken before an operation keeps its bytes when the frame's
// buffer is written later.
QByteArray frameBytes(KxData *frame)
{
    return QByteArray(reinterpret_cast<const char *>(frame->GetData()), int(frame->m_len));
}

} // namespace

class TestPanelWiring : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Qt Test runs this slot first and skips the tests when it fails, so none of them goes on
        // without the library.
        AlgorithmLibrary::setFolder(TvTest::binDir());
        QVERIFY(AlgorithmLibrary::isAvailable());
    }

    void typedLevelsReachTheDisplay()
    {
        Wiring w;
        KxData *frame = rampFrame(3);
        w.tab.setData(frame, false);
        QCoreApplication::processEvents();
        QVERIFY(w.histogram.histogramPlot()->hasLines());
        // The value 45 occurs once in the three rows: row 0 runs from 0 to 100, row 1 from 80 to
        // 180, and row 2 from 160 to 255 and then 0 to 4.
        QCOMPARE(w.histogram.histogramPlot()->counts(3).at(45), 1.0); // x 45 of row 0

        auto *left = w.histogram.findChild<QSpinBox *>(QStringLiteral("spinBoxLeft"));
        auto *right = w.histogram.findChild<QSpinBox *>(QStringLiteral("spinBoxRight"));
        // Selecting the old number makes the typed digits replace it instead of joining it; Enter
        // then finishes the edit.
        left->selectAll();
        QTest::keyClicks(left, QStringLiteral("50"));
        QTest::keyClick(left, Qt::Key_Enter);
        right->selectAll();
        QTest::keyClicks(right, QStringLiteral("200"));
        QTest::keyClick(right, Qt::Key_Enter);
        QCoreApplication::processEvents();

        int l = 0, r = 0;
        double gamma = 0;
        // Reading the frame itself shows that the typed values went through the panel's signal and
        // the tab. The locals start at 0, so a call that wrote nothing would fail the checks for
        // 50 and 200.
        frame->GetLevels(&l, &r, &gamma);
        QCOMPARE(l, 50);
        QCOMPARE(r, 200);
        QCOMPARE(gamma, 1.0);
        const QImage shown = w.tab.GetDisplayImage();
        QCOMPARE(shown.width(), 101);
        // Row 1 holds 125 at x 45: 255 * 75 / 150 = 127.5, truncated.
        QCOMPARE(qRed(shown.pixel(45, 1)), 127);
        QCOMPARE(qRed(shown.pixel(10, 0)), 0); // 10 <= left
        QCOMPARE(qRed(shown.pixel(45, 2)), 255);  // 205 >= right
    }

    void curvePreviewAndCancel()
    {
        Wiring w;
        KxData *frame = rampFrame(4);
        const QByteArray before = frameBytes(frame);
        w.tab.setData(frame, false);
        QCoreApplication::processEvents();
        // Kept as the picture that has to come back once the editor is cancelled.
        const QImage plain = w.tab.GetDisplayImage();

        QImage preview;
        TvTest::ScriptedDialogs dialogs;
        dialogs.answerDialogResult(QDialog::Rejected, [&](QDialog *d) {
            auto *editor = qobject_cast<CCurveWidget *>(d);
            editor->show();
            // The layout and the replot are forced so that the plot has its current size and axis
            // rectangle before toWidget maps curve coordinates to a widget position. With older
            // geometry the click would land on another curve value.
            editor->layout()->activate();
            CCurvePlot *plot = editor->curvePlot();
            plot->plot()->replot();
            QWidget *canvas = plot->plot();
            const QPoint pos = plot->toWidget(QPointF(100, 150));
            // The double click puts a curve point at input 100, output 150; the release ends the
            // press so that the point is not left being dragged.
            TvTest::sendPointer(canvas, QEvent::MouseButtonDblClick, pos);
            TvTest::sendPointer(canvas, QEvent::MouseButtonRelease, pos);
            QCoreApplication::processEvents();
            // The preview lasts only while the editor is open, so the image has to be taken inside
            // this callback.
            preview = w.tab.GetDisplayImage();
        });
        QTest::mouseClick(w.colours.findChild<QPushButton *>(QStringLiteral("pushButton_curve")),
                          Qt::LeftButton);
        TV_VERIFY_DIALOGS(dialogs);
        QCoreApplication::processEvents();

        // The preview shows the frame through the curve: 100 lifted near 150.
        QVERIFY(!preview.isNull());
        // Pixel 100 of row 0 holds the value 100. The tolerance of one is there because the point
        // was placed through whole widget pixels, which rarely hit 150 exactly.
        const int lifted = qRed(preview.pixel(100, 0));
        QVERIFY2(std::abs(lifted - 150) <= 1, qPrintable(QString::number(lifted)));
        QCOMPARE(qRed(preview.pixel(0, 0)), 0);
        // Cancel drops it; the frame never changed.
        QCOMPARE(frameBytes(frame), before);
        QCOMPARE(w.tab.GetDisplayImage(), plain);
    }

    // OK bakes the preview into the frame where the frame can take it; the
    // commit hook stands for UIManager::OnCurveChanged.
    void curveOk_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("copied");
        QTest::newRow("rgb24 takes the curve") << int(ORVIK::GENERAL::IMAGE_RGB24) << true;
        QTest::newRow("gray8 is refused") << int(ORVIK::GENERAL::IMAGE_GRAY8) << false;
    }
    void curveOk()
    {
        QFETCH(int, type);
        QFETCH(bool, copied);
        Wiring w;
        KxData *frame = rampFrame(4);
        // Takes one byte of each colour pixel, so both formats hold the same ramp values. The
        // colour frame was not handed to the tab, which is why it can be deleted here.
        if (type == ORVIK::GENERAL::IMAGE_GRAY8) {
            auto *gray = new KxData(101, 4, ORVIK::GENERAL::IMAGE_GRAY8);
            for (int i = 0; i < 101 * 4; ++i)
                gray->GetData()[i] = frame->GetData()[i * 3];
            delete frame;
            frame = gray;
        }
        const QByteArray before = frameBytes(frame);
        w.tab.setData(frame, false);
        // Set before the curve, so the byte check can tell a commit of the whole displayed picture
        // from one of the curve alone.
        w.colours.findChild<QSlider *>(QStringLiteral("brightness_slider"))->setValue(10);
        QCOMPARE(w.tab.brightness(), 10);
        // The panel learns from this answer whether the frame took the picture. When
        // copyDisplayToData refuses, as for gray8, the panel gets NotCopied and the brightness has
        // to stay at 10.
        w.colours.setCurveCommitHook([&w] {
            return w.tab.copyDisplayToData() ? AdvancePanel::CurveCommit::Copied
                                             : AdvancePanel::CurveCommit::NotCopied;
        });
        QVector<double> table;
        // Each emission overwrites the copy, so the table left at the end is the last one sent.
        // The red table is enough, because the check below applies it to the bytes of all three
        // channels.
        QObject::connect(&w.colours, &AdvancePanel::SetColorTable,
                         [&table](int, QVector<double> &r, QVector<double> &, QVector<double> &) {
                             table = r;
                         });
        TvTest::ScriptedDialogs dialogs;
        dialogs.answerDialogResult(QDialog::Accepted, [&](QDialog *d) {
            auto *editor = qobject_cast<CCurveWidget *>(d);
            editor->show();
            editor->layout()->activate();
            CCurvePlot *plot = editor->curvePlot();
            plot->plot()->replot();
            const QPoint pos = plot->toWidget(QPointF(100, 150));
            TvTest::sendPointer(plot->plot(), QEvent::MouseButtonDblClick, pos);
            TvTest::sendPointer(plot->plot(), QEvent::MouseButtonRelease, pos);
        });
        // The refusal message comes after the editor, so its answer is queued second and its text
        // is found at index 1 of the shown dialogs.
        if (!copied)
            dialogs.answerButton(QMessageBox::Ok);
        QTest::mouseClick(w.colours.findChild<QPushButton *>(QStringLiteral("pushButton_curve")),
                          Qt::LeftButton);
        TV_VERIFY_DIALOGS(dialogs);
        QCOMPARE(table.size(), 256);
        QVERIFY(std::abs(table[100] - 150) <= 1);

        const QByteArray after = frameBytes(frame);
        if (copied) {
            // What was shown is kept: every byte of every row with the
            // brightness of 10, then through the table.
            QCOMPARE(after.size(), before.size());
            // Brightness is added and clamped before the lookup: a byte of 100 must become
            // table[110], and 250 must become table[255] instead of reading past the end.
            for (int i = 0; i < before.size(); ++i)
                QCOMPARE(int(uchar(after[i])), int(table[std::min(255, uchar(before[i]) + 10)]));
            QCOMPARE(w.tab.brightness(), 0); // the other adjustments start again
        } else {
            QCOMPARE(dialogs.shown().at(1).text,
                     QStringLiteral("The tone curve can only be applied to 8-bit colour images."));
            QCOMPARE(after, before);
            QCOMPARE(w.tab.brightness(), 10);
        }
    }

    void defaultResetsTheViewerButMirror()
    {
        Wiring w;
        w.tab.setData(rampFrame(2), false);
        // Mirror and flip are set on the tab directly, as the two states that the default button
        // has to leave alone.
        w.tab.setMirror(true);
        w.tab.setFlip(true);
        auto *brightness = w.colours.findChild<QSlider *>(QStringLiteral("brightness_slider"));
        brightness->setValue(40);
        w.colours.findChild<QSpinBox *>(QStringLiteral("red_spinBox"))->setValue(-20);
        // Confirms that the panel's values reached the tab; without this, the zeros after the
        // click would prove nothing.
        QCOMPARE(w.tab.brightness(), 40);
        QCOMPARE(w.tab.redScale(), -20);
        QTest::mouseClick(w.colours.findChild<QPushButton *>(QStringLiteral("default_button")),
                          Qt::LeftButton);
        QCOMPARE(w.tab.brightness(), 0);
        QCOMPARE(w.tab.redScale(), 0);
        QVERIFY(w.tab.isMirror());
        QVERIFY(w.tab.isFlip());

        // Loading the tab's values back sends nothing that changes them.
        w.tab.setContrast(30);
        // Contrast was changed on the tab alone, so the slider must move to 30 through this call.
        // The seven numbers and four flags are told apart by position only: swapping two of the
        // same type would still compile.
        w.colours.LoadViewerParameters(w.tab.redScale(), w.tab.greenScale(), w.tab.blueScale(),
                                       w.tab.brightness(), w.tab.contrast(), w.tab.hue(),
                                       w.tab.saturation(), w.tab.isGrayScale(), w.tab.isMirror(),
                                       w.tab.isFlip(), w.tab.isInvert());
        QCOMPARE(w.colours.findChild<QSlider *>(QStringLiteral("contrast_slider"))->value(), 30);
        QCOMPARE(w.tab.contrast(), 30);
    }
};

TV_TEST_MAIN(TestPanelWiring)
#include "tst_panelwiring.moc"
