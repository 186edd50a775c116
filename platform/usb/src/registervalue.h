#pragma once

// A simulated register file answers a register never written with a default.

namespace Usb {

template <typename Map>
typename Map::mapped_type registerValue(const Map &regs, typename Map::key_type address,
                                        typename Map::mapped_type otherwise = 0)
{
    const auto it = regs.find(address);
    return it == regs.end() ? otherwise : it->second;
}

} // namespace Usb
