#pragma once

#include <QObject>
#include <QtPlugin>

namespace ORVIK {
namespace INTERFACES {

// Marker of a plug-in whose Qt signals the host connects, by signature
// string, to the event relay (auto save, stitch tiles, merge results, camera
// close and reopen, microscope status). The events are signals of the
// plug-in object itself; this interface has no operations.
class IPluginEvent
{
public:
    virtual ~IPluginEvent() = default;
};

// The record a stitching plug-in sends with each preview tile
// (PreviewEvent's second argument). Allocated by the plug-in with new,
// deleted by the relay on every path.
struct StitchTileInfo
{
    double x = 0; // tile offset in scene pixels
    double y = 0;
    double score = 0; // the plug-in's match score; not read by the host
    // 1 blue, 2 yellow, 3 green (moves the running offset), 4 red, 5 stitching
    // finished, 6 run cancelled (close the viewer); other values draw gray.
    int type = 0;
};

} // namespace INTERFACES
} // namespace ORVIK

#define ORVIK_PLUGINEVENT_INTERFACE_IID "Orvik.Plugin.PluginEventInterface"
Q_DECLARE_INTERFACE(ORVIK::INTERFACES::IPluginEvent, ORVIK_PLUGINEVENT_INTERFACE_IID)
