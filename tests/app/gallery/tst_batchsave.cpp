/*
 * Tests the batch-save dialog, which turns its widget settings and a time into a file path, and
 * the save prompt with its answer buttons. Settings go in through the child widgets, found by
 * object name, and come back through makeFileName and the sample field. The sequence number is one
 * counter shared between dialogs, so the test that uses it sets it first. The prompt is driven
 * both by clicking its buttons and by scripting the result of exec().
 */
#include "testkit.h"

#include "cbatchsavedialog.h"
#include "csavedialog.h"
#include "scripteddialogs.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardPaths>

namespace {

// Single-digit parts make missing zero padding visible: 7 ms must appear as 007 and 8 January as
// 0108.
const QDateTime kTime(QDate(2024, 1, 8), QTime(9, 5, 3, 7));

// sub, name and type are combo box indexes, so reordering the entries of a box changes what the
// rows mean. Rows fill the struct by position, so the field order matters as well.
struct Rule
{
    QString base;
    int sub;
    int name;
    QString prefix;
    int type;
};

// If a widget's object name or type changes, findChild returns null and the call on it crashes
// instead of failing a check.
void apply(CBatchSaveDialog &dialog, const Rule &rule)
{
    dialog.findChild<QLineEdit *>("base")->setText(rule.base);
    dialog.findChild<QComboBox *>("subFormat")->setCurrentIndex(rule.sub);
    dialog.findChild<QComboBox *>("nameFormat")->setCurrentIndex(rule.name);
    dialog.findChild<QLineEdit *>("prefix")->setText(rule.prefix);
    dialog.findChild<QComboBox *>("fileType")->setCurrentIndex(rule.type);
}

} // namespace

// Lets addColumn and QFETCH carry a Rule. The macro must stand at global scope, outside the
// unnamed namespace.
Q_DECLARE_METATYPE(Rule)

class TestBatchSave : public QObject
{
    Q_OBJECT

private slots:
    void naming_data()
    {
        QTest::addColumn<Rule>("rule");
        QTest::addColumn<QString>("path");
        QTest::newRow("dated folders") << Rule{"/t/b", 2, 0, "", 3}
                                       << "/t/b/2024/01/08/240108090503.tif";
        QTest::newRow("one dated folder") << Rule{"/t/b", 1, 1, "", 1}
                                          << "/t/b/20240108/20240108090503.png";
        QTest::newRow("milliseconds") << Rule{"/t/b", 0, 5, "", 0}
                                      << "/t/b/2024-01-08-09-05-03-007.jpg";
        QTest::newRow("prefix") << Rule{"/t/b", 0, 2, "cell_", 2} << "/t/b/cell_24-01-08-09-05-03.bmp";
        // A prefix holding a path separator is dropped as a whole, and the rest of the name is
        // still made.
        QTest::newRow("climbing prefix left out")
            << Rule{"/t/b", 0, 0, "../x", 0} << "/t/b/240108090503.jpg";
        QTest::newRow("separator prefix left out")
            << Rule{"/t/b", 0, 0, "a/b", 0} << "/t/b/240108090503.jpg";
        // The base is joined to the name with a slash as it stands, so a trailing slash gives two
        // in a row.
        QTest::newRow("base ending in a slash") << Rule{"/t/b/", 0, 0, "", 0}
                                                << "/t/b//240108090503.jpg";
        QTest::newRow("empty base") << Rule{"", 0, 0, "", 0} << "/240108090503.jpg";
    }
    void naming()
    {
        QFETCH(Rule, rule);
        QFETCH(QString, path);
        CBatchSaveDialog dialog;
        apply(dialog, rule);
        QCOMPARE(dialog.makeFileName(kTime, true), path);
        QCOMPARE(dialog.makeFileName(kTime, false), path);
    }

    void defaults()
    {
        CBatchSaveDialog dialog;
        QCOMPARE(dialog.windowTitle(), QString("Batch Save"));
        const QString base =
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/KxImage";
        QCOMPARE(dialog.findChild<QLineEdit *>("base")->text(), base);
        QCOMPARE(dialog.findChild<QSpinBox *>("sequence")->maximum(), 99);
        // The sample uses the current time, so its shape is checked instead: twelve digits, as in
        // 240108090503. The base is escaped because a folder name may contain regular expression
        // characters.
        const QString sample = dialog.findChild<QLineEdit *>("sample")->text();
        QVERIFY2(QRegularExpression("^" + QRegularExpression::escape(base + "/")
                                    + "\\d{12}\\.jpg$")
                     .match(sample)
                     .hasMatch(),
                 qPrintable(sample));
    }

    void sequence()
    {
        CBatchSaveDialog dialog;
        // Name index 6 puts the counter after the prefix. Each makeFileName call with true returns
        // the current number and then advances it, so a start of 7 gives 7, 8 and 9 and leaves the
        // sample showing 10.
        apply(dialog, Rule{"/t", 0, 6, "img", 0});
        dialog.findChild<QSpinBox *>("sequence")->setValue(7);
        QCOMPARE(dialog.sequenceStart(), 7);
        QStringList names;
        for (int i = 0; i < 3; ++i) {
            names << dialog.makeFileName(kTime, true);
            // Showing the sample never advances the counter.
            dialog.findChild<QLineEdit *>("prefix")->setText("img");
            dialog.findChild<QComboBox *>("fileType")->setCurrentIndex(1);
            dialog.findChild<QComboBox *>("fileType")->setCurrentIndex(0);
        }
        QCOMPARE(names, (QStringList{"/t/img7.jpg", "/t/img8.jpg", "/t/img9.jpg"}));
        QCOMPARE(dialog.findChild<QLineEdit *>("sample")->text(), QString("/t/img10.jpg"));

        // One counter for the program, past the spin box's 99, unpadded.
        dialog.findChild<QSpinBox *>("sequence")->setValue(99);
        // Creating and setting up a second dialog must not reset the shared counter: other takes
        // 99, dialog then takes 100, and 101 is left.
        CBatchSaveDialog other;
        apply(other, Rule{"/t", 0, 6, "", 0});
        QCOMPARE(other.makeFileName(kTime, true), QString("/t/99.jpg"));
        QCOMPARE(dialog.makeFileName(kTime, true), QString("/t/img100.jpg"));
        QCOMPARE(CBatchSaveDialog::sequenceCounter(), 101);
    }

    void instanceIsOne()
    {
        CBatchSaveDialog *dialog = CBatchSaveDialog::instance();
        QVERIFY(dialog);
        QVERIFY(!dialog->parent());
        QCOMPARE(CBatchSaveDialog::instance(), dialog);
    }

    void promptButtons_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("signal");
        // SIGNAL() yields text that QSignalSpy looks up at run time, so the letter case must match
        // the declarations, such as Yes() but yesAll().
        QTest::newRow("Yes") << "Yes" << 1 << QByteArray(SIGNAL(Yes()));
        QTest::newRow("No") << "No" << 2 << QByteArray(SIGNAL(No()));
        QTest::newRow("Cancel") << "Cancel" << 3 << QByteArray(SIGNAL(Cancel()));
        QTest::newRow("Yes To All") << "Yes To All" << 4 << QByteArray(SIGNAL(yesAll()));
        QTest::newRow("No To All") << "No To All" << 5 << QByteArray(SIGNAL(noAll()));
        QTest::newRow("Batch Save") << "Batch Save" << 6 << QByteArray(SIGNAL(batchSave()));
    }
    void promptButtons()
    {
        QFETCH(QString, text);
        QFETCH(int, code);
        QFETCH(QByteArray, signal);
        CSaveDialog prompt(nullptr);
        QCOMPARE(prompt.windowTitle(), QString("Save Files"));
        QCOMPARE(prompt.answer(), 0);
        QSignalSpy spy(&prompt, signal.constData());
        QPushButton *button = nullptr;
        for (QPushButton *candidate : prompt.findChildren<QPushButton *>()) {
            if (candidate->text() == text)
                button = candidate;
        }
        QVERIFY(button);
        button->click();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(prompt.answer(), code);
        // The dialog ends as accepted even for No and Cancel, so answer() is what tells the
        // buttons apart; it stays 0 until one is clicked.
        QCOMPARE(prompt.result(), int(QDialog::Accepted));
    }

    void promptThroughTheSeam_data()
    {
        QTest::addColumn<int>("scripted");
        QTest::addColumn<int>("code");
        QTest::newRow("batch save") << 6 << 6;
        QTest::newRow("yes") << 1 << 1;
        // -1 is no button code. It selects answerCancel(), and exec() must then return 0, the
        // value answer() has before a click.
        QTest::newRow("closed") << -1 << 0;
    }
    void promptThroughTheSeam()
    {
        QFETCH(int, scripted);
        QFETCH(int, code);
        TvTest::ScriptedDialogs dialogs;
        if (scripted < 0)
            dialogs.answerCancel();
        else
            dialogs.answerDialogResult(scripted);
        CSaveDialog prompt(nullptr);
        QCOMPARE(prompt.exec(), code);
        TV_VERIFY_DIALOGS(dialogs);
        QCOMPARE(dialogs.shown().first().className, QString("CSaveDialog"));
    }
};

TV_TEST_MAIN(TestBatchSave)
#include "tst_batchsave.moc"
