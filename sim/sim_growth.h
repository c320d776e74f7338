// Room for one more record in a log, made before a request is served so
// that recording it afterwards cannot fail. The room grows by doubling:
// a log of n records costs O(n) copies, not O(n^2).
#pragma once

#include <algorithm>
#include <cstddef>

namespace zmra::sim {

template <typename Vector>
void ReserveOneMore(Vector &records) {
    if (records.size() < records.capacity()) return;
    records.reserve(std::max<std::size_t>(16, 2 * records.capacity()));
}

}  // namespace zmra::sim
