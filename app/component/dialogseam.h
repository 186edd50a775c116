#pragma once

// Every modal dialog, message box, file dialog and input dialog of the program
// goes through DialogSeam. Without a script the real Qt dialog runs; with a
// script installed (tests) the script answers and nothing is shown.

#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

namespace ORVIK {
namespace UI {

// What the program asked for. Fields a kind does not use stay empty.
struct DialogRequest
{
    enum Kind {
        MessageBox,
        OpenFileName,
        OpenFileNames,
        SaveFileName,
        ExistingDirectory,
        Text,
        Int,
        Double,
        Item,
        Dialog, // DialogSeam::exec of a QDialog
        MultiLineText,
    };

    Kind kind = MessageBox;
    QString title;   // window title or caption
    QString text;    // message text or input label
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons = QMessageBox::NoButton;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    QString directory; // file dialogs: start folder or file
    QString filter;    // file dialogs: name filter
    QString value;     // Text, MultiLineText: initial text; Int, Double: initial value as text
    QStringList items; // Item: the choices
    int current = 0;   // Item: initially chosen index
    double minimum = 0;
    double maximum = 0;
    Qt::WindowFlags flags; // input dialogs that take window flags
    QString objectName; // Dialog: the dialog's object name
    QString className;  // Dialog: its most derived class name
    // Dialog: the dialog itself, valid while it exists (scripts may fill it in).
    QPointer<QDialog> dialog;

    static QString kindName(Kind kind);
};

// A script's reply. accepted false cancels (message box: its escape button,
// file dialogs: empty, input dialogs: ok false, Dialog: Rejected).
struct DialogAnswer
{
    bool accepted = false;
    QMessageBox::StandardButton button = QMessageBox::NoButton; // MessageBox
    QStringList paths;       // file dialogs (the first for single paths)
    QString filter;          // file dialogs: the chosen name filter (empty: as offered)
    QString text;            // Text, MultiLineText, Item
    int intValue = 0;        // Int
    double doubleValue = 0;  // Double
    int dialogResult = QDialog::Rejected; // Dialog
    // Dialog: runs on the dialog before it is closed with dialogResult.
    std::function<void(QDialog *)> prepare;
};

class DialogScript
{
public:
    virtual ~DialogScript() = default;
    virtual DialogAnswer answer(const DialogRequest &request) = 0;
};

// Call these instead of the Qt dialog functions. GUI thread only.
class DialogSeam
{
public:
    // The script answers every later request; null restores the real
    // dialogs. Not owned.
    static void setScript(DialogScript *script);
    static DialogScript *script();

    static QMessageBox::StandardButton
    messageBox(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
               QMessageBox::StandardButtons buttons = QMessageBox::Ok,
               QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

    static QString getOpenFileName(QWidget *parent, const QString &caption = QString(),
                                   const QString &dir = QString(),
                                   const QString &filter = QString(),
                                   QString *selectedFilter = nullptr,
                                   QFileDialog::Options options = QFileDialog::Options());
    static QStringList getOpenFileNames(QWidget *parent, const QString &caption = QString(),
                                        const QString &dir = QString(),
                                        const QString &filter = QString(),
                                        QString *selectedFilter = nullptr,
                                        QFileDialog::Options options = QFileDialog::Options());
    // A chosen name without a suffix gets the chosen filter's first one
    // (*selectedFilter, else the first filter offered), as the desktop's
    // save dialogs do; "*" and "*.*" add none.
    static QString getSaveFileName(QWidget *parent, const QString &caption = QString(),
                                   const QString &dir = QString(),
                                   const QString &filter = QString(),
                                   QString *selectedFilter = nullptr,
                                   QFileDialog::Options options = QFileDialog::Options());
    static QString getExistingDirectory(QWidget *parent, const QString &caption = QString(),
                                        const QString &dir = QString(),
                                        QFileDialog::Options options = QFileDialog::ShowDirsOnly);

    static QString getText(QWidget *parent, const QString &title, const QString &label,
                           QLineEdit::EchoMode mode = QLineEdit::Normal,
                           const QString &text = QString(), bool *ok = nullptr);
    static int getInt(QWidget *parent, const QString &title, const QString &label, int value = 0,
                      int minValue = -2147483647, int maxValue = 2147483647, int step = 1,
                      bool *ok = nullptr);
    static double getDouble(QWidget *parent, const QString &title, const QString &label,
                            double value = 0, double minValue = -2147483647,
                            double maxValue = 2147483647, int decimals = 1, bool *ok = nullptr,
                            Qt::WindowFlags flags = Qt::WindowFlags());
    static QString getMultiLineText(QWidget *parent, const QString &title, const QString &label,
                                    const QString &text = QString(), bool *ok = nullptr,
                                    Qt::WindowFlags flags = Qt::WindowFlags());
    static QString getItem(QWidget *parent, const QString &title, const QString &label,
                           const QStringList &items, int current = 0, bool editable = true,
                           bool *ok = nullptr);

    // QDialog::exec. Under a script the dialog is not shown: the answer's
    // prepare runs, then accept() or reject() (or done() for other results),
    // and the dialog's result() is returned. A dialog with
    // Qt::WA_DeleteOnClose is deleted afterwards, as exec does.
    static int exec(QDialog *dialog);

    // path with the first suffix of chosenFilter (else of the first filter of
    // filters) when its file name has none; otherwise path unchanged.
    static QString withFilterSuffix(const QString &path, const QString &filters,
                                    const QString &chosenFilter);
};

} // namespace UI
} // namespace ORVIK
