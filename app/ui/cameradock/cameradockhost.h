#pragma once

#include <QString>

#include <functional>

// What the camera control dock and its pages ask of the window around them
// (the UI manager's live view, camera tab and recorder). Every hook may stay
// unset: an unset action does nothing, an unset query answers empty.
struct CameraDockHost
{
    // The current viewer's calibration, stored in an image's parameter file.
    struct Calibration
    {
        QString objectiveName;
        QString zoomLensName;
        double measureScale = 0.0; // micrometres per pixel
    };

    // Starts the live view of the camera just opened and names the camera
    // tab after it; the host then runs CameraControl::OnCameraOpen.
    std::function<void(const QString &cameraName)> startCameraViewer;
    std::function<void()> closeCameraViewer;
    // Text of the camera tab: the name of the open camera.
    std::function<QString()> cameraTabText;
    // Closes the camera tab (tab 0) and with it the camera.
    std::function<void()> closeCameraTab;
    // Records the live view into file (MP4); false when it does not start.
    std::function<bool(const QString &file)> startRecord;
    std::function<void()> stopRecord;
    std::function<Calibration()> currentCalibration;
};
