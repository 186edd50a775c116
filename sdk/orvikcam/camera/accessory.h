#pragma once

// The filter-wheel accessory behind the camera object's accessory link, in
// slot order. Each operation answers an integer result (negative: failure).

namespace orvikcam {

class IFilterWheel
{
public:
    virtual int setPosition(int position) = 0;
    virtual int getPosition() = 0; // -1: moving or unknown; -2 and below: failure
    virtual int setSlotCount(int count) = 0;
    virtual int getSlotCount() = 0;

protected:
    ~IFilterWheel() = default;
};

} // namespace orvikcam
