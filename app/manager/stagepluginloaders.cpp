/*
 * Loads plug-in files in the order given, lets a visitor keep or reject each one, and later drops
 * the kept loaders either together with their libraries (unloadAll) or without them (forgetAll,
 * the destructor). m_loaders owns what it holds.
 */
#include "stagepluginloaders_p.h"

#include <QFileInfo>
#include <QPluginLoader>

namespace ORVIK {
namespace GLOBAL {

StagePluginLoaders::~StagePluginLoaders()
{
    // Without unload a QPluginLoader leaves its library loaded.
    qDeleteAll(m_loaders);
}

void StagePluginLoaders::load(const QFileInfoList &files,
                              const std::function<Verdict(QObject *, const QFileInfo &)> &visit)
{
    for (const QFileInfo &file : files) {
        auto *loader = new QPluginLoader(file.absoluteFilePath());
        QObject *root = loader->instance();
        if (!root) {
            delete loader;
            continue;
        }
        m_loaders.append(loader);
        if (visit(root, file) == Unload) {
            // The rejected loader is the last entry, provided that visit does not itself change
            // this list.
            m_loaders.removeLast();
            loader->unload();
            delete loader;
        }
    }
}

void StagePluginLoaders::unloadAll()
{
    for (QPluginLoader *loader : qAsConst(m_loaders)) {
        loader->unload();
        delete loader;
    }
    m_loaders.clear();
}

void StagePluginLoaders::forgetAll()
{
    qDeleteAll(m_loaders);
    m_loaders.clear();
}

} // namespace GLOBAL
} // namespace ORVIK
