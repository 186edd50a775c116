#pragma once

#include "signalagent.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QRect>
#include <QString>
#include <QtPlugin>

class QWidget;

namespace ORVIK {
namespace GENERAL {
class KxData;
}

namespace INTERFACES {

// An image-processing plug-in. The host relies on the layout: the virtual
// table pointer, then the embedded SignalAgent as the first data member,
// through which the plug-in emits doprocess(this) to ask to be run. The host
// connects to that agent after loading. GUI thread.
class IProcess
{
public:
    virtual ~IProcess() = default;
    virtual QString GetName() = 0;
    // image is the current viewer's frame (held under its lock while this
    // runs) or null for live and plug-in viewers; rois are that viewer's ROI
    // rectangles. A non-null result is a new image that the host opens in a
    // new tab, which then owns it. To work in place, fill image's processed
    // copy and return null.
    virtual GENERAL::KxData *Process(GENERAL::KxData *image, QList<QRect> rois) = 0;
    // Called once after loading with the main window's "Image" menu.
    virtual void Setup(QWidget *host) = 0;
    // Never called by the host.
    virtual void Reserved4() {}
    virtual void Reserved5() {}
    virtual QWidget *GetToolBarWidget() { return nullptr; }
    // Panel name to panel widget; each becomes a menu, an action and a dock.
    virtual QMap<QString, QWidget *> GetPanels() { return {}; }

    SignalAgent signalAgent;
};

} // namespace INTERFACES
} // namespace ORVIK

#define ORVIK_PROCESS_INTERFACE_IID "Orvik.Plugin.IPPInterface"
Q_DECLARE_INTERFACE(ORVIK::INTERFACES::IProcess, ORVIK_PROCESS_INTERFACE_IID)
