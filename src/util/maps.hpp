// Lookups in associative containers.
#pragma once

namespace kp {

// The value stored under `k`, or nullptr.
template <class Map, class Key>
const typename Map::mapped_type* find_in(const Map& m, const Key& k) {
    const auto it = m.find(k);
    return it == m.end() ? nullptr : &it->second;
}

}  // namespace kp
