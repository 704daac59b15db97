#pragma once
// Bounds of what the file transfer takes from the controller (FTP and SFTP alike). Each is far
// above what a real controller sends; a listing or a download that passes one is stopped and
// said, and nothing of it is kept.

#include <cstdint>

namespace mvx::link {

// A folder listing: its text (FTP) or its entries (SFTP), and its whole time.
inline constexpr std::uint64_t kMaxListingBytes = std::uint64_t{16} << 20;
inline constexpr std::uint64_t kMaxListingEntries = 200000;
inline constexpr int kMaxListingSeconds = 60;
// A downloaded file (the largest real ones are gathering files of a few megabytes).
inline constexpr std::uint64_t kMaxDownloadBytes = std::uint64_t{256} << 20;
inline constexpr int kMaxDownloadSeconds = 300;
// A transfer that moves less than this many bytes a second over the stall time is stopped.
inline constexpr long kMinTransferBytesPerSecond = 1024;
inline constexpr int kStallSeconds = 15;

}  // namespace mvx::link
