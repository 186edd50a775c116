/*
 * Answers the program's dialogs from a JSON file and logs what each one asked. fromEnvironment
 * parses the file once into a queue of DialogAnswer values; answer then logs the request and pops
 * the head of the queue. Field values cannot be applied while parsing, since the dialog is not
 * there yet, so they travel in the answer's prepare closure, which passes them to fillFields.
 * Order alone ties an answer to its request: one dialog more or less than expected shifts every
 * later answer.
 */
#include "component/envdialogscript.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QComboBox>
#include <QDebug>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>

namespace ORVIK {
namespace UI {

namespace {

// Looks the name up in Qt's own enum data, so "Yes" gives QMessageBox::Yes. An unknown name gives
// NoButton without a warning.
QMessageBox::StandardButton buttonFromName(const QString &name)
{
    const QMetaObject &mo = QMessageBox::staticMetaObject;
    const QMetaEnum meta = mo.enumerator(mo.indexOfEnumerator("StandardButtons"));
    bool ok = false;
    const int value = meta.keyToValue(name.toLatin1().constData(), &ok);
    return ok ? static_cast<QMessageBox::StandardButton>(value) : QMessageBox::NoButton;
}

// Sets each named child as a user would, so the dialog's own slots run.
void fillFields(QDialog *dialog, const QJsonObject &fields)
{
    // Keys come in sorted order, not in file order. This matters when the slot of one field
    // changes another field.
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it) {
        QWidget *child = dialog->findChild<QWidget *>(it.key());
        // Goes through QVariant so that the number 2 and the string "2" both end up as the text
        // "2".
        const QString value = it.value().toVariant().toString();
        if (auto *edit = qobject_cast<QLineEdit *>(child)) {
            edit->setText(value);
            // setText does not emit this signal, so slots that wait for the end of an edit would
            // not run without it.
            emit edit->editingFinished();
        } else if (auto *spin = qobject_cast<QSpinBox *>(child)) {
            spin->setValue(value.toInt());
        } else if (auto *doubleSpin = qobject_cast<QDoubleSpinBox *>(child)) {
            doubleSpin->setValue(value.toDouble());
        } else if (auto *combo = qobject_cast<QComboBox *>(child)) {
            // The match is exact and case-sensitive; row 0 is a valid hit, hence the test for >=
            // 0.
            const int row = combo->findText(value);
            if (row >= 0)
                combo->setCurrentIndex(row);
            else
                qWarning() << "dialog script: no item" << value << "in" << it.key();
        } else if (auto *slider = qobject_cast<QAbstractSlider *>(child)) {
            slider->setValue(value.toInt());
        } else if (auto *button = qobject_cast<QAbstractButton *>(child)) {
            // A click toggles, so it is sent only when the state differs: "1" on a checked box
            // does nothing. click() is used because setChecked() would not emit clicked().
            if (button->isChecked() != (value.toInt() != 0))
                button->click();
        } else {
            // A null child fails every cast above and lands here, as does a widget of another
            // type.
            qWarning() << "dialog script: no field" << it.key() << "in" << dialog->objectName();
        }
    }
}

// Every key is optional, and an empty object gives an accepted answer.
DialogAnswer answerFromJson(const QJsonObject &object)
{
    DialogAnswer answer;
    answer.accepted = object.value("accept").toBool(true);
    if (object.contains("button"))
        answer.button = buttonFromName(object.value("button").toString());
    for (const QJsonValue &path : object.value("paths").toArray())
        answer.paths << path.toString();
    answer.filter = object.value("filter").toString();
    answer.text = object.value("text").toString();
    answer.intValue = object.value("int").toInt();
    answer.doubleValue = object.value("double").toDouble();
    // Without "result" the code follows "accept": {"accept": false} gives Rejected. An explicit
    // "result" wins over it.
    answer.dialogResult = object.value("result").toInt(answer.accepted ? QDialog::Accepted : QDialog::Rejected);
    const QJsonObject fields = object.value("fields").toObject();
    // The closure holds its own copy of fields, because it runs after this function has returned.
    if (!fields.isEmpty())
        answer.prepare = [fields](QDialog *dialog) { fillFields(dialog, fields); };
    return answer;
}

} // namespace

EnvDialogScript *EnvDialogScript::fromEnvironment()
{
    // The lambda runs on the first call only. A null result is kept as well, so setting the
    // variable later in the process has no effect.
    static EnvDialogScript *const script = []() -> EnvDialogScript * {
        const QString path = qEnvironmentVariable("TV_DIALOG_SCRIPT");
        if (path.isEmpty())
            return nullptr;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            qWarning() << "dialog script cannot be read:" << path << file.errorString();
            return nullptr;
        }
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
        // Covers both a parse error, which leaves a null document, and valid JSON whose top level
        // is an array.
        if (!document.isObject()) {
            qWarning() << "dialog script is not a JSON object:" << path << error.errorString();
            return nullptr;
        }
        QList<DialogAnswer> answers;
        // An entry that is not an object becomes an empty one, so it still uses up its place in
        // the queue.
        for (const QJsonValue &value : document.object().value("answers").toArray())
            answers << answerFromJson(value.toObject());
        QString shown = qEnvironmentVariable("TV_DIALOG_SHOWN");
        if (shown.isEmpty())
            shown = path + QStringLiteral(".shown");
        return new EnvDialogScript(answers, shown);
    }();
    return script;
}

EnvDialogScript::EnvDialogScript(const QList<DialogAnswer> &answers, const QString &shownPath)
    : m_answers(answers)
    , m_shownPath(shownPath)
{
}

DialogAnswer EnvDialogScript::answer(const DialogRequest &request)
{
    // Enums and flags are logged as plain integers: Yes | No is 16384 + 65536 = 81920.
    QJsonObject line{{"kind", DialogRequest::kindName(request.kind)},
                     {"title", request.title},
                     {"text", request.text},
                     {"icon", int(request.icon)},
                     {"buttons", int(request.buttons)}};
    if (!request.directory.isEmpty())
        line.insert("directory", request.directory);
    if (request.dialog) {
        // What a user would read in the dialog, so tests can check it.
        QJsonArray labels;
        // The search is recursive, so labels inside nested widgets are listed too.
        for (const QLabel *label : request.dialog->findChildren<QLabel *>()) {
            if (!label->text().isEmpty())
                labels.append(label->text());
        }
        line.insert("labels", labels);
    }
    QFile file(m_shownPath);
    // Append keeps the lines of earlier requests, and of earlier runs with the same path. If the
    // file cannot be opened the request goes unlogged but is still answered.
    if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        file.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
        file.flush();
    }
    // takeFirst() must not be called on an empty list.
    if (m_answers.isEmpty())
        return DialogAnswer();
    return m_answers.takeFirst();
}

} // namespace UI
} // namespace ORVIK
