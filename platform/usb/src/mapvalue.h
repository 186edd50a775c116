#pragma once

// A simulated register file (or tally) answers a key never written with a default.

namespace Usb {

template <typename Map>
typename Map::mapped_type valueOf(const Map &map, typename Map::key_type key,
                                  typename Map::mapped_type otherwise = typename Map::mapped_type())
{
    const auto it = map.find(key);
    return it == map.end() ? otherwise : it->second;
}

} // namespace Usb
