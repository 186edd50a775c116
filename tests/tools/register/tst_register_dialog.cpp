// The setup tool's dialog itself: its controls in their order with their
// ids, every text whole within its control, the about box in the context
// menu, and no job run by building or closing it.

#include "testkit.h"

#include "registerdlg.h"

#include "scripteddialogs.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

// Each test builds its own dialog, and the tests share only the temporary root, which has to stay
// empty from the first test to the last.
class TestRegisterDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        // Set before any dialog exists. The root starts empty, so a file the tool writes below it
        // shows up in the directory listings that the tests check.
        qputenv("TV_SYSROOT", m_root.path().toUtf8());
    }
    void controls_data();
    void controls();
    void textsWhole();
    void aboutInContextMenu();

private:
    QTemporaryDir m_root;
};

void TestRegisterDialog::controls_data()
{
    // The ids are the object names of the controls, written as decimal text, and the last column
    // is the state right after OnInitDialog.
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("checked");
    QTest::newRow("OK") << "1" << "OK" << "QPushButton" << false;
    QTest::newRow("English") << "1001" << "English" << "QRadioButton" << false;
    QTest::newRow("Simplified") << "1002" << "Simplified Chinese" << "QRadioButton" << true;
    QTest::newRow("Traditional") << "1003" << "Traditional Chinese" << "QRadioButton" << false;
    QTest::newRow("USB") << "1004" << "UsbCamera" << "QCheckBox" << true;
    QTest::newRow("GigE") << "1005" << "GigeCamera" << "QCheckBox" << false;
}

void TestRegisterDialog::controls()
{
    QFETCH(QString, id);
    QFETCH(QString, text);
    QFETCH(QString, kind);
    QFETCH(bool, checked);
    CRegisterDlg dialog({"register"});
    // Called directly, so the starting state is checked without showing the dialog or entering its
    // event loop.
    QVERIFY(dialog.OnInitDialog());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Imaging device suite"));
    auto *button = dialog.findChild<QAbstractButton *>(id);
    QVERIFY(button);
    QCOMPARE(button->text(), text);
    // Compares the exact class name, so a control of a derived class would fail as well.
    QCOMPARE(QString::fromLatin1(button->metaObject()->className()), kind);
    QCOMPARE(button->isChecked(), checked);
    // Nothing of the machine was touched.
    QVERIFY(QDir(m_root.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

void TestRegisterDialog::textsWhole()
{
    CRegisterDlg dialog({"register"});
    dialog.show();
    // Sizes are read only once the window is on screen, when its layout has been applied.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QRect inside = dialog.rect();
    const auto buttons = dialog.findChildren<QAbstractButton *>();
    // One for each row of controls_data, so a control added to the dialog needs a row there and a
    // new count here.
    QCOMPARE(buttons.size(), 6);
    for (QAbstractButton *button : buttons) {
        // The width must reach the preferred size so that no text is cut off, while the height
        // only has to reach the minimum.
        QVERIFY2(button->width() >= button->sizeHint().width() && button->height() >= button->minimumSizeHint().height(),
                 qPrintable(QStringLiteral("%1 %2x%3 needs %4x%5").arg(button->text()).arg(button->width())
                                .arg(button->height()).arg(button->sizeHint().width())
                                .arg(button->minimumSizeHint().height())));
        // geometry() is relative to the parent widget, so this test and the ones against the group
        // boxes hold only while the buttons and boxes are direct children of the dialog.
        QVERIFY2(inside.contains(button->geometry()), qPrintable(button->text()));
    }
    for (QGroupBox *box : dialog.findChildren<QGroupBox *>()) {
        QVERIFY(box->width() >= box->fontMetrics().horizontalAdvance(box->title()));
        QVERIFY(inside.contains(box->geometry()));
    }
    // The drivers box holds both check boxes, the language box the radios.
    const auto boxes = dialog.findChildren<QGroupBox *>();
    // findChildren follows the order of the children, so the indexes below depend on the language
    // box coming before the drivers box.
    QCOMPARE(boxes.size(), 2);
    for (const char *id : {"1001", "1002", "1003"})
        QVERIFY(boxes[0]->geometry().contains(dialog.findChild<QWidget *>(id)->geometry()));
    for (const char *id : {"1004", "1005"})
        QVERIFY(boxes[1]->geometry().contains(dialog.findChild<QWidget *>(id)->geometry()));
    QVERIFY(!dialog.grab().isNull());
}

void TestRegisterDialog::aboutInContextMenu()
{
    CRegisterDlg dialog({"register"});
    // With this policy Qt builds the context menu from the widget's actions, so the single action
    // counted next is the whole menu.
    QCOMPARE(dialog.contextMenuPolicy(), Qt::ActionsContextMenu);
    QCOMPARE(dialog.actions().size(), 1);
    QAction *about = dialog.actions().first();
    QCOMPARE(about->text(), QStringLiteral("关于 Register(&A)..."));
    TvTest::ScriptedDialogs dialogs;
    // The answer is set up before the trigger, so that it is ready when the about box asks to be
    // shown.
    dialogs.answerDialogResult(QDialog::Accepted);
    about->trigger();
    // Exactly one dialog may appear, and the checks after it look at its kind and at the id it
    // carries as object name.
    QCOMPARE(dialogs.shown().size(), 1);
    QCOMPARE(dialogs.shown().first().kind, ORVIK::UI::DialogRequest::Dialog);
    QCOMPARE(dialogs.shown().first().objectName, QStringLiteral("100"));
    QVERIFY(QDir(m_root.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

TV_TEST_MAIN(TestRegisterDialog)
#include "tst_register_dialog.moc"
