/*
 * Plays the user for dialogs: a test queues answers, and the dialog seam calls answer() for each
 * request while this object is the installed script. The answer...() methods build an answer and
 * pass it to enqueue() with the kinds of dialog it fits and a text for reports. answer() records
 * each request and checks the front of the queue against it. Mismatches are collected instead of
 * failing at once, and verifyAllAnswered() reports them with the leftovers.
 */
#include "scripteddialogs.h"

#include <QtTest>

using ORVIK::UI::DialogAnswer;
using ORVIK::UI::DialogRequest;
using ORVIK::UI::DialogSeam;

namespace TvTest {

ScriptedDialogs::ScriptedDialogs()
    : m_previous(DialogSeam::script())
{
    DialogSeam::setScript(this);
}

ScriptedDialogs::~ScriptedDialogs()
{
    // Restores only if this script is still the installed one; a script set later stays in place.
    if (DialogSeam::script() == this)
        DialogSeam::setScript(m_previous);
}

// Returns the object itself so that calls can be chained. An empty fits list matches every kind.
ScriptedDialogs &ScriptedDialogs::enqueue(QList<DialogRequest::Kind> fits, DialogAnswer answer,
                                          const QString &description)
{
    m_queue.append(Queued{std::move(fits), std::move(answer), description});
    return *this;
}

ScriptedDialogs &ScriptedDialogs::answerButton(QMessageBox::StandardButton button)
{
    DialogAnswer a;
    a.accepted = true;
    a.button = button;
    // The button is described in hexadecimal: QMessageBox::Yes appears as "button 0x4000".
    return enqueue({DialogRequest::MessageBox}, a,
                   QStringLiteral("button 0x%1").arg(uint(button), 0, 16));
}

ScriptedDialogs &ScriptedDialogs::answerFile(const QString &path, const QString &filter)
{
    DialogAnswer a;
    a.accepted = true;
    a.paths = QStringList{path};
    a.filter = filter;
    return enqueue({DialogRequest::OpenFileName, DialogRequest::OpenFileNames,
                    DialogRequest::SaveFileName, DialogRequest::ExistingDirectory},
                   a, QStringLiteral("file '%1'").arg(path));
}

ScriptedDialogs &ScriptedDialogs::answerFiles(const QStringList &paths)
{
    DialogAnswer a;
    a.accepted = true;
    a.paths = paths;
    return enqueue({DialogRequest::OpenFileNames}, a,
                   QStringLiteral("files '%1'").arg(paths.join(QStringLiteral("', '"))));
}

ScriptedDialogs &ScriptedDialogs::answerText(const QString &text)
{
    DialogAnswer a;
    a.accepted = true;
    a.text = text;
    return enqueue({DialogRequest::Text, DialogRequest::MultiLineText, DialogRequest::Item}, a,
                   QStringLiteral("text '%1'").arg(text));
}

ScriptedDialogs &ScriptedDialogs::answerInt(int value)
{
    DialogAnswer a;
    a.accepted = true;
    a.intValue = value;
    return enqueue({DialogRequest::Int}, a, QStringLiteral("integer %1").arg(value));
}

ScriptedDialogs &ScriptedDialogs::answerDouble(double value)
{
    DialogAnswer a;
    a.accepted = true;
    a.doubleValue = value;
    return enqueue({DialogRequest::Double}, a, QStringLiteral("number %1").arg(value));
}

ScriptedDialogs &ScriptedDialogs::answerDialogResult(int result,
                                                     std::function<void(QDialog *)> prepare)
{
    DialogAnswer a;
    a.accepted = true;
    a.dialogResult = result;
    a.prepare = std::move(prepare);
    return enqueue({DialogRequest::Dialog}, a, QStringLiteral("dialog result %1").arg(result));
}

ScriptedDialogs &ScriptedDialogs::answerCancel()
{
    // The default answer is the same one that answer() returns after a problem, but here it is
    // planned and records none.
    return enqueue({}, DialogAnswer(), QStringLiteral("cancel"));
}

QString ScriptedDialogs::describe(const DialogRequest &request)
{
    QString text = QStringLiteral("%1 '%2'").arg(DialogRequest::kindName(request.kind),
                                                 request.title);
    if (!request.text.isEmpty())
        text += QStringLiteral(": ") + request.text;
    if (!request.className.isEmpty())
        text += QStringLiteral(" (%1 '%2')").arg(request.className, request.objectName);
    return text;
}

DialogAnswer ScriptedDialogs::answer(const DialogRequest &request)
{
    // Recorded before any check, so shown() also holds the requests that end as problems.
    m_shown.append(request);
    if (m_queue.isEmpty()) {
        m_problems.append(QStringLiteral("unexpected %1").arg(describe(request)));
        return DialogAnswer();
    }
    const Queued &front = m_queue.first();
    // The front is only looked at here. An answer of the wrong kind stays queued for a later
    // dialog, and if none takes it, it is reported a second time as never asked for.
    if (!front.fits.isEmpty() && !front.fits.contains(request.kind)) {
        m_problems.append(QStringLiteral("%1 met the answer %2")
                              .arg(describe(request), front.description));
        return DialogAnswer();
    }
    // From here the answer is used up, even if the box turns out not to offer the button. The copy
    // also keeps its description available for the message below.
    const Queued taken = m_queue.takeFirst();
    // The buttons are bit flags: with Yes and No offered, an answer of Ok shares no bit with them
    // and is refused. A queued cancel is not accepted, so it skips this test.
    if (request.kind == DialogRequest::MessageBox && taken.answer.accepted &&
        !(request.buttons & taken.answer.button)) {
        m_problems.append(QStringLiteral("%1 does not offer the answer %2")
                              .arg(describe(request), taken.description));
        return DialogAnswer();
    }
    return taken.answer;
}

bool ScriptedDialogs::verifyAllAnswered(QString *why) const
{
    // Works on a copy, so the check can be repeated without adding the leftover answers to
    // m_problems.
    QStringList all = m_problems;
    for (const Queued &q : m_queue)
        all.append(QStringLiteral("answer %1 was never asked for").arg(q.description));
    if (why)
        *why = all.join(QLatin1String("; "));
    return all.isEmpty();
}

} // namespace TvTest
