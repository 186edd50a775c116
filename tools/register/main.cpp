// The setup tool: with a language argument the job runs unattended and the
// process ends with its result; otherwise the dialog runs until OK or close.

#include "registerdlg.h"

#include "winfiles.h"

#include <QApplication>

#include <string>
#include <vector>

int main(int argc, char **argv)
{
    // The arguments as given, before QApplication takes its own options out.
    const std::vector<std::string> args(argv, argv + argc);
    Win::setProcess32Bit(true);
    Win::applyHostFacts();
    QApplication app(argc, argv);
    CRegisterDlg dialog(args);
    if (!dialog.OnInitDialog())
        return dialog.result();
    QObject::connect(&dialog, &QDialog::finished, &app, &QApplication::quit);
    dialog.show();
    app.exec();
    return dialog.result();
}
