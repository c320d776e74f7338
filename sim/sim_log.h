// How the camera's records grow. Room for the next record is made before
// the request it describes is served, so that running out of memory leaves
// the camera as it was; the room grows geometrically, so a record costs
// amortised constant time however long the log gets.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace zmra::sim {

template <class T>
void MakeRoomForOneMore(std::vector<T> &records) {
    if (records.size() < records.capacity()) return;
    constexpr size_t kFirstRoom = 64;
    records.reserve(std::max(kFirstRoom, records.capacity() * 2));
}

}  // namespace zmra::sim
