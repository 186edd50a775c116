#pragma once

#include "component/dialogseam.h"

#include <QList>
#include <QStringList>

#include <functional>

namespace TvTest {

// Answers the program's dialogs from a queue while it lives (installs itself
// in the dialog seam, restores the previous script when destroyed).
//
//     TvTest::ScriptedDialogs dialogs;
//     dialogs.answerButton(QMessageBox::Yes).answerFile(path);
//     ... run the code ...
//     QCOMPARE(dialogs.shown().first().title, QString("Save"));
//     TV_VERIFY_DIALOGS(dialogs);
//
// Answers are taken in order; each fits only its kinds of dialog. A dialog
// that finds no fitting answer at the front of the queue is recorded as a
// problem and cancelled (the queue stays as it is), as is a button the box
// does not offer.
class ScriptedDialogs : public ORVIK::UI::DialogScript
{
public:
    ScriptedDialogs();
    ~ScriptedDialogs() override;
    ScriptedDialogs(const ScriptedDialogs &) = delete;
    ScriptedDialogs &operator=(const ScriptedDialogs &) = delete;

    // Message box.
    ScriptedDialogs &answerButton(QMessageBox::StandardButton button);
    // Open file, save file or folder; also a one-entry open-files answer.
    // filter: the name filter the user chose in a save dialog (empty: as offered).
    ScriptedDialogs &answerFile(const QString &path, const QString &filter = QString());
    // Open files.
    ScriptedDialogs &answerFiles(const QStringList &paths);
    // Text input (one or several lines) or item choice.
    ScriptedDialogs &answerText(const QString &text);
    ScriptedDialogs &answerInt(int value);
    ScriptedDialogs &answerDouble(double value);
    // DialogSeam::exec; prepare may fill the dialog in before it closes.
    ScriptedDialogs &answerDialogResult(int result,
                                        std::function<void(QDialog *)> prepare = {});
    // Any kind: as if the user pressed Escape.
    ScriptedDialogs &answerCancel();

    // Every request in the order shown, answered or not.
    const QList<ORVIK::UI::DialogRequest> &shown() const { return m_shown; }
    int pendingAnswers() const { return int(m_queue.size()); }
    QStringList problems() const { return m_problems; }
    // True when every dialog found its answer and no answer is left over;
    // otherwise why says what went wrong.
    bool verifyAllAnswered(QString *why = nullptr) const;

    ORVIK::UI::DialogAnswer answer(const ORVIK::UI::DialogRequest &request) override;

private:
    struct Queued
    {
        QList<ORVIK::UI::DialogRequest::Kind> fits; // empty: fits every kind
        ORVIK::UI::DialogAnswer answer;
        QString description;
    };

    ScriptedDialogs &enqueue(QList<ORVIK::UI::DialogRequest::Kind> fits,
                             ORVIK::UI::DialogAnswer answer, const QString &description);
    static QString describe(const ORVIK::UI::DialogRequest &request);

    QList<Queued> m_queue;
    QList<ORVIK::UI::DialogRequest> m_shown;
    QStringList m_problems;
    ORVIK::UI::DialogScript *m_previous;
};

} // namespace TvTest

#define TV_VERIFY_DIALOGS(scripted)                                                                \
    do {                                                                                           \
        QString tvWhy_;                                                                            \
        QVERIFY2((scripted).verifyAllAnswered(&tvWhy_), qPrintable(tvWhy_));                       \
    } while (false)
