/*
 * Drives a number field with a pop-up slider through its own widgets and checks the integers that
 * its valueChanged signal carries. Each _data slot fills a table, and Qt Test runs the slot of the
 * same name once for each row. The spy is mostly attached after the setup calls, since those emit
 * too, and values() turns its record into a list, so one comparison covers the number, order and
 * content of the emissions. The later slots work on the pop-up: its slider, the wheel and its
 * closing.
 */
#include "testkit.h"

#include "component/cintvalidator.h"
#include "component/floatslider.h"
#include "component/valueslider.h"
#include "component/expendslider.h"

#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QWheelEvent>

using ORVIK::UI::FloatSlider;
using ORVIK::UI::ValueSlider;

namespace {

// Takes the first argument of each recorded emission and leaves the spy as it was. An empty list
// means that no signal came.
QList<int> values(const QSignalSpy &spy)
{
    QList<int> out;
    for (const QList<QVariant> &call : spy)
        out << call.at(0).toInt();
    return out;
}

// sendEvent delivers at once and needs no visible target, so the wheel also reaches the pop-up
// while it is hidden. Only the angle delta is filled; 120 is one notch of a common mouse wheel.
void sendWheel(QWidget *widget, int deltaY)
{
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    QWheelEvent wheel(at, widget->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, deltaY),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(widget, &wheel);
}

} // namespace

class TestValueSlider : public QObject
{
    Q_OBJECT

private slots:
    void validator_data();
    void validator();
    void typingIsRefusedKeyByKey_data();
    void typingIsRefusedKeyByKey();
    void programmaticChangesEmit_data();
    void programmaticChangesEmit();
    void stepButtonsClampAndEmit_data();
    void stepButtonsClampAndEmit();
    void editingFinishedReadsAndClamps_data();
    void editingFinishedReadsAndClamps();
    void sliderEmitsOnlyAtRelease();
    void wheelOverPopupStepsAndOpensIt_data();
    void wheelOverPopupStepsAndOpensIt();
    void popupOpensBelowFieldAndClosesOnDeactivation();
    void formNames();
};

// Invalid means that no further typing can repair the text, and a line edit refuses such a key.
// Intermediate lets the text stand while it can still grow into the range.
void TestValueSlider::validator_data()
{
    QTest::addColumn<int>("bottom");
    QTest::addColumn<int>("top");
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("state");

    const int ok = QValidator::Acceptable;
    const int more = QValidator::Intermediate;
    const int no = QValidator::Invalid;
    QTest::newRow("empty") << 0 << 255 << "" << more;
    QTest::newRow("30 in 0-255") << 0 << 255 << "30" << ok;
    QTest::newRow("300 in 0-255") << 0 << 255 << "300" << no;
    QTest::newRow("256 in 0-255") << 0 << 255 << "256" << no;
    QTest::newRow("1 in 10-10000 (prefix)") << 10 << 10000 << "1" << more;
    QTest::newRow("15 in 10-10000") << 10 << 10000 << "15" << ok;
    QTest::newRow("10001 in 10-10000") << 10 << 10000 << "10001" << no;
    // 9 is below 10, yet one more digit gives 90 to 99.
    QTest::newRow("9 in 10-99 (prefix of 90s)") << 10 << 99 << "9" << more;
    QTest::newRow("0 in 10-99 (leading zero)") << 10 << 99 << "0" << more;
    QTest::newRow("lone minus, negative bottom") << -10 << 10 << "-" << more;
    QTest::newRow("lone minus, bottom 0") << 0 << 255 << "-" << no;
    QTest::newRow("-5 in -10..10") << -10 << 10 << "-5" << ok;
    QTest::newRow("-11 in -10..10") << -10 << 10 << "-11" << no;
    // -1 lies above -50, but two more zeros give -100, which is in range.
    QTest::newRow("-1 in -100..-50 (prefix)") << -100 << -50 << "-1" << more;
    QTest::newRow("-5 in 0-255") << 0 << 255 << "-5" << no;
    QTest::newRow("letters") << 0 << 255 << "1a" << no;
    QTest::newRow("blank inside") << 0 << 255 << "1 2" << no;
    QTest::newRow("plus sign") << 0 << 255 << "+5" << no;
    QTest::newRow("too long for int") << 0 << 255 << "999999999999" << no;
}

void TestValueSlider::validator()
{
    QFETCH(int, bottom);
    QFETCH(int, top);
    QFETCH(QString, input);
    QFETCH(int, state);

    CIntValidator validator(bottom, top);
    // validate() takes the text and the cursor position by reference, so both have to be
    // variables.
    int pos = input.size();
    QCOMPARE(int(validator.validate(input, pos)), state);
}

void TestValueSlider::typingIsRefusedKeyByKey_data()
{
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("text");

    // 3 and 30 are accepted; the last 0 would make 300, so that key is dropped and 30 stays.
    QTest::newRow("300 into 0-255") << 0 << 255 << "300" << "30";
    QTest::newRow("15 into 10-10000") << 10 << 10000 << "15" << "15";
    QTest::newRow("-7 into -10..10") << -10 << 10 << "-7" << "-7";
    // The minus is refused because the bottom is 0, and the 7 that follows is still taken.
    QTest::newRow("-7 into 0-255") << 0 << 255 << "-7" << "7";
    QTest::newRow("letters into 0-255") << 0 << 255 << "a1b2" << "12";
}

void TestValueSlider::typingIsRefusedKeyByKey()
{
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(QString, keys);
    QFETCH(QString, text);

    ValueSlider field;
    // The range has to be set before the keys arrive, as they are judged against it. clear() then
    // removes whatever text the call left.
    field.setRange(min, max, 1);
    field.lineEdit()->clear();
    QTest::keyClicks(field.lineEdit(), keys);
    QCOMPARE(field.lineEdit()->text(), text);
}

void TestValueSlider::programmaticChangesEmit_data()
{
    QTest::addColumn<int>("initial");
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("emitted");

    QTest::newRow("value inside new range") << 100 << 0 << 255 << 100;
    QTest::newRow("value above new range") << 200 << 0 << 150 << 150;
    QTest::newRow("value below new range") << 0 << 10 << 10000 << 10;
}

// setRange pulls the value into the new limits, 200 with 0-150 becoming 150, and emits once even
// if the value was inside already.
void TestValueSlider::programmaticChangesEmit()
{
    QFETCH(int, initial);
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(int, emitted);

    ValueSlider field;
    QCOMPARE(field.lineEdit()->text(), QString()); // empty until a value is set
    QSignalSpy changes(&field, &ValueSlider::valueChanged);
    field.setValue(initial);
    QCOMPARE(values(changes), QList<int>{initial});
    QCOMPARE(field.lineEdit()->text(), QString::number(initial));

    changes.clear();
    field.setRange(min, max, 1);
    QCOMPARE(values(changes), QList<int>{emitted});
    QCOMPARE(field.value(), emitted);
    QCOMPARE(field.lineEdit()->text(), QString::number(emitted));

    // setValue reports also when nothing changed.
    changes.clear();
    field.setValue(emitted);
    QCOMPARE(values(changes), QList<int>{emitted});
}

// A step past a limit stops there: 250 + 10 gives 255 and 5 - 10 gives 0. At the limit the click
// still emits, with the value unchanged.
void TestValueSlider::stepButtonsClampAndEmit_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("emitted");

    QTest::newRow("+ at maximum") << 255 << 1 << "btn_add" << 255;
    QTest::newRow("+ near maximum") << 250 << 10 << "btn_add" << 255;
    QTest::newRow("+ inside") << 100 << 10 << "btn_add" << 110;
    QTest::newRow("- at minimum") << 0 << 1 << "btn_minus" << 0;
    QTest::newRow("- near minimum") << 5 << 10 << "btn_minus" << 0;
    QTest::newRow("- inside") << 100 << 10 << "btn_minus" << 90;
}

void TestValueSlider::stepButtonsClampAndEmit()
{
    QFETCH(int, start);
    QFETCH(int, step);
    QFETCH(QString, button);
    QFETCH(int, emitted);

    ValueSlider field;
    field.setRange(0, 255, step);
    field.setValue(start);
    QSignalSpy changes(&field, &ValueSlider::valueChanged);
    auto *pressed = field.popup()->findChild<QPushButton *>(button);
    QVERIFY(pressed);
    pressed->click();
    // Just one entry: moving the slider along with the value must not report a second time.
    QCOMPARE(values(changes), QList<int>{emitted});
    QCOMPARE(field.lineEdit()->text(), QString::number(emitted));
    QCOMPARE(field.popup()->slider()->value(), emitted);
}

void TestValueSlider::editingFinishedReadsAndClamps_data()
{
    QTest::addColumn<bool>("withRange");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("emitted");

    QTest::newRow("no number, before setRange") << false << "abc" << 0;
    QTest::newRow("above 255, before setRange") << false << "999" << 255;
    QTest::newRow("below minimum, before setRange") << false << "-4" << 0;
    QTest::newRow("number inside range") << true << "42" << 42;
}

// setText bypasses the validator, and the signal is emitted by hand because a line edit withholds
// it for text that its validator rejects. That brings abc, 999 and -4 to the field's own reading,
// which gives 0, 255 and 0 with the limits in force before setRange.
void TestValueSlider::editingFinishedReadsAndClamps()
{
    QFETCH(bool, withRange);
    QFETCH(QString, text);
    QFETCH(int, emitted);

    ValueSlider field;
    if (withRange)
        field.setRange(10, 100, 1);
    QSignalSpy changes(&field, &ValueSlider::valueChanged);
    field.lineEdit()->setText(text);
    emit field.lineEdit()->editingFinished();
    QCOMPARE(values(changes), QList<int>{emitted});
    QCOMPARE(field.lineEdit()->text(), QString::number(emitted));
    QCOMPARE(field.value(), emitted);
}

void TestValueSlider::sliderEmitsOnlyAtRelease()
{
    ValueSlider field;
    field.setRange(0, 255, 1);
    QSignalSpy changes(&field, &ValueSlider::valueChanged);
    ExpendSlider *slider = field.popup()->slider();
    slider->setSliderDown(true);
    // A value passed during the drag, 77 here, is not reported; the release reports the last one.
    slider->setValue(77);
    slider->setValue(80);
    QCOMPARE(changes.size(), 0);
    slider->setSliderDown(false); // sliderReleased
    QCOMPARE(values(changes), QList<int>{80});
    QCOMPARE(field.value(), 80);
}

void TestValueSlider::wheelOverPopupStepsAndOpensIt_data()
{
    QTest::addColumn<bool>("onSlider");
    QTest::addColumn<int>("delta");
    QTest::addColumn<QList<int>>("emitted");

    QTest::newRow("up on the pop-up") << false << 120 << QList<int>{105};
    QTest::newRow("down on the pop-up") << false << -120 << QList<int>{95};
    // No step is made and nothing is emitted, but the pop-up is still expected to open.
    QTest::newRow("zero on the pop-up") << false << 0 << QList<int>{};
    QTest::newRow("up on the slider") << true << 120 << QList<int>{105};
    QTest::newRow("down on the slider") << true << -120 << QList<int>{95};
}

// With a step of 5, one notch moves 100 to 105 or 95. The single entry shows that slider and
// pop-up do not both count the same turn.
void TestValueSlider::wheelOverPopupStepsAndOpensIt()
{
    QFETCH(bool, onSlider);
    QFETCH(int, delta);
    QFETCH(QList<int>, emitted);

    ValueSlider field;
    field.setRange(0, 255, 5);
    field.setValue(100);
    QSignalSpy changes(&field, &ValueSlider::valueChanged);
    QVERIFY(!field.popup()->isVisible());
    if (onSlider)
        sendWheel(field.popup()->slider(), delta);
    else
        sendWheel(field.popup(), delta);
    QCOMPARE(values(changes), emitted);
    // The field's filter opens the pop-up only for wheels on the pop-up itself.
    QCOMPARE(field.popup()->isVisible(), !onSlider);
}

void TestValueSlider::popupOpensBelowFieldAndClosesOnDeactivation()
{
    QWidget window;
    auto *field = new ValueSlider(&window);
    // Off the window's corner, so a pop-up placed in window coordinates instead of screen
    // coordinates fails the position check.
    field->move(30, 40);
    field->setRange(0, 255, 1);
    field->setValue(12);
    window.resize(400, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QSignalSpy changes(field, &ValueSlider::valueChanged);
    field->findChild<QToolButton *>("down_btn")->click();
    FloatSlider *popup = field->popup();
    QVERIFY(popup->isVisible());
    QVERIFY(!popup->isModal());
    // bottomLeft() of a QRect lies on its last row, height - 1, so the pop-up covers that one row.
    QCOMPARE(popup->pos(), field->mapToGlobal(field->rect().bottomLeft()));
    QVERIFY(popup->windowFlags() & Qt::FramelessWindowHint);

    popup->activateWindow();
    // The pop-up has to be active first; otherwise activating the other window would bring it no
    // deactivation.
    QVERIFY(QTest::qWaitForWindowActive(popup));
    QWidget other;
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    QTRY_VERIFY(!popup->isVisible());
    // Leaving the line edit finishes its edit, which reports the value again.
    for (int reported : values(changes))
        QCOMPARE(reported, 12);
    QCOMPARE(field->value(), 12);
    QCOMPARE(field->lineEdit()->text(), QString("12"));
}

// findChild looks widgets up by such names. The pop-up is a window of its own but a child of the
// field, which therefore deletes it.
void TestValueSlider::formNames()
{
    ValueSlider field;
    QCOMPARE(field.objectName(), QString("ORVIK__UI__ValueSlider"));
    QVERIFY(field.findChild<QLineEdit *>("value_edit_line"));
    QCOMPARE(field.popup()->objectName(), QString("ORVIK__UI__FloatSlider"));
    QCOMPARE(field.popup()->parent(), &field);
    QCOMPARE(field.popup()->slider()->objectName(), QString("slider"));
    QCOMPARE(field.popup()->slider()->minimumWidth(), 120);
    QCOMPARE(field.popup()->slider()->maximumWidth(), 120);
    QCOMPARE(field.popup()->slider()->minimum(), 0);
    QCOMPARE(field.popup()->slider()->maximum(), 255);
}

// The moc file is included because the Q_OBJECT class is declared in this source file, and it has
// to follow that class.
TV_TEST_MAIN(TestValueSlider)
#include "tst_valueslider.moc"
