// Which pixel column of a plot a time falls in: the one mapping that both the
// drawing and a band's count take, so a band counts exactly the packets drawn
// starting under it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace orvane::velmora {

struct ColumnMap {
    double start = 0.0;  // the times at the plot's left and right edges
    double end = 1.0;
    int32_t width = 0;   // pixels

    bool Empty() const { return width <= 0 || !(end > start); }
    // Floored: a time less than a pixel before the start lies in column -1.
    // Far outside the plot only the order holds.
    int64_t Column(double t) const {
        return int64_t(std::clamp(std::floor((t - start) / (end - start) * width), -4e15, 4e15));
    }
};

}  // namespace orvane::velmora
