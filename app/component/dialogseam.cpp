#include "dialogseam.h"

#include "envdialogscript.h"

#include <QInputDialog>
#include <QPushButton>

namespace ORVIK {
namespace UI {

namespace {

DialogScript *s_script = nullptr;

// The installed script, else the one named by the environment, else none.
DialogScript *activeScript()
{
    return s_script ? s_script : EnvDialogScript::fromEnvironment();
}

// The button a message box answers when it is dismissed (Escape or close):
// the only button, else the reject-role one, else the no-role one.
QMessageBox::StandardButton escapeButton(QMessageBox::StandardButtons buttons)
{
    const int raw = int(buttons);
    if (raw != 0 && (raw & (raw - 1)) == 0)
        return QMessageBox::StandardButton(raw);
    for (QMessageBox::StandardButton b : {QMessageBox::Cancel, QMessageBox::Close,
                                          QMessageBox::Abort, QMessageBox::No,
                                          QMessageBox::NoToAll}) {
        if (buttons & b)
            return b;
    }
    return QMessageBox::NoButton;
}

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

DialogRequest inputRequest(DialogRequest::Kind kind, const QString &title, const QString &label)
{
    DialogRequest request;
    request.kind = kind;
    request.title = title;
    request.text = label;
    return request;
}

void setOk(bool *ok, bool value)
{
    if (ok)
        *ok = value;
}

} // namespace

QString DialogRequest::kindName(Kind kind)
{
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
    }
    return QString();
}

void DialogSeam::setScript(DialogScript *script) { s_script = script; }

DialogScript *DialogSeam::script() { return activeScript(); }

QMessageBox::StandardButton DialogSeam::messageBox(QWidget *parent, QMessageBox::Icon icon,
                                                   const QString &title, const QString &text,
                                                   QMessageBox::StandardButtons buttons,
                                                   QMessageBox::StandardButton defaultButton)
{
    if (!activeScript()) {
        QMessageBox box(icon, title, text, buttons, parent);
        if (defaultButton != QMessageBox::NoButton)
            box.setDefaultButton(defaultButton);
        box.exec();
        const QMessageBox::StandardButton clicked = box.standardButton(box.clickedButton());
        return clicked == QMessageBox::NoButton ? escapeButton(buttons) : clicked;
    }
    DialogRequest request;
    request.kind = DialogRequest::MessageBox;
    request.title = title;
    request.text = text;
    request.icon = icon;
    request.buttons = buttons;
    request.defaultButton = defaultButton;
    const DialogAnswer answer = activeScript()->answer(request);
    return answer.accepted ? answer.button : escapeButton(buttons);
}

QString DialogSeam::getOpenFileName(QWidget *parent, const QString &caption, const QString &dir,
                                    const QString &filter, QString *selectedFilter,
                                    QFileDialog::Options options)
{
    if (!activeScript())
        return QFileDialog::getOpenFileName(parent, caption, dir, filter, selectedFilter, options);
    const DialogAnswer answer =
        activeScript()->answer(fileRequest(DialogRequest::OpenFileName, caption, dir, filter));
    return answer.accepted ? answer.paths.value(0) : QString();
}

QStringList DialogSeam::getOpenFileNames(QWidget *parent, const QString &caption,
                                         const QString &dir, const QString &filter,
                                         QString *selectedFilter, QFileDialog::Options options)
{
    if (!activeScript())
        return QFileDialog::getOpenFileNames(parent, caption, dir, filter, selectedFilter,
                                             options);
    const DialogAnswer answer =
        activeScript()->answer(fileRequest(DialogRequest::OpenFileNames, caption, dir, filter));
    return answer.accepted ? answer.paths : QStringList();
}

QString DialogSeam::getSaveFileName(QWidget *parent, const QString &caption, const QString &dir,
                                    const QString &filter, QString *selectedFilter,
                                    QFileDialog::Options options)
{
    if (!activeScript())
        return QFileDialog::getSaveFileName(parent, caption, dir, filter, selectedFilter, options);
    const DialogAnswer answer =
        activeScript()->answer(fileRequest(DialogRequest::SaveFileName, caption, dir, filter));
    return answer.accepted ? answer.paths.value(0) : QString();
}

QString DialogSeam::getExistingDirectory(QWidget *parent, const QString &caption,
                                         const QString &dir, QFileDialog::Options options)
{
    if (!activeScript())
        return QFileDialog::getExistingDirectory(parent, caption, dir, options);
    const DialogAnswer answer =
        activeScript()->answer(fileRequest(DialogRequest::ExistingDirectory, caption, dir, QString()));
    return answer.accepted ? answer.paths.value(0) : QString();
}

QString DialogSeam::getText(QWidget *parent, const QString &title, const QString &label,
                            QLineEdit::EchoMode mode, const QString &text, bool *ok)
{
    if (!activeScript())
        return QInputDialog::getText(parent, title, label, mode, text, ok);
    DialogRequest request = inputRequest(DialogRequest::Text, title, label);
    request.value = text;
    const DialogAnswer answer = activeScript()->answer(request);
    setOk(ok, answer.accepted);
    return answer.accepted ? answer.text : QString();
}

int DialogSeam::getInt(QWidget *parent, const QString &title, const QString &label, int value,
                       int minValue, int maxValue, int step, bool *ok)
{
    if (!activeScript())
        return QInputDialog::getInt(parent, title, label, value, minValue, maxValue, step, ok);
    DialogRequest request = inputRequest(DialogRequest::Int, title, label);
    request.value = QString::number(value);
    request.minimum = minValue;
    request.maximum = maxValue;
    const DialogAnswer answer = activeScript()->answer(request);
    setOk(ok, answer.accepted);
    // The real spin box cannot leave its range.
    return answer.accepted ? qBound(minValue, answer.intValue, maxValue) : value;
}

double DialogSeam::getDouble(QWidget *parent, const QString &title, const QString &label,
                             double value, double minValue, double maxValue, int decimals,
                             bool *ok)
{
    if (!activeScript())
        return QInputDialog::getDouble(parent, title, label, value, minValue, maxValue, decimals,
                                       ok);
    DialogRequest request = inputRequest(DialogRequest::Double, title, label);
    request.value = QString::number(value);
    request.minimum = minValue;
    request.maximum = maxValue;
    const DialogAnswer answer = activeScript()->answer(request);
    setOk(ok, answer.accepted);
    return answer.accepted ? qBound(minValue, answer.doubleValue, maxValue) : value;
}

QString DialogSeam::getItem(QWidget *parent, const QString &title, const QString &label,
                            const QStringList &items, int current, bool editable, bool *ok)
{
    if (!activeScript())
        return QInputDialog::getItem(parent, title, label, items, current, editable, ok);
    DialogRequest request = inputRequest(DialogRequest::Item, title, label);
    request.items = items;
    request.current = current;
    const DialogAnswer answer = activeScript()->answer(request);
    setOk(ok, answer.accepted);
    // Cancelling answers the initially chosen item, as QInputDialog does.
    return answer.accepted ? answer.text : items.value(current);
}

int DialogSeam::exec(QDialog *dialog)
{
    if (!dialog)
        return QDialog::Rejected;
    if (!activeScript())
        return dialog->exec();

    DialogRequest request;
    request.kind = DialogRequest::Dialog;
    request.title = dialog->windowTitle();
    request.objectName = dialog->objectName();
    request.className = QString::fromLatin1(dialog->metaObject()->className());
    request.dialog = dialog;
    QPointer<QDialog> guard(dialog);
    const DialogAnswer answer = activeScript()->answer(request);
    if (!guard)
        return QDialog::Rejected;

    // As QDialog::exec: closing must not delete the dialog before its
    // result is read.
    const bool deleteOnClose = dialog->testAttribute(Qt::WA_DeleteOnClose);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->setResult(QDialog::Rejected);
    if (answer.accepted && answer.prepare)
        answer.prepare(dialog);
    const int wanted = answer.accepted ? answer.dialogResult : int(QDialog::Rejected);
    if (guard) {
        if (wanted == QDialog::Accepted)
            dialog->accept();
        else if (wanted == QDialog::Rejected)
            dialog->reject();
        else
            dialog->done(wanted);
    }
    if (!guard)
        return wanted;
    const int result = dialog->result();
    if (deleteOnClose)
        delete dialog;
    return result;
}

} // namespace UI
} // namespace ORVIK
