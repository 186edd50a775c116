#pragma once

#include <memory>

class QWidget;

namespace ORVIK {
namespace GLOBAL {

// The host of the image-processing plug-ins. Until the host's own work lands
// it loads nothing; the main window creates it after the assembly and
// unloads it at exit. GUI thread.
class ImageProcessManager
{
public:
    // Created on the first call; parent (the main window) is kept, not an
    // owner.
    static std::shared_ptr<ImageProcessManager> instance(QWidget *parent = nullptr);
    static void release();

    ~ImageProcessManager();

    void Init();
    void UnloadPlugins();
    bool isLoaded() const { return m_loaded; }

private:
    explicit ImageProcessManager(QWidget *parent);

    QWidget *m_parent = nullptr;
    bool m_loaded = false;
};

} // namespace GLOBAL
} // namespace ORVIK
