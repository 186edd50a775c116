#pragma once

#include <QRect>

#include <functional>

// What the annotation managers ask of the camera host and of the main window,
// installed once by the program. The camera host and UIManager sit above the
// annotation layer (both link it), so the layer reaches them only through
// these. An empty hook is skipped. GUI thread only.
struct AnnotationHostHooks
{
    std::function<void(const QRect &rect)> setAWBAuxRect;  // CameraManager::SetAWBAuxRect
    std::function<void(bool on)> setAutoWhiteBalance;       // CameraManager::SetAutoWhiteBalance
    std::function<void(bool checked)> checkAWBRectButton;   // UIManager::CheckAWBRectButton
    std::function<void()> dragShape;                         // UIManager::onDragShape

    // The installed hooks; all empty until install.
    static const AnnotationHostHooks &current();
    static void install(AnnotationHostHooks hooks);
};
