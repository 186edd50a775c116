/*
 * Supplies the start-up steps that touch Qt's application object, the settings and the message
 * box. Translators become children of that object and the style sheet is set on it, so it must
 * exist first. applyStyleSheet() registers the resources itself and does not rely on an earlier
 * initResources() call.
 */
#include "startup.h"

#include "calibrationmanager.h"
#include "component/exmessagebox.h"
#include "programidentity.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTranslator>

// Q_INIT_RESOURCE declares a function and cannot be used inside a namespace, so this helper stays
// at file level.
static void initTessaviewResources()
{
    Q_INIT_RESOURCE(tessaview);
}

namespace ORVIK {
namespace GLOBAL {
namespace Startup {

void initResources()
{
    // The comma expression registers the resources and yields true; a static local is initialised
    // once, so later calls do nothing.
    static const bool done = (initTessaviewResources(), true);
    Q_UNUSED(done);
}

int installTranslators(const QString &appFolder, int language, QList<QTranslator *> &kept)
{
    QStringList files;
    if (language == 0 || language == 1) {
        const QDir folder(appFolder);
        qDebug() << "english";
        for (const QString &name : folder.entryList({QStringLiteral("*english.qm")}, QDir::Files, QDir::Name)) {
            const QString path = folder.filePath(name);
            qDebug() << path;
            if (QFileInfo(path).isFile())
                files << path;
        }
    }
    int installed = 0;
    for (const QString &path : files) {
        auto *translator = new QTranslator(QCoreApplication::instance());
        if (translator->load(path)) {
            qDebug() << "load  lan" << path;
            // Qt asks the translator installed last first, so when two files translate the same
            // text the later file name wins.
            QCoreApplication::installTranslator(translator);
            ++installed;
        }
        kept.append(translator);
    }
    return installed;
}

void applyStyleSheet(int windowsStyle)
{
    initResources();
    QString resource;
    if (windowsStyle == 1)
        resource = QStringLiteral(":/qss/psblack_a.css");
    else if (windowsStyle == 0)
        resource = QStringLiteral(":/qss/flatwhite_a.css");
    else
        return;
    QFile file(resource);
    if (file.open(QIODevice::ReadOnly))
        qApp->setStyleSheet(QString::fromUtf8(file.readAll()));
    else
        qWarning() << "style sheet missing:" << resource;
    // Reached also when the sheet could not be opened, so the choice is still remembered. The
    // key's spelling is part of the stored settings: changing it would lose saved choices.
    QSettings().setValue(QStringLiteral("ganeral/windows_style1"), windowsStyle);
}

QString splashMessage()
{
    return QStringLiteral("loading... version:") + QString::fromLatin1(kProgramVersion);
}

bool restartDetached()
{
    // The empty list means the new process does not get this one's command-line arguments.
    return QProcess::startDetached(QCoreApplication::applicationFilePath(), QStringList());
}

void installCalibrationNotices()
{
    CalibrationManager::setNotice([](const QString &title, const QString &text) {
        ExMessageBox::warningEx(nullptr, title, text);
    });
}

} // namespace Startup
} // namespace GLOBAL
} // namespace ORVIK
