#include "groupposition.h"

#include "api.h"

#include "translator/machineconfig.h"

#include <algorithm>
#include <vector>

namespace mvx::link {

int ReadGroupPosition(int socket, const std::string& group, std::span<double> positions)
{
    // The API table takes the reply only whole, with one number per position asked for.
    std::vector<double> values(positions.size());
    const int code = api::GroupPositionCurrentGet(socket, group, values);
    if (code != 0) return code;
    // A number no move can be planned from is no reading either.
    if (!std::all_of(values.begin(), values.end(), [](double v) { return UsableCoordinate(v); }))
        return api::kErrorReplyBad;
    std::copy(values.begin(), values.end(), positions.begin());
    return 0;
}

}  // namespace mvx::link
