#pragma once
// A long text shown from its file: only where every 128th line starts is held (a few bytes per
// thousand lines), and a line is read from the file when it is shown. The file stays open, so a
// newer file renamed over its name later leaves this text as it was. A short text made in
// memory (no file) is held as it is.
//
// Lines end at LF, CR LF or CR; a last line without its end counts, an empty one after the last
// end does not.
//
// Thread: made on any thread (Open indexes the whole file: a worker's job for a large one), then
// read by one thread at a time (a line read fills a cache).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace mvx {

class FileText {
public:
    // The file's text; null with `error` when it cannot be opened or read.
    static std::shared_ptr<FileText> Open(const std::string& path, std::string* error = nullptr);
    static std::shared_ptr<FileText> FromText(std::string text);

    ~FileText();
    FileText(const FileText&) = delete;
    FileText& operator=(const FileText&) = delete;

    std::size_t lineCount() const noexcept { return mLines; }
    // Line ends in the text (one less than the lines when the last has none).
    std::size_t lineEnds() const noexcept { return mEnds_; }
    std::uint64_t bytes() const noexcept { return mBytes; }
    // Line `i` without its end; empty when past the last or when the file cannot be read.
    std::string_view line(std::size_t i) const;
    // Every byte of the text, as the file holds it.
    std::string text() const;

private:
    static constexpr std::size_t kBlockLines = 128;

    FileText() = default;
    // Bytes [from, to) of the text; false when they cannot be read.
    bool read(std::uint64_t from, std::uint64_t to, std::string& into) const;
    void index(std::string_view chunk, std::uint64_t at, bool& afterCr);
    void loadBlock(std::size_t block) const;

    int mFd = -1;
    std::string mMemory;  // the text when there is no file
    std::uint64_t mBytes = 0;
    std::size_t mLines = 0;
    std::size_t mEnds_ = 0;
    std::uint64_t mTail = 0;  // while indexing: where the line after the last end starts
    std::vector<std::uint64_t> mBlockStarts;  // where lines 0, 128, 256, ... start

    // The block last read: its bytes and where each of its lines starts and ends in them.
    mutable std::size_t mCached = static_cast<std::size_t>(-1);
    mutable std::string mBlock;
    mutable std::vector<std::uint32_t> mStarts, mEnds;
};

}  // namespace mvx
