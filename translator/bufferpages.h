#pragma once
// Large buffers that a conversion writes front to back (its drawing, its script, its line
// table) ask the kernel for transparent huge pages: one 2 MiB page instead of 512 small ones
// spares most of the first-touch page faults, which are a big share of a long conversion.
// Nothing happens where the kernel does not give them on request, or for a small buffer.

#include <cstddef>

namespace mvx {

void AdviseHugePages(const void* data, std::size_t bytes) noexcept;

}  // namespace mvx
