/*
 * Checks how MessageDialog returns an answer from exec(), both when a user acts on it and when a
 * script supplies the result, and how it is set up before it is shown. The user cases need an
 * action queued before exec() blocks; the scripted ones need the answer registered before it. A
 * last test covers the settings key carried by CheckBox.
 */
#include "testkit.h"

#include "scripteddialogs.h"

#include "component/checkbox.h"
#include "component/messagedialog.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

using ORVIK::UI::MessageDialog;

class TestMessageDialog : public QObject
{
    Q_OBJECT

private slots:
    void userAnswers_data();
    void userAnswers();
    void scriptAnswersThroughTheSeam_data();
    void scriptAnswersThroughTheSeam();
    void form();
    void checkBoxCarriesItsKey();
};

void TestMessageDialog::userAnswers_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("result");

    QTest::newRow("Yes") << "yes" << int(QDialog::Accepted);
    QTest::newRow("No") << "no" << int(QDialog::Rejected);
    // Closing the window or pressing Escape counts as No, so a dismissed prompt does not trigger
    // what it asks about.
    QTest::newRow("window close box") << "close" << int(QDialog::Rejected);
    QTest::newRow("Escape") << "escape" << int(QDialog::Rejected);
}

void TestMessageDialog::userAnswers()
{
    QFETCH(QString, how);
    QFETCH(int, result);

    MessageDialog dialog("Prompt", "16-bit grayscale image will be saved in TIF format,Click OK to save it");
    // exec() blocks until the dialog is answered, so the action is queued first and runs once the
    // dialog's event loop is turning. With the dialog as context, the timer is dropped if the
    // dialog goes away.
    QTimer::singleShot(0, &dialog, [&dialog, how] {
        if (how == "yes")
            dialog.yesButton()->click();
        else if (how == "no")
            dialog.noButton()->click();
        else if (how == "close")
            dialog.close();
        else
            QTest::keyClick(&dialog, Qt::Key_Escape);
    });
    QCOMPARE(dialog.exec(), result);
    QVERIFY(!dialog.isVisible());
}

void TestMessageDialog::scriptAnswersThroughTheSeam_data()
{
    QTest::addColumn<int>("answer");

    QTest::newRow("Accepted") << int(QDialog::Accepted);
    QTest::newRow("Rejected") << int(QDialog::Rejected);
}

void TestMessageDialog::scriptAnswersThroughTheSeam()
{
    QFETCH(int, answer);

    TvTest::ScriptedDialogs dialogs;
    dialogs.answerDialogResult(answer);
    MessageDialog dialog("Information", "Need restart,Restart now?");
    QCOMPARE(dialog.exec(), answer);
    // One recorded dialog shows that exec() went through the script, which identifies it by title
    // and object name.
    QCOMPARE(dialogs.shown().size(), 1);
    QCOMPARE(dialogs.shown().first().title, QString("Information"));
    QCOMPARE(dialogs.shown().first().objectName, QString("ORVIK__UI__MessageDialog"));
    TV_VERIFY_DIALOGS(dialogs);
}

void TestMessageDialog::form()
{
    // Declared before the dialog so that it is destroyed after it. The other way round, the owner
    // would delete its child, which lives on the stack.
    QWidget owner;
    MessageDialog dialog("Title", "Question?", &owner);
    QCOMPARE(dialog.parentWidget(), &owner);
    QCOMPARE(dialog.windowTitle(), QString("Title"));
    QCOMPARE(dialog.label()->text(), QString("Question?"));
    QCOMPARE(dialog.label()->objectName(), QString("label"));
    QCOMPARE(dialog.label()->font().pointSize(), 12);
    QCOMPARE(dialog.yesButton()->text(), QString("Yes"));
    QCOMPARE(dialog.noButton()->text(), QString("No"));
    QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));
    // Modality is not set at construction; exec() applies it for as long as it runs.
    QVERIFY(!dialog.isModal());
    QCOMPARE(dialog.locale(), QLocale(QLocale::English, QLocale::UnitedStates));
}

void TestMessageDialog::checkBoxCarriesItsKey()
{
    CheckBox box;
    QCOMPARE(box.iniKey(), QString());
    box.setIniKey("CameraParameter");
    QCOMPARE(box.iniKey(), QString("CameraParameter"));
    box.setChecked(true);
    // Changing the check state must leave the key as it was.
    QCOMPARE(box.iniKey(), QString("CameraParameter"));
}

TV_TEST_MAIN(TestMessageDialog)
#include "tst_messagedialog.moc"
