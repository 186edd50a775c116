#include "programidentity.h"
#include "snapshotmode.h"

#include <QApplication>
#include <QDebug>
#include <QMainWindow>
#include <QStringList>
#include <QSurfaceFormat>
#include <QTextCodec>

#include <cstring>

namespace {

bool hasArgument(int argc, char **argv, const char *argument)
{
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], argument) == 0)
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    // The snapshot mode never shows a window and must run without a display.
    if (hasArgument(argc, argv, "-tempname") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    // These attributes only take effect before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_UseDesktopOpenGL);
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication app(argc, argv);

    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setVersion(4, 3);
    QSurfaceFormat::setDefaultFormat(format);

    ORVIK::GLOBAL::applyProgramIdentity();
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("system"));

    const QStringList arguments = QCoreApplication::arguments();
    qDebug() << "arguments:" << arguments;

    if (arguments.contains(QStringLiteral("-tempname")))
        return ORVIK::GLOBAL::SnapshotMode::run(arguments.value(2));

    QMainWindow window;
    window.setWindowTitle(QString::fromLatin1(ORVIK::GLOBAL::kApplicationName));
    window.show();
    return app.exec();
}
