#pragma once
// Small text helpers of the API table's request builder and reply reader (inside link/ only).

#include <string>
#include <string_view>
#include <vector>

namespace mvx::api::detail {

inline std::vector<std::string> split(std::string_view s, char sep)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t p = s.find(sep, start);
        out.emplace_back(s.substr(start, p == std::string_view::npos ? std::string_view::npos : p - start));
        if (p == std::string_view::npos) break;
        start = p + 1;
    }
    return out;
}

// The blank-separated words of a text.
inline std::vector<std::string> words(std::string_view s)
{
    std::vector<std::string> out;
    for (auto& w : split(s, ' '))
        if (!w.empty()) out.push_back(w);
    return out;
}

}  // namespace mvx::api::detail
