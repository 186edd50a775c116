#pragma once

#include <QFileInfoList>
#include <QList>

#include <functional>

class QFileInfo;
class QObject;
class QPluginLoader;

namespace ORVIK {
namespace GLOBAL {

// The plug-in loaders a stage or turret host keeps. Not thread-safe: the
// host's own lock guards it.
class StagePluginLoaders
{
public:
    enum Verdict { Keep, Unload };

    StagePluginLoaders() = default;
    // Deletes the loaders without unloading: their libraries stay loaded.
    ~StagePluginLoaders();
    StagePluginLoaders(const StagePluginLoaders &) = delete;
    StagePluginLoaders &operator=(const StagePluginLoaders &) = delete;

    // One loader per file, in the given order. A file that gives no instance
    // leaves no loader; for one that does, visit decides, with the loader
    // already counted: Keep it, or Unload it again (the library goes once no
    // other loader holds it).
    void load(const QFileInfoList &files,
              const std::function<Verdict(QObject *root, const QFileInfo &file)> &visit);

    // Unloads and deletes every kept loader.
    void unloadAll();
    // Deletes every kept loader, leaving the libraries loaded (code of theirs
    // still runs).
    void forgetAll();

    int size() const { return m_loaders.size(); }

private:
    QList<QPluginLoader *> m_loaders;
};

} // namespace GLOBAL
} // namespace ORVIK
