#pragma once

#include <QMessageBox>
#include <QSharedPointer>

namespace ORVIK {
namespace GLOBAL {

// The program's one styled message box, reused by every message.
//
//     auto &box = ExMessageBox::instance(this);
//     ExMessageBox::prepare(box.data(), tr("Title"), tr("Text"), 2);
//     ExMessageBox::run(box.data());
//
// The shared box has no parent: it lives from its first use until the
// application object goes (it is released then), whoever asked for it first.
// It keeps the title, text, icon and buttons of the last call that set it up.
// GUI thread only.
class ExMessageBox : public QMessageBox
{
    Q_OBJECT

public:
    explicit ExMessageBox(QWidget *parent = nullptr);
    ~ExMessageBox() override;

    // The holder of the shared box, created on the first call; parent is not
    // used (a parent would own the box). Null without a QApplication.
    static QSharedPointer<ExMessageBox> &instance(QWidget *parent = nullptr);

    // Title, text, icon (0 none, 1 information, 2 warning, 3 critical,
    // 4 question; others count as none), layout margins 50, 20, 50, 20, then
    // the buttons: Yes and No for a question, OK for 1-3, unchanged for none.
    // Does not show the box.
    static void prepare(QMessageBox *box, const QString &title, const QString &text, int icon);

    // Runs box modally through the dialog seam and returns the clicked
    // QMessageBox::StandardButton. Under a test script the box is described
    // to the script as a message box (title, text, icon, buttons).
    static int run(QMessageBox *box);

    // Set up the shared box (icon, title, text, buttons; margins 50, 20, 50,
    // 20, for a question 50, 20, 100, 20) and run it. parent and
    // defaultButton are accepted and not used.
    static int informationEx(QWidget *parent, const QString &title, const QString &text,
                             QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                             QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    static int warningEx(QWidget *parent, const QString &title, const QString &text,
                         QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                         QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    static int criticalEx(QWidget *parent, const QString &title, const QString &text,
                          QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                          QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    static QMessageBox::StandardButton
    questionEx(QWidget *parent, const QString &title, const QString &text,
               QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
               QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

protected:
    // Keeps the box at least 400 pixels wide.
    void resizeEvent(QResizeEvent *event) override;
};

} // namespace GLOBAL
} // namespace ORVIK
