#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QVector>

class QWidget;

namespace ORVIK {
namespace GENERAL {
class KxData;
}
namespace UI {
class PictureViewer;
}

namespace INTERFACES {

class IOverlayerManager;

// One entry of a back end's menu (GetMenuEntries). father_name is the back end's name for
// top-level entries, else the name of a sub-menu entry one level lower.
struct PluginMenuEntry
{
    QString name;
    QString father_name;
    QWidget *widget = nullptr; // kinds 1 and 3, else null
    int kind = 0;  // 0 sub-menu, 1 docked panel, 2 live-run action, 3 floating window
    int level = 0; // 0, 1 or 2; others are ignored
};

// The processing side of a processing plug-in (virtual slots 0-16 in this
// order; 1-13 pure). The host calls InputData from
// whatever thread runs a viewer's display pass, with that viewer's frame
// mutex held: copy what you keep, deliver results queued. Everything else is
// called on the GUI thread.
class IBackEnd
{
public:
    virtual ~IBackEnd() = default;
    virtual QString GetName() = 0;
    virtual bool NeedPluginViewer() = 0;
    virtual void InputData(int channel, GENERAL::KxData *frame) = 0;
    // True when the back end keeps the still (the caller then neither saves
    // nor frees it).
    virtual bool InputCapture(GENERAL::KxData *still) = 0;
    // Viewport pixels of the viewer; false consumes the event.
    virtual bool MousePressEvent(IOverlayerManager *overlay, int x, int y) = 0;
    virtual bool MouseMoveEvent(IOverlayerManager *overlay, int x, int y) = 0;
    virtual bool MouseReleaseEvent(IOverlayerManager *overlay, int x, int y) = 0;
    virtual void SetOverlayerManager(IOverlayerManager *overlay) = 0;
    virtual void OnOverlayerChanged(QString json) = 0;
    // Never called by the host; answer 0.
    virtual int Reserved10() = 0;
    virtual QWidget *GetToolBarWidget() = 0;
    // Panel name to panel widget.
    virtual QMap<QString, QWidget *> GetParameters() = 0;
    // Never called by the host; answer 0.
    virtual int Reserved13() = 0;
    virtual QVector<PluginMenuEntry> GetMenuEntries() { return {}; }
    virtual void SetViewer(UI::PictureViewer *viewer) { Q_UNUSED(viewer); }
    virtual UI::PictureViewer *GetViewer() { return nullptr; }
};

} // namespace INTERFACES
} // namespace ORVIK

#define ORVIK_BACKEND_INTERFACE_IID "Orvik.Plugin.BackendInterface"
Q_DECLARE_INTERFACE(ORVIK::INTERFACES::IBackEnd, ORVIK_BACKEND_INTERFACE_IID)
