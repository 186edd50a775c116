#pragma once

class QPainter;

namespace ORVIK {
namespace MEASURE {

// An outside item drawn with the measurement overlay. IOverlayerManager's
// AddItem takes its pointers as void *; an OverlayerManager reads every such
// pointer as an OverlayItem (not owned).
class OverlayItem
{
public:
    virtual ~OverlayItem() = default;
    virtual void Paint(QPainter *painter) = 0;
    virtual bool IsSelected() const = 0;
    // Removes the item from what it belongs to.
    virtual void Remove() = 0;
};

} // namespace MEASURE
} // namespace ORVIK
