/*
 * Turns a dialog call into a DialogRequest and gets its result either from Qt or from a
 * DialogScript. The message, file and input calls build the request and hand it to ask() with two
 * callables, one running the Qt dialog and one converting a DialogAnswer; ask() picks the path and
 * handles cancelling. exec() does not use ask(), because it has to close an existing QDialog and
 * cope with its deletion along the way. The shared state is the s_script pointer, consulted anew
 * on each call, so a script takes effect from the next request on. Save names get one more step,
 * withFilterSuffix(), on both paths.
 */
#include "dialogseam.h"

#include "envdialogscript.h"

#include <QFileInfo>
#include <QInputDialog>
#include <QRegularExpression>
#include <QPushButton>

namespace ORVIK {
namespace UI {

namespace {

// Not owned: whoever installs a script keeps it alive until another one or null is set.
DialogScript *s_script = nullptr;

// The installed script, else the one named by the environment, else none.
DialogScript *activeScript()
{
    // The environment is asked on each call while nothing is installed, so an installed script
    // takes precedence over it.
    return s_script ? s_script : EnvDialogScript::fromEnvironment();
}

// The button a message box answers when it is dismissed (Escape or close):
// the only button, else the reject-role one, else the no-role one.
QMessageBox::StandardButton escapeButton(QMessageBox::StandardButtons buttons)
{
    // A value with a single bit set has no bits in common with itself minus one: 0x400 & 0x3ff is
    // 0. Zero passes that test too, hence the separate check.
    const int raw = int(buttons);
    if (raw != 0 && (raw & (raw - 1)) == 0)
        return QMessageBox::StandardButton(raw);
    // The order is the priority: Yes|No|Cancel gives Cancel, Yes|No gives No.
    for (QMessageBox::StandardButton b : {QMessageBox::Cancel, QMessageBox::Close,
                                          QMessageBox::Abort, QMessageBox::No,
                                          QMessageBox::NoToAll}) {
        if (buttons & b)
            return b;
    }
    // Several buttons with none of the above, such as Save|Discard, or no buttons at all.
    // messageBox() can then return NoButton.
    return QMessageBox::NoButton;
}

// Fields not set here keep the defaults of DialogRequest.
DialogRequest fileRequest(DialogRequest::Kind kind, const QString &caption, const QString &dir,
                          const QString &filter)
{
    DialogRequest request;
    request.kind = kind;
    request.title = caption;
    request.directory = dir;
    request.filter = filter;
    return request;
}

// The label travels in the text field; callers add the initial value, range or items themselves.
DialogRequest inputRequest(DialogRequest::Kind kind, const QString &title, const QString &label)
{
    DialogRequest request;
    request.kind = kind;
    request.title = title;
    request.text = label;
    return request;
}

// Callers may pass a null ok when they do not care whether the dialog was accepted.
void setOk(bool *ok, bool value)
{
    if (ok)
        *ok = value;
}

// Without a script the real dialog runs. With one, the script answers the
// request; ok (may be null) says whether it accepted, and the result is
// reply(answer) when accepted, else cancelled.
template <class Result, class Real, class Reply>
Result ask(const DialogRequest &request, bool *ok, const Result &cancelled, Real real, Reply reply)
{
    // Looked up once, so the check and the call use the same script. On the real path ok is not
    // touched here; the callable passes it to Qt itself where it is needed.
    DialogScript *const script = activeScript();
    if (!script)
        return real();
    const DialogAnswer answer = script->answer(request);
    setOk(ok, answer.accepted);
    // reply runs only for an accepted answer, so its side effects, such as the filter change in
    // getSaveFileName(), do not happen on cancel.
    return answer.accepted ? Result(reply(answer)) : cancelled;
}

// value(0) yields an empty string for an empty list, so accepting without a path looks the same to
// the caller as cancelling.
QString firstPath(const DialogAnswer &answer) { return answer.paths.value(0); }
QStringList allPaths(const DialogAnswer &answer) { return answer.paths; }

// The file dialogs that take a name filter: real is the QFileDialog function.
template <class Result>
Result askFile(DialogRequest::Kind kind,
               Result (*real)(QWidget *, const QString &, const QString &, const QString &,
                              QString *, QFileDialog::Options),
               Result (*reply)(const DialogAnswer &), QWidget *parent, const QString &caption,
               const QString &dir, const QString &filter, QString *selectedFilter,
               QFileDialog::Options options)
{
    // Result is deduced as QString or QStringList from the function pointers, and its
    // default-constructed value is the cancelled result. These dialogs have no ok flag, hence the
    // null.
    return ask(
        fileRequest(kind, caption, dir, filter), nullptr, Result(),
        [&] { return real(parent, caption, dir, filter, selectedFilter, options); }, reply);
}

} // namespace

QString DialogRequest::kindName(Kind kind)
{
    // Without a default label, compilers that check enum switches can report a Kind added without
    // a name here. A value outside the enum falls through to the null string.
    switch (kind) {
    case MessageBox: return QStringLiteral("message box");
    case OpenFileName: return QStringLiteral("open file");
    case OpenFileNames: return QStringLiteral("open files");
    case SaveFileName: return QStringLiteral("save file");
    case ExistingDirectory: return QStringLiteral("folder");
    case Text: return QStringLiteral("text input");
    case Int: return QStringLiteral("integer input");
    case Double: return QStringLiteral("number input");
    case Item: return QStringLiteral("item choice");
    case Dialog: return QStringLiteral("dialog");
    case MultiLineText: return QStringLiteral("multi-line text input");
    }
    return QString();
}

// Replaces the previous script without deleting it. Null makes activeScript() fall back to the
// environment again.
void DialogSeam::setScript(DialogScript *script) { s_script = script; }

// Also reports a script that comes from the environment, not just one set through setScript().
DialogScript *DialogSeam::script() { return activeScript(); }

QMessageBox::StandardButton DialogSeam::messageBox(QWidget *parent, QMessageBox::Icon icon,
                                                   const QString &title, const QString &text,
                                                   QMessageBox::StandardButtons buttons,
                                                   QMessageBox::StandardButton defaultButton)
{
    DialogRequest request;
    request.kind = DialogRequest::MessageBox;
    request.title = title;
    request.text = text;
    request.icon = icon;
    request.buttons = buttons;
    request.defaultButton = defaultButton;
    const QMessageBox::StandardButton dismissed = escapeButton(buttons);
    return ask(
        request, nullptr, dismissed,
        [&] {
            QMessageBox box(icon, title, text, buttons, parent);
            // Skipped for NoButton so that QMessageBox picks its default by itself.
            if (defaultButton != QMessageBox::NoButton)
                box.setDefaultButton(defaultButton);
            box.exec();
            // standardButton() gives NoButton when no standard button was clicked, which the next
            // line maps to the dismissed one.
            const QMessageBox::StandardButton clicked = box.standardButton(box.clickedButton());
            return clicked == QMessageBox::NoButton ? dismissed : clicked;
        },
        [](const DialogAnswer &answer) { return answer.button; });
}

QString DialogSeam::getOpenFileName(QWidget *parent, const QString &caption, const QString &dir,
                                    const QString &filter, QString *selectedFilter,
                                    QFileDialog::Options options)
{
    return askFile(DialogRequest::OpenFileName, &QFileDialog::getOpenFileName, firstPath, parent,
                   caption, dir, filter, selectedFilter, options);
}

QStringList DialogSeam::getOpenFileNames(QWidget *parent, const QString &caption,
                                         const QString &dir, const QString &filter,
                                         QString *selectedFilter, QFileDialog::Options options)
{
    return askFile(DialogRequest::OpenFileNames, &QFileDialog::getOpenFileNames, allPaths, parent,
                   caption, dir, filter, selectedFilter, options);
}

QString DialogSeam::getSaveFileName(QWidget *parent, const QString &caption, const QString &dir,
                                    const QString &filter, QString *selectedFilter,
                                    QFileDialog::Options options)
{
    // A local copy, because the suffix step needs the chosen filter even when the caller passes no
    // selectedFilter. It starts as the caller's preselection and is updated by the Qt dialog or
    // the script.
    QString chosen = selectedFilter ? *selectedFilter : QString();
    const QString path = ask(
        fileRequest(DialogRequest::SaveFileName, caption, dir, filter), nullptr, QString(),
        [&] { return QFileDialog::getSaveFileName(parent, caption, dir, filter, &chosen, options); },
        [&chosen](const DialogAnswer &answer) {
            // An empty filter in the answer keeps the preselected one.
            if (!answer.filter.isEmpty())
                chosen = answer.filter;
            return firstPath(answer);
        });
    if (selectedFilter)
        *selectedFilter = chosen;
    // A cancelled dialog must stay an empty path and not gain a suffix.
    return path.isEmpty() ? path : withFilterSuffix(path, filter, chosen);
}

QString DialogSeam::withFilterSuffix(const QString &path, const QString &filters,
                                     const QString &chosenFilter)
{
    const QFileInfo file(path);
    // A path ending in a slash has no file name to extend. A suffix is whatever follows the last
    // dot, so "scan.v2" counts as having one and stays as it is.
    if (file.fileName().isEmpty() || !file.suffix().isEmpty())
        return path;
    QString filter = chosenFilter;
    // The chosen filter counts only if it equals an offered entry exactly. With "PNG (*.png);;JPEG
    // (*.jpg *.jpeg)" offered, a leftover "TIFF (*.tif)" is replaced by the PNG entry.
    if (filter.isEmpty() || !filters.split(QStringLiteral(";;")).contains(filter))
        filter = filters.section(QStringLiteral(";;"), 0, 0);
    // The first "*.<suffix>" pattern of the filter's list.
    static const QRegularExpression pattern(QStringLiteral("\\*\\.([A-Za-z0-9_]+)"));
    // "JPEG (*.jpg *.jpeg)" captures "jpg"; "All (*.*)" does not match, since a star is not a
    // suffix character.
    const QRegularExpressionMatch match = pattern.match(filter);
    if (!match.hasMatch())
        return path;
    QString base = path;
    // "shot." has an empty suffix and gets here; dropping its dot gives "shot.png" instead of
    // "shot..png".
    if (base.endsWith(QLatin1Char('.')))
        base.chop(1);
    return base + QLatin1Char('.') + match.captured(1);
}

QString DialogSeam::getExistingDirectory(QWidget *parent, const QString &caption,
                                         const QString &dir, QFileDialog::Options options)
{
    // Calls ask() directly because the Qt folder function takes no filter arguments and so does
    // not fit askFile().
    return ask(
        fileRequest(DialogRequest::ExistingDirectory, caption, dir, QString()), nullptr, QString(),
        [&] { return QFileDialog::getExistingDirectory(parent, caption, dir, options); },
        firstPath);
}

QString DialogSeam::getText(QWidget *parent, const QString &title, const QString &label,
                            QLineEdit::EchoMode mode, const QString &text, bool *ok)
{
    // The echo mode is not part of the request; it affects only the real dialog. An accepted empty
    // text differs from a cancel only through ok.
    DialogRequest request = inputRequest(DialogRequest::Text, title, label);
    request.value = text;
    return ask(
        request, ok, QString(),
        [&] { return QInputDialog::getText(parent, title, label, mode, text, ok); },
        [](const DialogAnswer &answer) { return answer.text; });
}

int DialogSeam::getInt(QWidget *parent, const QString &title, const QString &label, int value,
                       int minValue, int maxValue, int step, bool *ok)
{
    DialogRequest request = inputRequest(DialogRequest::Int, title, label);
    request.value = QString::number(value);
    request.minimum = minValue;
    request.maximum = maxValue;
    // Cancelling returns the initial value, so ok is what tells it from accepting that value. A
    // scripted 25 with the range 1 to 10 comes back as 10.
    return ask(
        request, ok, value,
        [&] {
            return QInputDialog::getInt(parent, title, label, value, minValue, maxValue, step, ok);
        },
        // The real spin box cannot leave its range.
        [&](const DialogAnswer &answer) { return qBound(minValue, answer.intValue, maxValue); });
}

double DialogSeam::getDouble(QWidget *parent, const QString &title, const QString &label,
                             double value, double minValue, double maxValue, int decimals,
                             bool *ok, Qt::WindowFlags flags)
{
    DialogRequest request = inputRequest(DialogRequest::Double, title, label);
    // QString::number() keeps six significant digits, so 0.12345678 appears as "0.123457" in the
    // request. The value returned on cancel is still the exact argument.
    request.value = QString::number(value);
    request.minimum = minValue;
    request.maximum = maxValue;
    return ask(
        request, ok, value,
        [&] {
            return QInputDialog::getDouble(parent, title, label, value, minValue, maxValue,
                                           decimals, ok, flags);
        },
        [&](const DialogAnswer &answer) {
            return qBound(minValue, answer.doubleValue, maxValue);
        });
}

QString DialogSeam::getMultiLineText(QWidget *parent, const QString &title, const QString &label,
                                     const QString &text, bool *ok, Qt::WindowFlags flags)
{
    DialogRequest request = inputRequest(DialogRequest::MultiLineText, title, label);
    request.value = text;
    request.flags = flags;
    return ask(
        request, ok, QString(),
        [&] { return QInputDialog::getMultiLineText(parent, title, label, text, ok, flags); },
        [](const DialogAnswer &answer) { return answer.text; });
}

QString DialogSeam::getItem(QWidget *parent, const QString &title, const QString &label,
                            const QStringList &items, int current, bool editable, bool *ok)
{
    // Whether the box is editable is not passed on; a script's text is returned as given, without
    // being looked up in items.
    DialogRequest request = inputRequest(DialogRequest::Item, title, label);
    request.items = items;
    request.current = current;
    // Cancelling answers the initially chosen item, as QInputDialog does.
    return ask(
        request, ok, items.value(current),
        [&] { return QInputDialog::getItem(parent, title, label, items, current, editable, ok); },
        [](const DialogAnswer &answer) { return answer.text; });
}

int DialogSeam::exec(QDialog *dialog)
{
    if (!dialog)
        return QDialog::Rejected;
    DialogScript *const script = activeScript();
    // Not virtually: a dialog whose exec override calls the seam would
    // come back here.
    if (!script)
        return dialog->QDialog::exec();

    DialogRequest request;
    request.kind = DialogRequest::Dialog;
    request.title = dialog->windowTitle();
    request.objectName = dialog->objectName();
    request.className = QString::fromLatin1(dialog->metaObject()->className());
    request.dialog = dialog;
    // The script receives the dialog and may run code that destroys it, so the pointer is checked
    // after each step that could do so.
    QPointer<QDialog> guard(dialog);
    const DialogAnswer answer = script->answer(request);
    if (!guard)
        return QDialog::Rejected;

    // As QDialog::exec: closing must not delete the dialog before its
    // result is read.
    const bool deleteOnClose = dialog->testAttribute(Qt::WA_DeleteOnClose);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    // Clears a result left from an earlier run. If an overridden accept() declines to close the
    // dialog, the result read below is then Rejected, unless prepare set another.
    dialog->setResult(QDialog::Rejected);
    // prepare is optional, and calling an empty std::function would throw.
    if (answer.accepted && answer.prepare)
        answer.prepare(dialog);
    // dialogResult defaults to Rejected, so a script that wants the dialog accepted has to set it
    // as well as accepted.
    const int wanted = answer.accepted ? answer.dialogResult : int(QDialog::Rejected);
    if (guard) {
        // accept() and reject() are virtual, so the dialog's own checks and saving in overrides
        // run as for a click; done() covers custom codes such as 2.
        if (wanted == QDialog::Accepted)
            dialog->accept();
        else if (wanted == QDialog::Rejected)
            dialog->reject();
        else
            dialog->done(wanted);
    }
    // The dialog was destroyed by prepare or while closing, so the wanted code is all that is left
    // to return.
    if (!guard)
        return wanted;
    // Read before the delete, and taken from the dialog because its overrides may have ended with
    // something other than wanted.
    const int result = dialog->result();
    // The caller must not use its pointer after exec() for such a dialog.
    if (deleteOnClose)
        delete dialog;
    return result;
}

} // namespace UI
} // namespace ORVIK
