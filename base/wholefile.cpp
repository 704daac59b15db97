/*
 * Reads a file in binary mode through its stream buffer, so no size query is needed; the optional
 * overload wraps the bool one.
 */
#include "wholefile.h"

#include <fstream>
#include <sstream>
#include <utility>

namespace mvx {

bool ReadWholeFile(const std::string& path, std::string& data)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        data.clear();
        return false;
    }
    std::ostringstream s;
    s << in.rdbuf();
    data = std::move(s).str();
    return !in.bad();
}

std::optional<std::string> ReadWholeFile(const std::string& path)
{
    std::string data;
    if (!ReadWholeFile(path, data)) return std::nullopt;
    return data;
}

}  // namespace mvx
