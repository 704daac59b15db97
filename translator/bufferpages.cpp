#include "hugepages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace mvx {

void AdviseHugePages(const void* data, std::size_t bytes) noexcept
{
#ifdef MADV_HUGEPAGE
    // Below a few huge pages the advice saves nothing.
    constexpr std::size_t kHuge = std::size_t{2} << 20;
    if (!data || bytes < 4 * kHuge) return;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto from = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t start = (from + page - 1) & ~(page - 1);
    const std::uintptr_t end = (from + bytes) & ~(page - 1);
    if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

}  // namespace mvx
