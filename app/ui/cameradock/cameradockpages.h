#pragma once

#include <QString>

class BlackBalance;
class CaptureAndRecord;
class Exposure;
class Flip;
class WhiteBalance;

// What the dock's camera list and parameter-set pages ask of the dock that
// holds them: its recording state, the value pages they read and reset, and
// the camera parameter file. CameraControl implements it; no page pointer is
// ever null. GUI thread only.
class CameraDockPages
{
public:
    virtual bool IsRecordChecked() const = 0;
    virtual bool OnRecordClicked(bool checked) = 0;
    virtual void ApplyResolutionText(QString text) = 0;
    virtual void ApplyCaptureSizeText(QString text) = 0;
    virtual QString parameterFilePath() const = 0;

    virtual CaptureAndRecord *captureRecordPage() const = 0;
    virtual Exposure *exposurePage() const = 0;
    virtual WhiteBalance *whiteBalancePage() const = 0;
    virtual BlackBalance *blackBalancePage() const = 0;
    virtual Flip *flipPage() const = 0;

protected:
    ~CameraDockPages() = default;
};
