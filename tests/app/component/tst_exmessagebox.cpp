/*
 * Checks the message box that informationEx, warningEx and questionEx share: prepare() derives its
 * buttons, icon and margins from an icon number, and the box then runs through DialogSeam. The
 * tests of prepare() and of the width use a box of their own. The others reach the one behind
 * ExMessageBox::instance(), which keeps its last text and buttons between calls, so they set up
 * what they compare. A script with its answer queued must be in place before the shared box runs,
 * or a real modal box would block.
 */
#include "testkit.h"

#include "component/exmessagebox.h"
#include "scripteddialogs.h"

#include <QLayout>
#include <QPointer>

using ORVIK::GLOBAL::ExMessageBox;
using ORVIK::UI::DialogRequest;

// The data columns below hold these types, and QFETCH needs them known to the metatype system.
Q_DECLARE_METATYPE(QMessageBox::StandardButtons)
Q_DECLARE_METATYPE(QMessageBox::StandardButton)
Q_DECLARE_METATYPE(QMessageBox::Icon)

namespace {

// A box without a layout gives zero margins, so a comparison fails instead of following a null
// pointer.
QMargins boxMargins(QMessageBox *box)
{
    return box->layout() ? box->layout()->contentsMargins() : QMargins();
}

} // namespace

class TestExMessageBox : public QObject
{
    Q_OBJECT

private slots:
    void prepareSetsButtonsByIcon_data();
    void prepareSetsButtonsByIcon();
    void exFunctionsRunTheSharedBox_data();
    void exFunctionsRunTheSharedBox();
    void sharedBoxKeepsLastMessage();
    void buttonNotOfferedIsCancelled();
    void neverNarrowerThan400_data();
    void neverNarrowerThan400();
    void sharedBoxOutlivesFirstCallersParent();
};

// Icon numbers in the rows are 0 none, 1 information, 2 warning, 3 critical and 4 question.
// Preparing twice shows what is left from the first call: an icon from 1 to 4 replaces the
// buttons, anything else keeps those already there.
void TestExMessageBox::prepareSetsButtonsByIcon_data()
{
    QTest::addColumn<int>("firstIcon"); // -1: no first prepare
    QTest::addColumn<int>("secondIcon");
    QTest::addColumn<QMessageBox::StandardButtons>("buttons");
    QTest::addColumn<QMessageBox::Icon>("icon");

    const QMessageBox::StandardButtons yesNo = QMessageBox::Yes | QMessageBox::No;
    QTest::newRow("none after question keeps Yes/No") << 4 << 0 << yesNo << QMessageBox::NoIcon;
    // 4 sets Yes and No, then 2 has to leave Ok alone; adding to the earlier buttons would give
    // three.
    QTest::newRow("warning after question gives OK")
        << 4 << 2 << QMessageBox::StandardButtons(QMessageBox::Ok) << QMessageBox::Warning;
    QTest::newRow("question after information") << 1 << 4 << yesNo << QMessageBox::Question;
    QTest::newRow("critical") << -1 << 3 << QMessageBox::StandardButtons(QMessageBox::Ok)
                              << QMessageBox::Critical;
    QTest::newRow("information") << -1 << 1 << QMessageBox::StandardButtons(QMessageBox::Ok)
                                 << QMessageBox::Information;
    QTest::newRow("none on a fresh box adds nothing")
        << -1 << 0 << QMessageBox::StandardButtons(QMessageBox::NoButton) << QMessageBox::NoIcon;
    // 9 is no known icon: the icon becomes NoIcon, and the Yes and No set by the 4 stay.
    QTest::newRow("unknown icon counts as none") << 4 << 9 << yesNo << QMessageBox::NoIcon;
    QTest::newRow("negative icon counts as none")
        << 2 << -3 << QMessageBox::StandardButtons(QMessageBox::Ok) << QMessageBox::NoIcon;
}

void TestExMessageBox::prepareSetsButtonsByIcon()
{
    QFETCH(int, firstIcon);
    QFETCH(int, secondIcon);
    QFETCH(QMessageBox::StandardButtons, buttons);
    QFETCH(QMessageBox::Icon, icon);

    // A fresh box for each row, so that no buttons are carried over from the row before.
    ExMessageBox box;
    if (firstIcon >= 0)
        ExMessageBox::prepare(&box, "first", "first text", firstIcon);
    ExMessageBox::prepare(&box, "Title", "Text", secondIcon);

    QCOMPARE(box.standardButtons(), buttons);
    QCOMPARE(box.icon(), icon);
    QCOMPARE(box.windowTitle(), QString("Title"));
    QCOMPARE(box.text(), QString("Text"));
    // The right margin is 50 for questions too; the 100 expected in the shared-box test appears
    // only after questionEx.
    QCOMPARE(boxMargins(&box), QMargins(50, 20, 50, 20));
    // prepare() only sets the box up; showing it is left to the caller.
    QVERIFY(!box.isVisible());
}

void TestExMessageBox::exFunctionsRunTheSharedBox_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<QMessageBox::StandardButtons>("buttons");
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::addColumn<QMessageBox::Icon>("icon");
    // Only the right margin varies: 100 after questionEx, 50 after the other two.
    QTest::addColumn<int>("rightMargin");

    QTest::newRow("information") << "information"
                                 << QMessageBox::StandardButtons(QMessageBox::Ok)
                                 << QMessageBox::Ok << QMessageBox::Information << 50;
    QTest::newRow("warning ok/cancel") << "warning" << (QMessageBox::Ok | QMessageBox::Cancel)
                                       << QMessageBox::Cancel << QMessageBox::Warning << 50;
    QTest::newRow("question yes") << "question" << (QMessageBox::Yes | QMessageBox::No)
                                  << QMessageBox::Yes << QMessageBox::Question << 100;
    QTest::newRow("question no") << "question" << (QMessageBox::Yes | QMessageBox::No)
                                 << QMessageBox::No << QMessageBox::Question << 100;
}

void TestExMessageBox::exFunctionsRunTheSharedBox()
{
    QFETCH(QString, function);
    QFETCH(QMessageBox::StandardButtons, buttons);
    QFETCH(QMessageBox::StandardButton, answer);
    QFETCH(QMessageBox::Icon, icon);
    QFETCH(int, rightMargin);

    TvTest::ScriptedDialogs dialogs;
    dialogs.answerButton(answer);
    // No standard button has the value -1, so a result that was never assigned cannot match the
    // answer.
    int clicked = -1;
    if (function == "information")
        clicked = ExMessageBox::informationEx(nullptr, "Info", "Message", buttons,
                                              QMessageBox::NoButton);
    else if (function == "warning")
        clicked = ExMessageBox::warningEx(nullptr, "Info", "Message", buttons,
                                          QMessageBox::NoButton);
    else
        clicked = ExMessageBox::questionEx(nullptr, "Info", "Message", buttons,
                                           QMessageBox::NoButton);

    QCOMPARE(clicked, int(answer));
    TV_VERIFY_DIALOGS(dialogs);
    QCOMPARE(dialogs.shown().size(), 1);
    const DialogRequest &shown = dialogs.shown().first();
    QCOMPARE(shown.kind, DialogRequest::MessageBox);
    QCOMPARE(shown.title, QString("Info"));
    QCOMPARE(shown.text, QString("Message"));
    QCOMPARE(shown.icon, icon);
    QCOMPARE(shown.buttons, buttons);

    // The shared box stays alive after the call with its last settings, so they can be compared
    // with the request that was logged.
    ExMessageBox *box = ExMessageBox::instance().data();
    QVERIFY(box);
    QCOMPARE(boxMargins(box), QMargins(50, 20, rightMargin, 20));
    QCOMPARE(box->icon(), icon);
    QCOMPARE(box->standardButtons(), buttons);
}

void TestExMessageBox::sharedBoxKeepsLastMessage()
{
    TvTest::ScriptedDialogs dialogs;
    dialogs.answerButton(QMessageBox::Yes);
    QCOMPARE(ExMessageBox::questionEx(nullptr, "Ask", "Go on?"), QMessageBox::Yes);

    // A prepare with no icon reuses the question's buttons on the shared box.
    QSharedPointer<ExMessageBox> &holder = ExMessageBox::instance(nullptr);
    // Icon 0 leaves the buttons alone, so the box still offers the Yes and No of the question
    // above, and No is a valid answer for the second run.
    ExMessageBox::prepare(holder.data(), "Again", "Still go on?", 0);
    dialogs.answerButton(QMessageBox::No);
    QCOMPARE(ExMessageBox::run(holder.data()), int(QMessageBox::No));

    TV_VERIFY_DIALOGS(dialogs);
    QCOMPARE(dialogs.shown().size(), 2);
    QCOMPARE(dialogs.shown().at(1).title, QString("Again"));
    QCOMPARE(dialogs.shown().at(1).buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(holder->text(), QString("Still go on?"));
    // Asking with or without a parent argument yields the same box.
    QCOMPARE(ExMessageBox::instance().data(), holder.data());
}

void TestExMessageBox::buttonNotOfferedIsCancelled()
{
    TvTest::ScriptedDialogs dialogs;
    // Yes is not among warningEx's default buttons. The call returns Ok and the script keeps one
    // problem, which is why the usual final check is not made here.
    dialogs.answerButton(QMessageBox::Yes);
    QCOMPARE(ExMessageBox::warningEx(nullptr, "Warn", "Careful"), int(QMessageBox::Ok));
    QCOMPARE(dialogs.problems().size(), 1);
}

// The requested widths lie just below the limit (399), far below it (1 and 100) and above it
// (800).
void TestExMessageBox::neverNarrowerThan400_data()
{
    QTest::addColumn<int>("icon");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("requestedWidth");

    QTest::newRow("short text") << 1 << "x" << 100;
    QTest::newRow("question") << 4 << "Go?" << 399;
    QTest::newRow("no icon") << 0 << "" << 1;
    QTest::newRow("long text asked wide") << 2 << QString(300, QChar('w')) << 800;
}

void TestExMessageBox::neverNarrowerThan400()
{
    QFETCH(int, icon);
    QFETCH(QString, text);
    QFETCH(int, requestedWidth);

    ExMessageBox box;
    ExMessageBox::prepare(&box, "Title", text, icon);
    // show() returns at once where exec() would block, so this needs no script. The wait that
    // follows lets the layout settle before the width is read.
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QVERIFY(box.width() >= 400);
    // The resize tries to go below the limit. Events are processed before measuring again, so that
    // a layout pass still pending cannot shrink the box unnoticed.
    box.resize(requestedWidth, box.height());
    QCoreApplication::processEvents();
    QVERIFY2(box.width() >= 400, qPrintable(QString::number(box.width())));
    QVERIFY(box.minimumWidth() >= 400);
}

void TestExMessageBox::sharedBoxOutlivesFirstCallersParent()
{
    auto *parent = new QWidget;
    // The box may already exist from an earlier test; either way it must not become a child of
    // this widget.
    QPointer<ExMessageBox> box = ExMessageBox::instance(parent).data();
    QVERIFY(box);
    QCOMPARE(box->parent(), nullptr);
    // Deleting a QWidget deletes its children. With the box as a child, the QPointer would be null
    // on the next line.
    delete parent;
    QVERIFY(box);
    QWidget laterCaller;
    // A different parent in a later call does not create a second box.
    QCOMPARE(ExMessageBox::instance(&laterCaller).data(), box.data());

    TvTest::ScriptedDialogs dialogs;
    dialogs.answerButton(QMessageBox::Ok);
    QCOMPARE(ExMessageBox::informationEx(nullptr, "After", "Parent gone"),
             int(QMessageBox::Ok));
    TV_VERIFY_DIALOGS(dialogs);
}

TV_TEST_MAIN(TestExMessageBox)
#include "tst_exmessagebox.moc"
