// The warmer of a conversion's big buffers: pages ahead of the writer become present, pages
// far ahead do not (room not filled must cost no memory), and no byte is changed, whether the
// writer fills the buffer at the same time or the buffer moves.
#include "translator/bufferpages.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using mvx::PageWarmer;

constexpr std::size_t kMiB = std::size_t{1} << 20;

struct Mapping {
    explicit Mapping(std::size_t bytes) : Size(bytes)
    {
        void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        Data = p == MAP_FAILED ? nullptr : static_cast<unsigned char*>(p);
        // Small pages only: a huge page would make present what the writer itself touched.
        if (Data) ::madvise(Data, bytes, MADV_NOHUGEPAGE);
    }
    ~Mapping()
    {
        if (Data) ::munmap(Data, Size);
    }
    // Whether the page holding byte `at` is present.
    bool Present(std::size_t at) const
    {
        const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        unsigned char v = 0;
        return ::mincore(Data + at / page * page, page, &v) == 0 && (v & 1);
    }
    unsigned char* Data = nullptr;
    std::size_t Size = 0;
};

bool populateWorks()
{
#ifdef MADV_POPULATE_WRITE
    Mapping probe(std::size_t{1} << 16);
    return probe.Data && ::madvise(probe.Data, probe.Size, MADV_POPULATE_WRITE) == 0;
#else
    return false;
#endif
}

// Fills [from, to) of `m` one 64 KiB piece at a time with a byte that names the piece,
// following as a conversion does.
void fill(PageWarmer& warmer, const Mapping& m, std::size_t from, std::size_t to)
{
    for (std::size_t at = from; at < to; at += 64 * 1024) {
        std::memset(m.Data + at, static_cast<int>(at >> 16 & 0xff) | 1, 64 * 1024);
        warmer.Follow(0, m.Data, m.Size, at + 64 * 1024);
    }
}

bool filledAsWritten(const Mapping& m, std::size_t to)
{
    for (std::size_t at = 0; at < m.Size; ++at) {
        const unsigned char want = at < to ? static_cast<unsigned char>((at >> 16 & 0xff) | 1) : 0;
        if (m.Data[at] != want) return false;
    }
    return true;
}

// Waits (a little) for the warmer's thread to have made `at` present.
bool becomesPresent(const Mapping& m, std::size_t at)
{
    for (int i = 0; i < 2000 && !m.Present(at); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return m.Present(at);
}

TEST(PageWarmer, MakesPagesPresentAheadOfTheWriterOnlyAndChangesNoByte)
{
    if (!populateWorks()) GTEST_SKIP() << "the kernel cannot populate pages on request";
    Mapping m(64 * kMiB);
    ASSERT_NE(m.Data, nullptr);
    PageWarmer warmer;
    fill(warmer, m, 0, 24 * kMiB);

    EXPECT_TRUE(becomesPresent(m, 24 * kMiB + PageWarmer::kAhead - PageWarmer::kStep - 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (std::size_t at = 24 * kMiB + PageWarmer::kAhead + PageWarmer::kStep; at < m.Size; at += 4096)
        ASSERT_FALSE(m.Present(at)) << "present " << (at - 24 * kMiB) / 1024 << " KiB ahead of the writer";

    // The writer goes on to the end while the warmer works ahead of it.
    fill(warmer, m, 24 * kMiB, m.Size);
    warmer.Stop();
    EXPECT_TRUE(filledAsWritten(m, m.Size));
}

TEST(PageWarmer, FollowsABufferThatMovedAndLeavesTheOldOneAlone)
{
    if (!populateWorks()) GTEST_SKIP() << "the kernel cannot populate pages on request";
    Mapping first(32 * kMiB), second(32 * kMiB);
    ASSERT_NE(first.Data, nullptr);
    ASSERT_NE(second.Data, nullptr);
    PageWarmer warmer;
    fill(warmer, first, 0, 4 * kMiB);
    ASSERT_TRUE(becomesPresent(first, 4 * kMiB + kMiB));

    // As a growing buffer does: the text copied into a new place, the writer on from there.
    std::memcpy(second.Data, first.Data, 4 * kMiB);
    fill(warmer, second, 4 * kMiB, 8 * kMiB);
    EXPECT_TRUE(becomesPresent(second, 8 * kMiB + kMiB));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(first.Present(4 * kMiB + PageWarmer::kAhead + PageWarmer::kStep));
    warmer.Stop();
    EXPECT_TRUE(filledAsWritten(second, 8 * kMiB));
    EXPECT_TRUE(filledAsWritten(first, 4 * kMiB));
}

TEST(PageWarmer, LeavesSmallBuffersToTheirWriter)
{
    if (!populateWorks()) GTEST_SKIP() << "the kernel cannot populate pages on request";
    Mapping m(PageWarmer::kMinBuffer - 4096);
    ASSERT_NE(m.Data, nullptr);
    PageWarmer warmer;
    fill(warmer, m, 0, kMiB);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(m.Present(kMiB + 64 * 1024));
}

}  // namespace
