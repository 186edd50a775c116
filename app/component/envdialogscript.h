#pragma once

#include "component/dialogseam.h"

#include <QList>
#include <QString>

namespace ORVIK {
namespace UI {

// A dialog script read from the JSON file named by TV_DIALOG_SCRIPT, so tests
// that start the whole program can answer its dialogs. The file holds
// {"answers": [ ... ]}, used in order, each one of
//   {"button": "Yes"}          message box: the button (QMessageBox names)
//   {"paths": ["/a", "/b"]}    file dialogs
//   {"paths": ["/a"], "filter": "BMP File(*.bmp)"}
//                              save dialog with its chosen name filter
//   {"text": "..."}            text and item input
//   {"int": 3} / {"double": 1.5}
//   {"result": 1}              QDialog::exec result
//   {"result": 1, "fields": {"zrange_edit": "2", "rangeopt_cmb": "downtoup"}}
//                              sets the dialog's children by object name
//                              first (line edit text, spin box or slider
//                              value, combo box item, check box state "0"/"1")
//   {"accept": false}          cancel
// Every request is appended as one JSON line ("kind", "title", "text",
// "icon", "buttons"; "directory" for file dialogs that name a start folder;
// for dialogs also "labels", the texts of their labels)
// to TV_DIALOG_SHOWN, or to "<script>.shown". A request
// with no answer left is cancelled.
class EnvDialogScript : public DialogScript
{
public:
    // The script of the environment, or null when TV_DIALOG_SCRIPT is unset
    // or unreadable (logged). Made once per process.
    static EnvDialogScript *fromEnvironment();

    DialogAnswer answer(const DialogRequest &request) override;

private:
    EnvDialogScript(const QList<DialogAnswer> &answers, const QString &shownPath);

    QList<DialogAnswer> m_answers;
    QString m_shownPath;
};

} // namespace UI
} // namespace ORVIK
