/*
 * Gives random access to the lines of a text, either a file read on demand or a string held in
 * memory. Open or FromText first scans every byte once, counting lines and noting the byte offset
 * where each block of kBlockLines lines starts. line then reads and splits only the block that
 * holds the wanted line, and keeps that block until another one is asked for. A returned view is
 * valid only until a line from another block is requested. LF, CR and CRLF each end a line, and
 * the views never include the end.
 */
#include "filetext.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace mvx {

namespace {

std::string osError(const std::string& path) { return path + ": " + std::strerror(errno); }

}  // namespace

std::shared_ptr<FileText> FileText::Open(const std::string& path, std::string* error)
{
    std::shared_ptr<FileText> t(new FileText);
    // On any failure the half-built object is dropped, and its destructor closes a descriptor that
    // did open.
    t->mFd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st{};
    if (t->mFd < 0 || ::fstat(t->mFd, &st) != 0) {
        if (error) *error = osError(path);
        return nullptr;
    }
    t->mBytes = static_cast<std::uint64_t>(st.st_size);
    t->mBlockStarts.push_back(0);
    constexpr std::size_t kChunk = std::size_t{1} << 20;
    std::string chunk;
    bool afterCr = false;
    // The scan reads 1 MiB at a time. afterCr carries a CR that ended one chunk into the next, so
    // a CRLF split across two chunks counts once.
    for (std::uint64_t at = 0; at < t->mBytes; at += kChunk) {
        if (!t->read(at, std::min<std::uint64_t>(t->mBytes, at + kChunk), chunk)) {
            if (error) *error = osError(path);
            return nullptr;
        }
        t->index(chunk, at, afterCr);
    }
    t->index({}, t->mBytes, afterCr);
    return t;
}

std::shared_ptr<FileText> FileText::FromText(std::string text)
{
    std::shared_ptr<FileText> t(new FileText);
    t->mMemory = std::move(text);
    t->mBytes = t->mMemory.size();
    t->mBlockStarts.push_back(0);
    bool afterCr = false;
    t->index(t->mMemory, 0, afterCr);
    t->index({}, t->mBytes, afterCr);
    return t;
}

FileText::~FileText()
{
    if (mFd >= 0) ::close(mFd);
}

// Counts the line ends of `chunk` (the text's bytes from `at`), noting where every 128th line
// starts. An empty chunk ends the text.
void FileText::index(std::string_view chunk, std::uint64_t at, bool& afterCr)
{
    auto ended = [this](std::uint64_t next) {
        ++mLines;
        mTail = next;
        if (mLines % kBlockLines == 0) mBlockStarts.push_back(next);
    };
    if (chunk.empty()) {
        // A CR as the very last byte ends a line of its own: "a\r" gives the single line "a".
        if (afterCr) ended(at);
        afterCr = false;
        mEnds_ = mLines;
        // The text after the last end is a line when it holds anything.
        if (mTail < mBytes) ++mLines;
        return;
    }
    const char* const begin = chunk.data();
    const char* p = begin;
    const char* const end = p + chunk.size();
    if (afterCr) {
        afterCr = false;
        if (*p == '\n') {
            ended(at + 1);
            ++p;
        } else {
            ended(at);
        }
    }
    while (p < end) {
        const char* hit = p;
        while (hit < end && *hit != '\n' && *hit != '\r') ++hit;
        if (hit == end) break;
        const std::uint64_t pos = at + static_cast<std::uint64_t>(hit - begin);
        if (*hit == '\n') {
            ended(pos + 1);
            p = hit + 1;
        } else if (hit + 1 == end) {
            afterCr = true;  // the next chunk says whether an LF follows
            p = end;
        } else if (hit[1] == '\n') {
            ended(pos + 2);
            p = hit + 2;
        } else {
            // A lone CR ends a line too, so "a\rb" counts two lines.
            ended(pos + 1);
            p = hit + 1;
        }
    }
}

bool FileText::read(std::uint64_t from, std::uint64_t to, std::string& into) const
{
    into.resize(static_cast<std::size_t>(to - from));
    if (mFd < 0) {
        std::memcpy(into.data(), mMemory.data() + from, into.size());
        return true;
    }
    std::size_t got = 0;
    while (got < into.size()) {
        const ssize_t n = ::pread(mFd, into.data() + got, into.size() - got, static_cast<off_t>(from + got));
        // pread may return fewer bytes than asked, so the loop goes on until the range is full,
        // retrying on EINTR. An error or an early end of file stops it with `into` cut to what was
        // read.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            into.resize(got);
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    return true;
}

void FileText::loadBlock(std::size_t block) const
{
    if (block == mCached) return;
    mCached = block;
    mStarts.clear();
    mEnds.clear();
    const std::uint64_t from = mBlockStarts[block];
    const std::uint64_t to = block + 1 < mBlockStarts.size() ? mBlockStarts[block + 1] : mBytes;
    // A failed read leaves the block empty, so line returns empty views for all of its lines.
    if (!read(from, to, mBlock)) mBlock.clear();
    std::size_t start = 0;
    // The split stops after kBlockLines lines, which matches the offsets the scan recorded, and a
    // CRLF counts as one end.
    for (std::size_t i = 0; i < mBlock.size() && mStarts.size() < kBlockLines;) {
        const char c = mBlock[i];
        if (c != '\n' && c != '\r') {
            ++i;
            continue;
        }
        mStarts.push_back(static_cast<std::uint32_t>(start));
        mEnds.push_back(static_cast<std::uint32_t>(i));
        i += c == '\r' && i + 1 < mBlock.size() && mBlock[i + 1] == '\n' ? 2 : 1;
        start = i;
    }
    if (start < mBlock.size() && mStarts.size() < kBlockLines) {
        mStarts.push_back(static_cast<std::uint32_t>(start));
        mEnds.push_back(static_cast<std::uint32_t>(mBlock.size()));
    }
}

std::string_view FileText::line(std::size_t i) const
{
    if (i >= mLines) return {};
    loadBlock(i / kBlockLines);
    const std::size_t k = i % kBlockLines;
    // This covers a line that the re-read block no longer holds, for example after a failed read.
    if (k >= mStarts.size()) return {};
    return std::string_view(mBlock).substr(mStarts[k], mEnds[k] - mStarts[k]);
}

std::string FileText::text() const
{
    if (mFd < 0) return mMemory;
    std::string all;
    // The whole file is read again; an error gives an empty string.
    if (!read(0, mBytes, all)) return {};
    return all;
}

}  // namespace mvx
