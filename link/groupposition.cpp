#include "groupposition.h"

#include "apitable.h"
#include "apiwire.h"

#include "translator/machineconfig.h"
#include "translator/numtext.h"

#include <string_view>
#include <vector>

namespace mvx::link {

int ReadGroupPosition(int socket, const std::string& group, std::span<double> positions)
{
    const api::Value args[] = {api::Value(group), api::Value(static_cast<long long>(positions.size()))};
    const api::CallResult r = api::Call("GroupPositionCurrentGet", socket, args);
    if (r.code != 0) return r.code;
    // A reply still on its way is not whole.
    if (RequestPending(socket)) return api::kErrorEmptyReply;
    // "0," then one number per position, then the end of the reply, and nothing else.
    std::vector<std::string_view> fields;
    const std::string_view reply(r.reply);
    for (std::size_t at = 0;;) {
        const std::size_t comma = reply.find(',', at);
        fields.push_back(reply.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at));
        if (comma == std::string_view::npos) break;
        at = comma + 1;
    }
    if (fields.size() != positions.size() + 2 || fields.back().find("API") == std::string_view::npos)
        return api::kErrorEmptyReply;
    std::vector<double> values;
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const std::optional<double> v = num::parseStrict(fields[i + 1]);
        if (!v || !UsableCoordinate(*v)) return api::kErrorEmptyReply;
        values.push_back(*v);
    }
    for (std::size_t i = 0; i < positions.size(); ++i) positions[i] = values[i];
    return 0;
}

}  // namespace mvx::link
