#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QPluginLoader;
class QWidget;

namespace ORVIK {
namespace GENERAL {
class KxData;
}
namespace INTERFACES {
class IProcess;
}

namespace GLOBAL {

// The host of the image-processing plug-ins (interface IProcess): loads them
// from the plug-in folder (file-name order, ignoring case; a missing folder
// loads nothing), gives each its panels, menus and tool-bar widget through
// UIManager and runs a plug-in on the current viewer's image when it emits
// doprocess. GUI thread; a doprocess from a worker arrives queued.
//
// Ownership: plug-in objects belong to their loaders; the loaders are the
// host's and are unloaded and deleted by UnloadPlugins.
class ImageProcessManager : public QObject
{
    Q_OBJECT

public:
    // Created on the first call; parent (the main window) is kept, not an
    // owner.
    static std::shared_ptr<ImageProcessManager> instance(QWidget *parent = nullptr);
    static void release();
    // Folder scanned by LoadPlugins; empty restores <application folder>/Plugins.
    static void setPluginFolder(const QString &folder);
    static QString pluginFolder();

    ~ImageProcessManager() override;

    bool Init();
    bool LoadPlugins();
    void UnloadPlugins();
    bool isLoaded() const { return m_loaded; }

    QMap<QString, INTERFACES::IProcess *> plugins() const { return m_plugins; }
    int loaderCount() const { return m_loaders.size(); }

    // Opens a result image (owned by the callee from then on) in a new
    // viewer tab; unset, the host adds a "New*" tab to UIManager's tab widget
    // itself.
    void setOpenResultHook(std::function<void(GENERAL::KxData *result)> hook);

public slots:
    void DoProcess(ORVIK::INTERFACES::IProcess *obj);
    void OnAction(bool checked);

private:
    explicit ImageProcessManager(QWidget *parent);
    void openResult(GENERAL::KxData *result);

    QWidget *m_parent = nullptr;
    bool m_loaded = false;
    QMap<QString, INTERFACES::IProcess *> m_plugins;
    QList<QPluginLoader *> m_loaders;
    std::function<void(GENERAL::KxData *)> m_openResult;
};

} // namespace GLOBAL
} // namespace ORVIK
