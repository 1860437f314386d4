// Counts and sizes as the user reads them: digits in groups of three.
#pragma once

#include <cstdint>
#include <string>

namespace orvane::app {

inline std::string Grouped(uint64_t value) {
    const std::string digits = std::to_string(value);
    std::string text;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
        text += digits[i];
    }
    return text;
}

// "包 n " or "自包 n 起共 m 个数据包", the data packets a message names.
inline std::string DataPackets(uint32_t first, uint32_t count) {
    return count == 1 ? "包 " + Grouped(first) + " " : "自包 " + Grouped(first) + " 起共 " + Grouped(count) + " 个数据包";
}

}  // namespace orvane::app
