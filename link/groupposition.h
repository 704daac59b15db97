#pragma once
// Where a group stands, read so that a move may be planned from it: the reply must give every
// position asked for, each a number, and end where a reply ends. Anything less is no reading.

#include <span>
#include <string>

namespace mvx::link {

// GroupPositionCurrentGet of `group` for positions.size() values over the pooled connection
// `socket`. Returns 0 with `positions` filled; the controller's code when it refused; and the
// link's own code (positions untouched) for no reply, a reply that is not whole or does not
// read (apitable.h), or a position beyond the coordinates a move may take (api::kErrorReplyBad).
int ReadGroupPosition(int socket, const std::string& group, std::span<double> positions);

}  // namespace mvx::link
