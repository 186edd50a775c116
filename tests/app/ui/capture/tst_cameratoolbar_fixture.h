#pragma once

// Shared set-up of the capture tool bar tests: a fakecam copy in a Plugins
// folder of its own, the settings of a series, and dialog answers for the
// two series dialogs.

#include "cameramanager.h"
#include "fixtures.h"
#include "scripteddialogs.h"
#include "settingsmanager.h"
#include "testkit.h"

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QJsonObject>
#include <QLineEdit>
#include <QMetaObject>
#include <QPluginLoader>
#include <QProcess>
#include <QSpinBox>
#include <QStringList>

namespace ToolbarFixture {

// Copies fakecam as libcam.so with config into a new folder and points the
// camera host at it (the host is released first).
inline bool installCamera(const QJsonObject &config)
{
    static int count = 0;
    const QString folder = QDir::current().filePath(QStringLiteral("CamPlugins%1").arg(++count));
    if (!QDir().mkpath(folder))
        return false;
    ORVIK::GLOBAL::CameraManager::release();
    ORVIK::GLOBAL::CameraManager::setPluginFolder(folder);
    QJsonObject withLog = config;
    withLog.insert(QStringLiteral("log"), QString());
    return !TvTest::copyTestPlugin(QStringLiteral("libfakecam.so"), folder, "libcam.so").isEmpty()
           && TvTest::writeJsonFile(folder + "/libcam.json", withLog);
}

// The call log of the loaded fakecam.
inline QStringList cameraLog()
{
    QStringList log;
    const auto cameras = ORVIK::GLOBAL::CameraManager::instance();
    QObject *plugin = dynamic_cast<QObject *>(cameras->selectedPlugin());
    if (!plugin)
        plugin = dynamic_cast<QObject *>(cameras->currentPlugin());
    if (plugin)
        QMetaObject::invokeMethod(plugin, "callLog", Q_RETURN_ARG(QStringList, log));
    return log;
}

inline QStringList callsNamed(const QStringList &log, const QString &name)
{
    QStringList found;
    for (const QString &line : log) {
        if (line == name || line.startsWith(name + ' '))
            found << line;
    }
    return found;
}

// Series settings: gallery below the current folder.
inline void seriesSettings(bool autoSave, bool toTiff, int rule, const QString &format)
{
    const auto settings = ORVIK::GLOBAL::SettingsManager::instance();
    settings->auto_save = autoSave;
    settings->zstack_totiff = toTiff;
    settings->name_rules = rule;
    settings->image_file_format = format;
    settings->gallery_path = QDir::current().filePath(QStringLiteral("gallery"));
    settings->gallery_sub_path = QStringLiteral("/");
    settings->custom_prefixes = QStringLiteral("slide");
    settings->last_folder = QDir::currentPath();
}

// The timed-capture dialog accepted with value in unit (0 ms, 1 s, 2 min).
inline void answerInterval(TvTest::ScriptedDialogs &dialogs, int value, int unit)
{
    dialogs.answerDialogResult(QDialog::Accepted, [value, unit](QDialog *dialog) {
        dialog->findChild<QSpinBox *>("spinBox")->setValue(value);
        dialog->findChild<QComboBox *>("comboBox")->setCurrentIndex(unit);
    });
}

// The Z-stack dialog accepted with option, range and step.
inline void answerZStack(TvTest::ScriptedDialogs &dialogs, int option, const QString &range,
                         const QString &step)
{
    dialogs.answerDialogResult(QDialog::Accepted, [option, range, step](QDialog *dialog) {
        dialog->findChild<QComboBox *>("rangeopt_cmb")->setCurrentIndex(option);
        dialog->findChild<QLineEdit *>("zstepsize_edit")->setText(step);
        dialog->findChild<QLineEdit *>("zrange_edit")->setText(range);
    });
}

// Texts of the message boxes shown, in order.
inline QStringList messages(const TvTest::ScriptedDialogs &dialogs)
{
    QStringList texts;
    for (const ORVIK::UI::DialogRequest &request : dialogs.shown()) {
        if (request.kind == ORVIK::UI::DialogRequest::MessageBox)
            texts << request.title + '|' + request.text;
    }
    return texts;
}

// tiffdump of path, or empty when it does not run.
inline QString tiffdump(const QString &path)
{
    QProcess process;
    process.start(QStringLiteral("tiffdump"), {path});
    if (!process.waitForFinished(30000))
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

inline int countOf(const QString &text, const QString &part)
{
    return text.count(part);
}

} // namespace ToolbarFixture
