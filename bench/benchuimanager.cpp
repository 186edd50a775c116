// The viewer's calls into the main window do nothing in the benchmarks.

#include "uimanager.h"

namespace ORVIK {
namespace GLOBAL {
std::shared_ptr<UIManager> UIManager::instance()
{
    static const std::shared_ptr<UIManager> manager(new UIManager);
    return manager;
}
void UIManager::SendFrameToPlugins(int, GENERAL::KxData *) {}
bool UIManager::SendMousePressToPlugins(INTERFACES::IOverlayerManager *, int, int) { return true; }
bool UIManager::SendMouseMoveToPlugins(INTERFACES::IOverlayerManager *, int, int) { return true; }
bool UIManager::SendMouseReleaseToPlugins(INTERFACES::IOverlayerManager *, int, int) { return true; }
void UIManager::DisplayScale(float) {}
void UIManager::DisplayPixelInfo(int, int, int, int, int, int) {}
void UIManager::onDragShape() {}
void UIManager::UpdateViewerActions(UI::PictureViewer *) {}
} // namespace GLOBAL
} // namespace ORVIK
