#include "imageprocessmanager.h"

#include <QMutex>

namespace ORVIK {
namespace GLOBAL {

namespace {

QMutex g_mutex;
std::shared_ptr<ImageProcessManager> g_instance;

} // namespace

std::shared_ptr<ImageProcessManager> ImageProcessManager::instance(QWidget *parent)
{
    QMutexLocker lock(&g_mutex);
    if (!g_instance)
        g_instance.reset(new ImageProcessManager(parent));
    return g_instance;
}

void ImageProcessManager::release()
{
    QMutexLocker lock(&g_mutex);
    g_instance.reset();
}

ImageProcessManager::ImageProcessManager(QWidget *parent)
    : m_parent(parent)
{
}

ImageProcessManager::~ImageProcessManager() = default;

void ImageProcessManager::Init()
{
    m_loaded = true;
}

void ImageProcessManager::UnloadPlugins()
{
    m_loaded = false;
}

} // namespace GLOBAL
} // namespace ORVIK
