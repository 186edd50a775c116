#pragma once

#include <QPoint>
#include <QString>
#include <QVector>
#include <QWidget>

#include <functional>

class CimageProfilePlot;

namespace ORVIK {
namespace GENERAL {
class KxData;
}

namespace UI {

// The "Line Profile" dock: red, green and blue along the first selected
// straight line of the current viewer's annotation text, as three curves
// over the sample index. Samples are image pixels, one per step along the
// line's longer axis. GUI thread.
class ImageLineProfile : public QWidget
{
    Q_OBJECT

public:
    // How the panel reaches the current viewer's frame: lock and unlock its
    // frame mutex, and the frame itself (valid only while locked; null
    // without one). UIManager installs its LockViewer, the viewer's
    // lockedData and UnlockViewer; frame must not lock again.
    struct FrameSource
    {
        std::function<void()> lock;
        std::function<GENERAL::KxData *()> frame;
        std::function<void()> unlock;
    };

    explicit ImageLineProfile(QWidget *parent = nullptr);
    ~ImageLineProfile() override;

    void setFrameSource(FrameSource source);
    // 0 day, 1 night colours of the plot.
    void setProfileType(int style);
    void SetWindowsStyle(int style);
    CimageProfilePlot *plot() const { return m_plot; }

    // The pixels sampled from a to b, in walking order (none when both are
    // one pixel).
    static QVector<QPoint> samplePoints(QPoint a, QPoint b);

public slots:
    // Profiles the first selected line of an annotation text; anything that
    // gives no line leaves the plot as it is.
    void OnOverlayerChanged(QString json);

private:
    CimageProfilePlot *m_plot = nullptr;
    FrameSource m_source;
};

} // namespace UI
} // namespace ORVIK
