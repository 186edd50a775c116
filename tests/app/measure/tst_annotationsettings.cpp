/*
 * Compares the shared annotation settings record with its expected starting values, once as first
 * seen and once after five fields were changed and the record was reset. Both checks use the same
 * list of comparisons.
 */
#include "testkit.h"

#include "annotationsettings.h"

class TstAnnotationSettings : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs slots in declaration order, so this one sees the record before the other test
    // writes to it.
    void startValues();
    void resetRestoresThem();
};

void TstAnnotationSettings::startValues()
{
    const AnnotationSettings &s = annotationSettings();
    QCOMPARE(s.labelFont.family(), QStringLiteral("Arial"));
    QCOMPARE(s.labelFont.pointSize(), 10);
    QCOMPARE(s.textColor, QColor(Qt::white));
    QCOMPARE(s.lineColor, QColor(Qt::red));
    QCOMPARE(s.lineWidth, 3.0);
    QCOMPARE(s.lineStyle, int(Qt::SolidLine));
    QCOMPARE(s.decimals, 2);
    QCOMPARE(s.showLabels, true);
    QCOMPARE(s.pictureOpacity, 255u);
    QCOMPARE(s.keepPictureAspect, false);
    QCOMPARE(s.selectionSensitivity, 10.0f);
    QCOMPARE(s.handleSize, 3.0);
    QCOMPARE(s.loadedAnnotationScale, -1.0);
}

void TstAnnotationSettings::resetRestoresThem()
{
    AnnotationSettings &s = annotationSettings();
    // All five values differ from the starting ones, so a reset that skipped one of them would
    // fail.
    s.labelFont = QFont(QStringLiteral("DejaVu Sans"), 20);
    s.lineColor = Qt::green;
    s.decimals = 5;
    s.selectionSensitivity = 55.5f;
    s.loadedAnnotationScale = 0.25;
    resetAnnotationSettings();
    startValues();
}

TV_TEST_MAIN(TstAnnotationSettings)
#include "tst_annotationsettings.moc"
