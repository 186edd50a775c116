#include "recordinguimanager.h"

#include "uimanager.h"

using ORVIK::GLOBAL::UIManager;

UiManagerRecord &UiManagerRecord::instance()
{
    static UiManagerRecord record;
    return record;
}

void UiManagerRecord::reset()
{
    {
        QMutexLocker lock(&mutex);
        frames.clear();
        onFrame = nullptr;
    }
    presses.clear();
    moves.clear();
    releases.clear();
    pressAnswer = moveAnswer = releaseAnswer = true;
    scales.clear();
    pixels.clear();
    dragShapeCalls = 0;
    activeViewers.clear();
}

int UiManagerRecord::frameCount()
{
    QMutexLocker lock(&mutex);
    return frames.size();
}

std::shared_ptr<UIManager> UIManager::instance()
{
    static const std::shared_ptr<UIManager> manager(new UIManager);
    return manager;
}

void UIManager::SendFrameToPlugins(int channel, ORVIK::GENERAL::KxData *frame)
{
    Q_UNUSED(channel);
    UiManagerRecord &r = UiManagerRecord::instance();
    std::function<void(ORVIK::GENERAL::KxData *)> hook;
    {
        QMutexLocker lock(&r.mutex);
        r.frames.append(frame);
        hook = r.onFrame;
    }
    if (hook)
        hook(frame);
}

bool UIManager::SendMousePressToPlugins(ORVIK::INTERFACES::IOverlayerManager *overlay, int x, int y)
{
    UiManagerRecord &r = UiManagerRecord::instance();
    r.presses.append({overlay, QPoint(x, y)});
    return r.pressAnswer;
}

bool UIManager::SendMouseMoveToPlugins(ORVIK::INTERFACES::IOverlayerManager *overlay, int x, int y)
{
    UiManagerRecord &r = UiManagerRecord::instance();
    r.moves.append({overlay, QPoint(x, y)});
    return r.moveAnswer;
}

bool UIManager::SendMouseReleaseToPlugins(ORVIK::INTERFACES::IOverlayerManager *overlay, int x,
                                          int y)
{
    UiManagerRecord &r = UiManagerRecord::instance();
    r.releases.append({overlay, QPoint(x, y)});
    return r.releaseAnswer;
}

void UIManager::DisplayScale(float scale)
{
    UiManagerRecord::instance().scales.append(scale);
}

void UIManager::DisplayPixelInfo(int x, int y, int red, int green, int blue, int extra)
{
    UiManagerRecord::instance().pixels.append({x, y, red, green, blue, extra});
}

void UIManager::onDragShape()
{
    ++UiManagerRecord::instance().dragShapeCalls;
}

void UIManager::UpdateViewerActions(ORVIK::UI::PictureViewer *viewer)
{
    UiManagerRecord::instance().activeViewers.append(viewer);
}
