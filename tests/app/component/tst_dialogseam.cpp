/*
 * Drives the static calls of DialogSeam in two modes: with a ScriptedDialogs object alive, which
 * answers requests from a queue and logs them, and with no script, where real Qt dialogs open and
 * a timer operates them. The table tests queue one answer, make the request through ask() and
 * compare the result as text, so a single test body covers paths, numbers, buttons and result
 * codes. The installed script is state shared by the whole process, so tests keep it in a local
 * scope and queue answers before the request that uses them.
 */
#include "testkit.h"

#include "component/dialogseam.h"
#include "fixtures.h"
#include "scripteddialogs.h"

#include <QApplication>
#include <QDir>
#include <QInputDialog>
#include <QPushButton>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <memory>

#include <functional>

using ORVIK::UI::DialogRequest;
using ORVIK::UI::DialogSeam;
using Kind = ORVIK::UI::DialogRequest::Kind;

// QTest::addColumn and QFETCH carry the type through the metatype system. The macro specialises a
// Qt template, so it has to stand at global scope, ahead of the first use.
Q_DECLARE_METATYPE(ORVIK::UI::DialogRequest::Kind)

namespace {

// Lets a data row pick an answer method of ScriptedDialogs as a plain value. It is a column apart
// from Kind because the two do not pair one to one: OpenFileNames is answered with Files or File,
// and Text serves the text, item and multi-line kinds.
enum class Answer { None, Button, File, Files, Text, Int, Double, DialogResult, Cancel };

// A dialog that keeps what its accept() saw, as real dialogs save their fields.
class NameDialog : public QDialog
{
public:
    NameDialog()
    {
        // prepareFillsTheDialog compares this name and the title below with the recorded request,
        // so they must change together with that test. ask() replaces the title with its own.
        setObjectName(QStringLiteral("nameDialog"));
        setWindowTitle(QStringLiteral("Name"));
        edit = new QLineEdit(this);
    }
    void accept() override
    {
        // The text is saved here and nowhere else. A script that set the result code without going
        // through accept() would leave acceptedText empty, and prepareFillsTheDialog would fail.
        acceptedText = edit->text();
        QDialog::accept();
    }
    // Owned by the dialog as its child; public so that scripts and modal actions can type into it.
    QLineEdit *edit;
    QString acceptedText;
};

// Asks through the seam as the program would and renders the result as text:
// "<value> <ok>" for input dialogs, joined paths for files.
QString ask(Kind kind, const QString &title)
{
    // Starts as true so that a cancelled request which left the flag untouched would render as
    // "ok" and fail the rows that expect "cancel".
    bool ok = true;
    switch (kind) {
    case DialogRequest::MessageBox:
        // The button is rendered as its number, the same form the data rows build with
        // QString::number.
        return QString::number(DialogSeam::messageBox(nullptr, QMessageBox::Question, title,
                                                      QStringLiteral("Sure?"),
                                                      QMessageBox::Yes | QMessageBox::No));
    case DialogRequest::OpenFileName:
        return DialogSeam::getOpenFileName(nullptr, title, QStringLiteral("/data"),
                                           QStringLiteral("Images (*.png)"));
    case DialogRequest::OpenFileNames:
        // Two paths give "/d/a|/d/b", one path has no separator, and an empty list gives an empty
        // string, which is what the cancel row expects.
        return DialogSeam::getOpenFileNames(nullptr, title).join('|');
    case DialogRequest::SaveFileName:
        return DialogSeam::getSaveFileName(nullptr, title);
    case DialogRequest::ExistingDirectory:
        return DialogSeam::getExistingDirectory(nullptr, title);
    case DialogRequest::Text: {
        // The initial text is "start", yet the cancelled row expects " cancel": a cancelled text
        // request has to come back empty, not with the text it began with.
        const QString v = DialogSeam::getText(nullptr, title, QStringLiteral("Name:"),
                                              QLineEdit::Normal, QStringLiteral("start"), &ok);
        return v + ' ' + (ok ? "ok" : "cancel");
    }
    case DialogRequest::Int: {
        // Start value 5 in the range 0 to 10. The data rows depend on these numbers: an answer of
        // 99 has to come back as 10, and cancelling has to return 5.
        const int v = DialogSeam::getInt(nullptr, title, QStringLiteral("Count:"), 5, 0, 10, 1, &ok);
        return QString::number(v) + ' ' + (ok ? "ok" : "cancel");
    }
    case DialogRequest::Double: {
        // 1.5 is the value a cancelled request returns. The answer 2.25 fits the two decimals
        // asked for, so it comes back without rounding.
        const double v =
            DialogSeam::getDouble(nullptr, title, QStringLiteral("Scale:"), 1.5, 0, 100, 2, &ok);
        return QString::number(v) + ' ' + (ok ? "ok" : "cancel");
    }
    case DialogRequest::Item: {
        // Index 1 makes "mm" the current item, which is what cancelling returns. The list is not
        // editable, and the scripted answer "cm" is one of its entries.
        const QString v = DialogSeam::getItem(nullptr, title, QStringLiteral("Unit:"),
                                              {"um", "mm", "cm"}, 1, false, &ok);
        return v + ' ' + (ok ? "ok" : "cancel");
    }
    case DialogRequest::MultiLineText: {
        const QString v = DialogSeam::getMultiLineText(nullptr, title, QStringLiteral("Note:"),
                                                       QStringLiteral("a\nb"), &ok);
        return v + ' ' + (ok ? "ok" : "cancel");
    }
    case DialogRequest::Dialog: {
        // The dialog lives on the stack and does not set WA_DeleteOnClose, so it must still exist
        // when exec() returns.
        NameDialog dialog;
        dialog.setWindowTitle(title);
        return QString::number(DialogSeam::exec(&dialog));
    }
    }
    // Each case above returns, so this is reached only by a kind that has no case.
    return QString();
}

// Converts a row's QVariant to the type its answer method takes. Buttons and dialog results both
// travel as int. None and Cancel ignore the value, and None leaves the queue as it was.
void queue(TvTest::ScriptedDialogs &dialogs, Answer answer, const QVariant &value)
{
    switch (answer) {
    case Answer::None: break;
    case Answer::Button: dialogs.answerButton(QMessageBox::StandardButton(value.toInt())); break;
    case Answer::File: dialogs.answerFile(value.toString()); break;
    case Answer::Files: dialogs.answerFiles(value.toStringList()); break;
    case Answer::Text: dialogs.answerText(value.toString()); break;
    case Answer::Int: dialogs.answerInt(value.toInt()); break;
    case Answer::Double: dialogs.answerDouble(value.toDouble()); break;
    case Answer::DialogResult: dialogs.answerDialogResult(value.toInt()); break;
    case Answer::Cancel: dialogs.answerCancel(); break;
    }
}

// Runs action on the next modal widget once it is shown (real dialogs), and
// again while that widget stays open (a file dialog may refuse accept() until
// its folder is listed). If it is still open after ten seconds it is closed,
// so a dialog the action cannot end fails the test instead of blocking it.
void whenModal(std::function<void(QWidget *)> action)
{
    // The timer has to outlive this function, which returns before the dialog opens; its timeouts
    // then run inside the dialog's own event loop. So whenModal() must be called before the
    // blocking seam call. qApp as parent deletes the timer if no dialog ever appears.
    auto *timer = new QTimer(qApp);
    timer->setInterval(10);
    // The lambda's captures are const copies, so the state that changes between timeouts sits
    // behind shared pointers. The inner QPointer turns null if the dialog is destroyed, which
    // keeps later timeouts from touching a dead widget.
    auto target = std::make_shared<QPointer<QWidget>>();
    auto acted = std::make_shared<QElapsedTimer>();
    QObject::connect(timer, &QTimer::timeout, [timer, action, target, acted] {
        // An elapsed timer is invalid until started, so this clock doubles as the flag that a
        // dialog has been taken on.
        if (acted->isValid()) {
            if (!*target || !(*target)->isVisible()) {
                timer->stop();
                // deleteLater() rather than delete, because this code runs inside the timer's own
                // signal.
                timer->deleteLater();
            } else if (acted->elapsed() > 10000) {
                (*target)->close();
            } else if (acted->elapsed() > 50) {
                // The clock is not restarted, so after a pause of 50 ms the action runs on each
                // timeout, about every 10 ms, until the dialog ends or ten seconds have passed. An
                // action must therefore give the same result when repeated, such as setting the
                // same text again.
                action(*target);
            }
            // Once a dialog is taken on, no other modal widget is picked up, so each expected
            // dialog needs a whenModal() call of its own.
            return;
        }
        if (QWidget *modal = QApplication::activeModalWidget()) {
            *target = modal;
            // Target and clock are set before the action runs. If the action processes events
            // itself, a timeout arriving meanwhile already finds the dialog taken.
            acted->start();
            action(modal);
        }
    });
    timer->start();
}

} // namespace

// Placed after the unnamed namespace closes, since the macro has to expand at global scope.
Q_DECLARE_METATYPE(Answer)

class TestDialogSeam : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs a slot once for each row that the slot of the same name with _data has filled
    // in.
    void answers_data();
    void answers();
    void cancelAndUnexpected_data();
    void cancelAndUnexpected();
    void wrongKindKeepsTheAnswer();
    void buttonNotOfferedIsAProblem();
    void leftoverAnswerFailsTheCheck();
    void requestRecordsTheDialog();
    void prepareFillsTheDialog();
    void deleteOnCloseDialogIsDeleted();
    void scriptsNestAndRestore();
    void realDialogsWithoutScript();
    void saveNameGetsTheFilterSuffix_data();
    void saveNameGetsTheFilterSuffix();
};

void TestDialogSeam::answers_data()
{
    // The rows below must stream their values in the order of these columns and with the same
    // types, or Qt Test stops the run.
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("expected");

    QTest::newRow("message box") << DialogRequest::MessageBox << Answer::Button
                                 << QVariant(int(QMessageBox::Yes))
                                 << QString::number(QMessageBox::Yes);
    QTest::newRow("open file") << DialogRequest::OpenFileName << Answer::File
                               << QVariant("/d/a.png") << "/d/a.png";
    QTest::newRow("open files") << DialogRequest::OpenFileNames << Answer::Files
                                << QVariant(QStringList{"/d/a", "/d/b"}) << "/d/a|/d/b";
    // A single-file answer also serves a request for several files and gives a list of one path.
    QTest::newRow("open files, one file") << DialogRequest::OpenFileNames << Answer::File
                                          << QVariant("/d/a") << "/d/a";
    QTest::newRow("save file") << DialogRequest::SaveFileName << Answer::File
                               << QVariant("/d/out.tif") << "/d/out.tif";
    QTest::newRow("folder") << DialogRequest::ExistingDirectory << Answer::File
                            << QVariant("/d") << "/d";
    QTest::newRow("text") << DialogRequest::Text << Answer::Text << QVariant("probe") << "probe ok";
    QTest::newRow("int") << DialogRequest::Int << Answer::Int << QVariant(7) << "7 ok";
    // 99 lies above the maximum of 10 that ask() passes. It is limited to 10 and still reported as
    // ok, and the script does not count it as a problem.
    QTest::newRow("int above range") << DialogRequest::Int << Answer::Int << QVariant(99) << "10 ok";
    QTest::newRow("double") << DialogRequest::Double << Answer::Double << QVariant(2.25)
                            << "2.25 ok";
    QTest::newRow("item") << DialogRequest::Item << Answer::Text << QVariant("cm") << "cm ok";
    // The empty line in the middle has to survive, so this also guards against trimming or joining
    // lines.
    QTest::newRow("multi-line text") << DialogRequest::MultiLineText << Answer::Text
                                     << QVariant("x\n\ny") << "x\n\ny ok";
    QTest::newRow("dialog accepted") << DialogRequest::Dialog << Answer::DialogResult
                                     << QVariant(int(QDialog::Accepted)) << "1";
    // 7 is neither Rejected (0) nor Accepted (1), which shows that the result code passes through
    // unchanged.
    QTest::newRow("dialog other result") << DialogRequest::Dialog << Answer::DialogResult
                                         << QVariant(7) << "7";
}

void TestDialogSeam::answers()
{
    QFETCH(Kind, kind);
    QFETCH(Answer, answer);
    QFETCH(QVariant, value);
    QFETCH(QString, expected);

    // The script has to exist before ask() runs; without one a real dialog would open and block
    // the test.
    TvTest::ScriptedDialogs dialogs;
    queue(dialogs, answer, value);
    QCOMPARE(ask(kind, QStringLiteral("Title")), expected);
    QCOMPARE(dialogs.shown().size(), 1);
    QCOMPARE(dialogs.shown().first().kind, kind);
    QCOMPARE(dialogs.shown().first().title, QStringLiteral("Title"));
    TV_VERIFY_DIALOGS(dialogs);
}

void TestDialogSeam::cancelAndUnexpected_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("expected");

    // Cancelling answers what the real dialog answers on Escape.
    QTest::newRow("message box") << DialogRequest::MessageBox << QString::number(QMessageBox::No);
    // The four file kinds give an empty path or an empty list, and both render as an empty string.
    QTest::newRow("open file") << DialogRequest::OpenFileName << "";
    QTest::newRow("open files") << DialogRequest::OpenFileNames << "";
    QTest::newRow("save file") << DialogRequest::SaveFileName << "";
    QTest::newRow("folder") << DialogRequest::ExistingDirectory << "";
    QTest::newRow("text") << DialogRequest::Text << " cancel";
    // The number and item kinds return the starting value that ask() passed: 5, 1.5 and "mm". The
    // two text kinds return an empty text.
    QTest::newRow("int") << DialogRequest::Int << "5 cancel";
    QTest::newRow("double") << DialogRequest::Double << "1.5 cancel";
    QTest::newRow("item") << DialogRequest::Item << "mm cancel";
    QTest::newRow("multi-line text") << DialogRequest::MultiLineText << " cancel";
    // 0 is QDialog::Rejected.
    QTest::newRow("dialog") << DialogRequest::Dialog << "0";
}

void TestDialogSeam::cancelAndUnexpected()
{
    QFETCH(Kind, kind);
    QFETCH(QString, expected);

    {
        // A queued cancel is an answer like the others, so the final check passes.
        TvTest::ScriptedDialogs dialogs;
        dialogs.answerCancel();
        QCOMPARE(ask(kind, QStringLiteral("Cancelled")), expected);
        TV_VERIFY_DIALOGS(dialogs);
    }
    {
        // Nothing is queued here. The caller gets the same value as on cancel, so the program
        // under test can go on, but the request is kept as a problem that fails the check.
        TvTest::ScriptedDialogs dialogs;
        QCOMPARE(ask(kind, QStringLiteral("Surprise")), expected);
        QCOMPARE(dialogs.shown().size(), 1);
        QString why;
        // The check is expected to fail, so it is called directly and its reason is read from why.
        QVERIFY(!dialogs.verifyAllAnswered(&why));
        QVERIFY2(why.contains(QStringLiteral("unexpected")), qPrintable(why));
        QVERIFY2(why.contains(QStringLiteral("'Surprise'")), qPrintable(why));
    }
}

void TestDialogSeam::wrongKindKeepsTheAnswer()
{
    TvTest::ScriptedDialogs dialogs;
    dialogs.answerFile(QStringLiteral("/d/a.png"));
    // The queued answer is for a file dialog, so the message box is treated as cancelled and
    // returns Cancel.
    QCOMPARE(DialogSeam::messageBox(nullptr, QMessageBox::Warning, QStringLiteral("Oops"),
                                    QStringLiteral("Failed"), QMessageBox::Ok | QMessageBox::Cancel),
             QMessageBox::Cancel);
    QCOMPARE(dialogs.pendingAnswers(), 1);
    // The kept answer still serves the dialog it was meant for.
    QCOMPARE(DialogSeam::getOpenFileName(nullptr), QStringLiteral("/d/a.png"));
    // Still one problem after the file request, so serving the kept answer added none.
    QCOMPARE(dialogs.problems().size(), 1);
    QVERIFY(dialogs.problems().first().contains(QStringLiteral("message box 'Oops': Failed")));
    // The queue is empty by now, so it is the recorded problem alone that makes the check fail.
    QVERIFY(!dialogs.verifyAllAnswered());
}

void TestDialogSeam::buttonNotOfferedIsAProblem()
{
    TvTest::ScriptedDialogs dialogs;
    // Yes is queued but the box offers only Ok. The call falls back to Ok, the one button there
    // is, and the mismatch is reported by the check.
    dialogs.answerButton(QMessageBox::Yes);
    QCOMPARE(DialogSeam::messageBox(nullptr, QMessageBox::Information, QStringLiteral("Note"),
                                    QStringLiteral("Done"), QMessageBox::Ok),
             QMessageBox::Ok);
    QString why;
    QVERIFY(!dialogs.verifyAllAnswered(&why));
    QVERIFY2(why.contains(QStringLiteral("does not offer")), qPrintable(why));
}

void TestDialogSeam::leftoverAnswerFailsTheCheck()
{
    TvTest::ScriptedDialogs dialogs;
    // Answers are used in the order they are queued: getInt() takes the 3, and the text 'x' stays
    // behind.
    dialogs.answerInt(3).answerText(QStringLiteral("x"));
    QCOMPARE(DialogSeam::getInt(nullptr, QStringLiteral("N"), QStringLiteral("N:")), 3);
    QString why;
    QVERIFY(!dialogs.verifyAllAnswered(&why));
    QVERIFY2(why.contains(QStringLiteral("text 'x' was never asked for")), qPrintable(why));
}

void TestDialogSeam::requestRecordsTheDialog()
{
    TvTest::ScriptedDialogs dialogs;
    dialogs.answerButton(QMessageBox::No).answerFile(QStringLiteral("/d/a.png"));
    // The answer No differs from the default button Yes, so the comparison of defaultButton below
    // cannot pass by picking up the answer.
    DialogSeam::messageBox(nullptr, QMessageBox::Critical, QStringLiteral("Error!"),
                           QStringLiteral("Already running"), QMessageBox::Yes | QMessageBox::No,
                           QMessageBox::Yes);
    DialogSeam::getOpenFileName(nullptr, QStringLiteral("Open"), QStringLiteral("/data"),
                                QStringLiteral("Images (*.png)"));

    QCOMPARE(dialogs.shown().size(), 2);
    const DialogRequest box = dialogs.shown().at(0);
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.text, QStringLiteral("Already running"));
    QCOMPARE(box.buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(box.defaultButton, QMessageBox::Yes);
    const DialogRequest file = dialogs.shown().at(1);
    QCOMPARE(file.kind, DialogRequest::OpenFileName);
    QCOMPARE(file.directory, QStringLiteral("/data"));
    QCOMPARE(file.filter, QStringLiteral("Images (*.png)"));
    TV_VERIFY_DIALOGS(dialogs);
}

void TestDialogSeam::prepareFillsTheDialog()
{
    TvTest::ScriptedDialogs dialogs;
    // The callback has to run before accept(), or the text it types would come too late to be
    // saved. The static_cast relies on NameDialog being the only dialog this test runs.
    dialogs.answerDialogResult(QDialog::Accepted, [](QDialog *dialog) {
        static_cast<NameDialog *>(dialog)->edit->setText(QStringLiteral("sample 7"));
    });
    NameDialog dialog;
    QCOMPARE(DialogSeam::exec(&dialog), int(QDialog::Accepted));
    QCOMPARE(dialog.acceptedText, QStringLiteral("sample 7")); // accept() ran
    QVERIFY(!dialog.isVisible());
    const DialogRequest request = dialogs.shown().first();
    QCOMPARE(request.objectName, QStringLiteral("nameDialog"));
    QCOMPARE(request.className, QStringLiteral("QDialog")); // no Q_OBJECT in NameDialog
    QCOMPARE(request.title, QStringLiteral("Name"));
    TV_VERIFY_DIALOGS(dialogs);
}

void TestDialogSeam::deleteOnCloseDialogIsDeleted()
{
    TvTest::ScriptedDialogs dialogs;
    dialogs.answerDialogResult(QDialog::Rejected);
    // Created without a parent, because the seam call is expected to delete it. The QPointer then
    // turns null, which is how the test sees the deletion.
    QPointer<QDialog> dialog = new QInputDialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QCOMPARE(DialogSeam::exec(dialog), int(QDialog::Rejected));
    QVERIFY(dialog.isNull());
    // The record has to hold its own copy of the class name, since the dialog is gone by now.
    QCOMPARE(dialogs.shown().first().className, QStringLiteral("QInputDialog"));
    // A null dialog counts as rejected. The only queued answer was used above and the check below
    // still passes, so this call is not logged as an unexpected dialog.
    QCOMPARE(DialogSeam::exec(nullptr), int(QDialog::Rejected));
    TV_VERIFY_DIALOGS(dialogs);
}

void TestDialogSeam::scriptsNestAndRestore()
{
    // A script installs itself when constructed and puts the previous one back when destroyed, so
    // scripts have to end in the reverse order of their creation, as nested scopes ensure.
    QVERIFY(!DialogSeam::script());
    {
        TvTest::ScriptedDialogs outer;
        QVERIFY(DialogSeam::script() == &outer);
        {
            TvTest::ScriptedDialogs inner;
            QVERIFY(DialogSeam::script() == &inner);
        }
        QVERIFY(DialogSeam::script() == &outer);
    }
    QVERIFY(!DialogSeam::script());
}

void TestDialogSeam::realDialogsWithoutScript()
{
    // With a script still installed no real dialog would open, and the actions below would have
    // nothing to act on.
    QVERIFY(!DialogSeam::script());
    // Each action closes the dialog it did not expect, so a wrong dialog
    // fails the comparison below instead of blocking.
    whenModal([](QWidget *w) {
        if (auto *box = qobject_cast<QMessageBox *>(w))
            box->button(QMessageBox::Yes)->click();
        else
            w->close();
    });
    QCOMPARE(DialogSeam::messageBox(nullptr, QMessageBox::Question, QStringLiteral("Real"),
                                    QStringLiteral("Real?"), QMessageBox::Yes | QMessageBox::No),
             QMessageBox::Yes);

    whenModal([](QWidget *w) { w->close(); }); // as Escape
    QCOMPARE(DialogSeam::messageBox(nullptr, QMessageBox::Question, QStringLiteral("Real"),
                                    QStringLiteral("Real?"), QMessageBox::Ok | QMessageBox::Cancel),
             QMessageBox::Cancel);

    whenModal([](QWidget *w) {
        if (auto *input = qobject_cast<QInputDialog *>(w)) {
            input->setTextValue(QStringLiteral("typed"));
            input->accept();
        } else {
            w->close();
        }
    });
    // Starts as false, so only an accepted dialog can make the later check pass.
    bool ok = false;
    QCOMPARE(DialogSeam::getText(nullptr, QStringLiteral("Real"), QStringLiteral("Name:"),
                                 QLineEdit::Normal, QString(), &ok),
             QStringLiteral("typed"));
    QVERIFY(ok);

    // An open dialog accepts only a file that exists, so a small image is written first. The
    // action captures the path by value because it runs later, from the timer.
    const QString file = QDir::current().filePath(QStringLiteral("real.png"));
    QVERIFY(TvTest::writePatternImage(file, QSize(2, 2)));
    whenModal([file](QWidget *w) {
        if (auto *chooser = qobject_cast<QFileDialog *>(w)) {
            // The absolute path typed in its name field does not depend on
            // the dialog having listed its folder yet.
            if (auto *name = chooser->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                name->setText(file);
            else
                chooser->selectFile(file);
            static_cast<QDialog *>(chooser)->accept(); // QFileDialog::accept is protected
        } else {
            w->close();
        }
    });
    // A native file dialog is not a Qt widget the action could find and fill in, so Qt's own
    // dialog is asked for.
    QCOMPARE(DialogSeam::getOpenFileName(nullptr, QStringLiteral("Real"), QDir::currentPath(),
                                         QString(), nullptr, QFileDialog::DontUseNativeDialog),
             file);

    whenModal([](QWidget *w) {
        // NameDialog has no Q_OBJECT, so qobject_cast cannot be used on it; dynamic_cast
        // identifies it instead.
        if (auto *dialog = dynamic_cast<NameDialog *>(w)) {
            dialog->edit->setText(QStringLiteral("live"));
            dialog->accept();
        } else {
            w->close();
        }
    });
    NameDialog dialog;
    QCOMPARE(DialogSeam::exec(&dialog), int(QDialog::Accepted));
    QCOMPARE(dialog.acceptedText, QStringLiteral("live"));
}

void TestDialogSeam::saveNameGetsTheFilterSuffix_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("saved");
    QTest::newRow("chosen filter") << "/d/still1" << "PNG File(*.png)" << "/d/still1.png";
    QTest::newRow("several patterns: the first") << "/d/still1" << "Images (*.jpg *.png)"
                                                 << "/d/still1.jpg";
    QTest::newRow("none chosen: the first filter") << "/d/still1" << "" << "/d/still1.bmp";
    QTest::newRow("a filter not offered: the first") << "/d/still1" << "TIFF File(*.tiff)"
                                                      << "/d/still1.bmp";
    // A name that has a suffix keeps it, even one that none of the offered filters lists.
    QTest::newRow("own suffix stays") << "/d/still1.tif" << "PNG File(*.png)" << "/d/still1.tif";
    // "still1." counts as having no suffix, and its dot is not doubled.
    QTest::newRow("trailing dot") << "/d/still1." << "" << "/d/still1.bmp";
    // The dot in "d.x" belongs to the folder. Only the file name decides whether a suffix is
    // missing.
    QTest::newRow("dotted folder") << "/d.x/still1" << "" << "/d.x/still1.bmp";
    // An empty path has to stay empty; adding ".bmp" would turn a cancel into a file name.
    QTest::newRow("cancelled") << "" << "" << "";
}

void TestDialogSeam::saveNameGetsTheFilterSuffix()
{
    QFETCH(QString, path);
    QFETCH(QString, chosen);
    QFETCH(QString, saved);
    // The order matters: BMP comes first and is the fallback when no filter, or one outside this
    // list, is chosen.
    const QString filters = QStringLiteral("BMP File(*.bmp);;PNG File(*.png);;Images (*.jpg *.png)");
    TvTest::ScriptedDialogs dialogs;
    // The row with an empty path stands for a cancelled dialog.
    if (path.isEmpty())
        dialogs.answerCancel();
    else
        dialogs.answerFile(path, chosen);
    QString selected;
    QCOMPARE(DialogSeam::getSaveFileName(nullptr, QString(), QString(), filters, &selected), saved);
    // The selected filter is compared only where a row names one and a path is returned.
    if (!chosen.isEmpty() && !path.isEmpty())
        QCOMPARE(selected, chosen);
    // A filter without a suffix pattern adds none.
    QCOMPARE(DialogSeam::withFilterSuffix(QStringLiteral("/d/a"), QStringLiteral("All (*)"), QString()),
             QStringLiteral("/d/a"));
}

TV_TEST_MAIN(TestDialogSeam)
#include "tst_dialogseam.moc"
