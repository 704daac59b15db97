#include "jobconversion.h"

#include "tfmain_util.h"

#include "core/fileutil.h"
#include "base/filewrite.h"
#include "base/numtext.h"
#include "base/workerpool.h"
#include "translator/sctconvert.h"
#include "translator/scttraject.h"
#include "translator/tclconvert.h"
#include "translator/tclscript.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <numbers>
#include <string_view>
#include <utility>

namespace mvx {

namespace {

std::string statusText(const gcode::Status& st)
{
    std::string t = st.Text;
    if (st.Line > 0 && t.find(num::integer(st.Line)) == std::string::npos) t += " " + num::integer(st.Line);
    return t;
}

constexpr const char* kFirstPvtFile = "TRJ1.PVT";

// The lines, each followed by `eol`, handed over in pieces of about a megabyte: a file as large
// as the program is never a second copy of it in memory.
std::function<void(const PieceWriter&)> joinedInPieces(const gcode::LineList& lines, std::string_view eol)
{
    return [&lines, eol](const PieceWriter& put) {
        constexpr std::size_t kPiece = std::size_t{1} << 20;
        std::string piece;
        piece.reserve(kPiece + 4096);
        for (std::string_view l : lines) {
            piece += l;
            piece += eol;
            if (piece.size() >= kPiece) {
                if (!put(piece)) return;
                piece.clear();
            }
        }
        if (!piece.empty()) put(piece);
    };
}

// Keeps the pieces of the file the PVT page shows first (in the direct mode each run replaces
// that file: the last one is kept).
PvtPlanTap firstPlanTap(JobConversionOutput& out)
{
    return [&out](const std::string& name, const PvtRunPlan& plan) {
        if (name == kFirstPvtFile) out.FirstPvtPlan = plan;
    };
}

int incoherentLine(const gcode::Status& st)
{
    return st.Number == gcode::kErrorIncoherentLine && st.Line > 0 ? st.Line - 1 : -1;
}

// The SCT list from the G-code lines, starting at the origin. Returns the error text, empty
// on success.
std::string buildSctList(const gcode::LineList& lines, const MachineConfig& config,
                         ConversionObserver& observer, sct::Ttraject& list, bool& relativeAtEnd, int& incoherent)
{
    list.Clear();
    const sct::BuildResult r = sct::GCodeToElements(lines, config, list, &observer);
    relativeAtEnd = r.RelativeAtEnd;
    incoherent = incoherentLine(r.Error);
    if (r.Error) return statusText(r.Error);
    return {};
}

// Each PVT file goes to the output folder as soon as its run closes, so a large job never holds
// all their texts; a failed write ends the conversion. The translator writes several files at
// once from its workers: the failure kept is the one of the lowest-numbered file. No folder:
// the texts stay in the output.
template <class File>
std::function<bool(const File&)> pvtFileWriter(const std::string& dir, const std::shared_ptr<FirstFileFailure>& failed)
{
    if (dir.empty()) return {};
    return [dir, failed](const File& f) {
        std::string err;
        if (WriteFileAtomic(dir + f.Name, f.Text, &err)) return true;
        failed->Report(f.Name, std::move(err));
        return false;
    };
}

// The script written as it is made: into a temporary file beside its place, renamed over the
// old script once the conversion is complete. What could not be written stays in memory, so
// the view still gets the whole text. The pieces are written by a thread of the pool while the
// conversion goes on (one piece waits at most), in the order they came.
//
// Thread: Append, Discard, Commit and HandOver from the conversion's thread.
class StreamedScript {
public:
    explicit StreamedScript(std::string path) : mPath(std::move(path)), mTemp(mPath + ".part~")
    {
        mFd = ::open(mTemp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (mFd < 0) fail();
    }
    ~StreamedScript()
    {
        drain();
        closeFile();
        if (!mKept) ::unlink(mTemp.c_str());
    }
    StreamedScript(const StreamedScript&) = delete;
    StreamedScript& operator=(const StreamedScript&) = delete;

    void Append(std::string_view text)
    {
        std::unique_lock lock(mMutex);
        mRoom.wait(lock, [this] { return mQueue.size() < kMaxWaiting || !mError.empty(); });
        // Once a write failed, the rest stays in memory after what the writer gave back.
        if (mFd < 0 || !mError.empty()) {
            mRest.append(text);
            return;
        }
        // The buffer of a piece already written serves again: no fresh pages for every piece.
        std::string piece = std::move(mSpare);
        piece.assign(text);
        mQueue.push_back(std::move(piece));
        if (mWriting) return;
        mWriting = true;
        lock.unlock();
        bool started = false;
        try {
            started = workerpool::Start([this] { writePieces(); });
        } catch (...) {
            // No thread to be had: this one writes.
        }
        if (!started) writePieces();
    }
    // The failed conversion's text is no script: nothing of it is kept.
    void Discard()
    {
        drain();
        closeFile();
        std::string().swap(mRest);
        mWritten = 0;
    }
    // The whole text under the script's name. False with `error` when it could not be put
    // there; the text is then still handed to the view.
    bool Commit(std::string& error)
    {
        drain();
        if (mCut) errno = ENOMEM;
        if (!mError.empty() || mCut || !closeFile()) {
            error = mError.empty() ? mPath + ": " + std::strerror(errno) : mError;
            return false;
        }
        if (std::rename(mTemp.c_str(), mPath.c_str()) != 0) {
            error = mPath + ": " + std::strerror(errno);
            return false;
        }
        mKept = true;
        mCommitted = true;
        return true;
    }
    // The text for the view: the file part (the script, or the temporary that the reader
    // removes) and what stayed in memory.
    void HandOver(JobConversionOutput& out)
    {
        drain();
        closeFile();
        out.ScriptText = std::move(mRest);
        out.ScriptFileBytes = mWritten;
        if (mWritten == 0) return;
        out.ScriptFile = mCommitted ? mPath : mTemp;
        out.ScriptFileTemporary = !mCommitted;
        mKept = true;
    }

private:
    static constexpr std::size_t kMaxWaiting = 1;

    // The writer: the waiting pieces in order, until none is left.
    void writePieces() noexcept
    {
        std::unique_lock lock(mMutex);
        while (!mQueue.empty()) {
            std::string piece = std::move(mQueue.front());
            mQueue.pop_front();
            lock.unlock();
            const bool written = writeAll(piece);
            const int saved = errno;
            lock.lock();
            if (written) {
                mWritten += piece.size();
                piece.clear();
                mSpare = std::move(piece);
            } else {
                // This piece and those after it stay in memory, in their order.
                try {
                    errno = saved;
                    fail();
                    mRest.append(piece);
                    for (const std::string& p : mQueue) mRest.append(p);
                } catch (...) {
                    // No memory left for the rest: the text is cut short, and never named.
                    mCut = true;
                }
                mQueue.clear();
            }
            mRoom.notify_all();
        }
        mWriting = false;
        mRoom.notify_all();
    }
    // Waits until every piece handed over is written (or kept).
    void drain()
    {
        std::unique_lock lock(mMutex);
        mRoom.wait(lock, [this] { return !mWriting; });
    }
    bool writeAll(std::string_view text)
    {
        while (!text.empty()) {
            const ssize_t n = ::write(mFd, text.data(), text.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            text.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
    void fail()
    {
        if (mError.empty()) mError = mPath + ": " + std::strerror(errno);
    }
    bool closeFile()
    {
        if (mFd < 0) return true;
        const int fd = std::exchange(mFd, -1);
        return ::close(fd) == 0;
    }

    std::string mPath;
    std::string mTemp;
    int mFd = -1;
    std::size_t mWritten = 0;  // bytes of the text in the file, from its start
    std::string mRest;         // the text after them
    std::string mError;
    bool mKept = false;       // the temporary is the script now, or the view reads it
    bool mCommitted = false;

    std::mutex mMutex;  // guards the members below, and mWritten, mRest, mError while writing
    std::condition_variable mRoom;  // a piece was taken, or the writer ended
    std::deque<std::string> mQueue;  // pieces waiting for the writer
    std::string mSpare;              // a written piece's buffer, for the next one
    bool mWriting = false;  // a writer runs (started, or running on the caller)
    bool mCut = false;      // a failed write's text could not be kept either
};

}  // namespace

bool RelativeModeAtEnd(const gcode::LineList& lines)
{
    bool relative = false;
    std::string clean;
    for (std::string_view raw : lines) {
        // Words outside comments only.
        clean.clear();
        int depth = 0;
        for (char c : raw) {
            if (c == '(') ++depth;
            else if (c == ')' && depth > 0) --depth;
            else if (depth == 0 && c != ' ') clean += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
        }
        for (std::size_t p = clean.find('G'); p != std::string::npos; p = clean.find('G', p + 1)) {
            std::size_t q = p + 1;
            while (q < clean.size() && clean[q] == '0') ++q;
            std::size_t e = q;
            while (e < clean.size() && clean[e] >= '0' && clean[e] <= '9') ++e;
            const bool decimal = e < clean.size() && clean[e] == '.';
            if (decimal) continue;
            const std::string_view code = std::string_view(clean).substr(q, e - q);
            if (code == "91") relative = true;
            else if (code == "90" || code == "53") relative = false;
        }
    }
    return relative;
}

namespace {

// The SCT list from the lines, "TMP.GCODE" written first: BuildSctJob up to the list's text.
// On success the output holds the list (not yet Ok).
JobConversionOutput buildSctListStep(const JobConversionInput& in, ConversionObserver& observer)
{
    JobConversionOutput out;
    static const gcode::LineList kNoLines;
    const gcode::LineList& lines = in.Lines ? *in.Lines : kNoLines;
    out.RelativeAtEnd = RelativeModeAtEnd(lines);
    auto list = std::make_shared<sct::Ttraject>();
    // The list is built from the lines as saved, so a later look at TMP.GCODE shows them.
    std::string err;
    if (!in.GCodeDir.empty() && !WriteWholeFile(in.GCodeDir + "TMP.GCODE", joinedInPieces(lines, "\r\n"), &err)) {
        out.SctFailed = true;
        out.Error = err;
        return out;
    }
    const std::string e = buildSctList(lines, in.Config, observer, *list, out.RelativeAtEnd, out.IncoherentLine);
    if (!e.empty() || observer.StopRequested()) {
        out.SctFailed = true;
        out.Stopped = observer.StopRequested();
        out.Error = e;
        return out;
    }
    out.SctList = std::move(list);
    return out;
}

// The SCT list's text (each element's line and CR LF), handed over in pieces of about half a
// megabyte: the text of a long list is never held whole.
std::function<void(const PieceWriter&)> sctTextInPieces(const sct::Ttraject& list)
{
    return [&list](const PieceWriter& put) {
        constexpr std::size_t kPieceElements = std::size_t{1} << 14;
        const std::vector<sct::telement>& all = list.Elements();
        std::string piece;
        for (std::size_t at = 0; at < all.size(); at += kPieceElements) {
            piece.clear();
            const std::size_t end = std::min(all.size(), at + kPieceElements);
            for (std::size_t i = at; i < end; ++i) {
                all[i].AppendSCT(piece);
                piece += "\r\n";
            }
            if (!put(piece)) return;
        }
    };
}

// The list's SCT text into "TEST.SCT" (named in `file`, the view reads it there) when there is
// a folder for it, else into `text`. False with `error` when the file could not be written.
bool sctTextWritten(const JobConversionInput& in, const sct::Ttraject& list, std::string& text, std::string& file,
                    std::string& error)
{
    if (in.GCodeDir.empty()) {
        text = list.SctText();
        return true;
    }
    // Rewritten even for an empty list, so the file never shows an earlier program.
    if (!WriteWholeFile(in.GCodeDir + "TEST.SCT", sctTextInPieces(list), &error)) return false;
    file = in.GCodeDir + "TEST.SCT";
    return true;
}

// The build's output once "TEST.SCT" could not be written: the list is not kept, and nothing
// of a conversion that ran beside the text is.
JobConversionOutput sctTextFailure(const JobConversionOutput& built, std::string text, std::string error)
{
    JobConversionOutput out;
    out.RelativeAtEnd = built.RelativeAtEnd;
    out.IncoherentLine = built.IncoherentLine;
    out.SctText = std::move(text);
    out.SctFailed = true;
    out.Error = std::move(error);
    return out;
}

// Closed until "TEST.SCT" is written, then open for good, or shut when it could not be: the
// PVT files of a conversion wait at it, so a list whose text file failed leaves no file of
// its conversion behind, as when the text was written before converting.
class TextGate {
public:
    void Open(bool written)
    {
        {
            std::lock_guard lock(mMutex);
            mState.store(written ? kOpen : kShut, std::memory_order_release);
        }
        mChanged.notify_all();
    }
    // True once the text is written; false when it failed.
    bool Pass()
    {
        int state = mState.load(std::memory_order_acquire);
        if (state == kWaiting) {
            std::unique_lock lock(mMutex);
            mChanged.wait(lock, [this] { return mState.load(std::memory_order_relaxed) != kWaiting; });
            state = mState.load(std::memory_order_relaxed);
        }
        return state == kOpen;
    }

private:
    static constexpr int kWaiting = 0, kOpen = 1, kShut = 2;
    std::atomic<int> mState{kWaiting};
    std::mutex mMutex;
    std::condition_variable mChanged;
};

}  // namespace

JobConversionOutput BuildSctJob(const JobConversionInput& in, ConversionObserver& observer)
{
    JobConversionOutput out = buildSctListStep(in, observer);
    if (out.SctFailed) return out;
    std::string text, file, err;
    if (!sctTextWritten(in, *out.SctList, text, file, err)) return sctTextFailure(out, std::move(text), std::move(err));
    out.SctText = std::move(text);
    out.SctFile = std::move(file);
    out.Ok = true;
    return out;
}

namespace {
JobConversionOutput convertJob(const JobConversionInput& in, ConversionObserver& observer, StreamedScript* stream);
}

JobConversionOutput ConvertJob(const JobConversionInput& in, ConversionObserver& observer)
{
    // The script is written as it is made, and named once the conversion is complete.
    std::unique_ptr<StreamedScript> stream;
    if (!in.ScriptPath.empty()) stream = std::make_unique<StreamedScript>(in.ScriptPath);
    else if (!in.SpillDir.empty()) stream = std::make_unique<StreamedScript>(in.SpillDir + "script");
    JobConversionOutput out = convertJob(in, observer, stream.get());
    if (stream) {
        if (out.Ok && out.WriteError.empty() && !in.ScriptPath.empty()) {
            out.ScriptWritten = stream->Commit(out.ScriptWriteError);
            if (out.ScriptWritten) out.ScriptWriteError.clear();
        }
        stream->HandOver(out);
    }
    return out;
}

namespace {
JobConversionOutput convertJob(const JobConversionInput& in, ConversionObserver& observer, StreamedScript* stream)
{
    JobConversionOutput out;
    static const gcode::LineList kNoLines;
    const gcode::LineList& lines = in.Lines ? *in.Lines : kNoLines;

    if (in.Mode == 1) {
        std::shared_ptr<sct::Ttraject> list = in.SctList;
        const bool rebuilt = !list || in.RebuildSct;
        if (rebuilt) {
            out = buildSctListStep(in, observer);
            if (out.SctFailed) return out;
            list = out.SctList;
        } else {
            out.RelativeAtEnd = RelativeModeAtEnd(lines);
            out.SctList = list;
        }

        // The list's text (and TEST.SCT for a list built now) is made while the list is
        // converted: both only read it.
        std::string sctText, sctFile, textError;
        bool textWritten = false;
        TextGate gate;
        auto makeText = [&] {
            bool written = false;
            struct Opener {
                TextGate& Gate;
                const bool& Written;
                ~Opener() { Gate.Open(Written); }  // even on an exception: no file waits for ever
            } opener{gate, written};
            if (rebuilt) {
                written = sctTextWritten(in, *list, sctText, sctFile, textError);
            } else if (in.GCodeDir.empty()) {
                sctText = list->SctText();
                written = true;
            } else {
                // The list's text is the TEST.SCT written when it was built.
                sctFile = in.GCodeDir + "TEST.SCT";
                written = true;
            }
            textWritten = written;
        };

        sct::SctConversion gen;
        const auto failed = std::make_shared<FirstFileFailure>();
        std::function<bool(const sct::PvtFile&)> sink = pvtFileWriter<sct::PvtFile>(in.OutputDir, failed);
        if (sink && rebuilt && !in.GCodeDir.empty())
            sink = [write = std::move(sink), &gate](const sct::PvtFile& f) { return gate.Pass() && write(f); };
        std::function<void(std::string_view)> scriptSink;
        if (stream) scriptSink = [stream](std::string_view text) { stream->Append(text); };
        bool complete = false;
        auto generate = [&] {
            complete = sct::GenerateSct(*list, in.Config, out.RelativeAtEnd, gen, &observer, std::move(sink),
                                        std::move(scriptSink), firstPlanTap(out));
        };
        // A short list is not worth a thread.
        constexpr std::size_t kTextBesideElements = 2048;
        if (list->Elements().size() < kTextBesideElements) {
            makeText();
            if (textWritten) generate();
        } else {
            // A part that gets no thread runs first on this one: the text is never waited
            // for by the thread that would make it.
            workerpool::RunParts(2, [&](unsigned part) {
                if (part == 0) generate();
                else makeText();
            });
        }
        if (!textWritten) {
            // Nothing of the conversion is kept: no PVT file passed the gate.
            if (stream) stream->Discard();
            return sctTextFailure(out, std::move(sctText), std::move(textError));
        }
        out.SctText = std::move(sctText);
        out.SctFile = std::move(sctFile);
        if (failed->Any()) out.WriteError = failed->Error();
        out.ScriptText = std::move(gen.Script);
        out.PvtFiles = std::move(gen.PvtFiles);
        out.PvtFileCount = static_cast<int>(out.PvtFiles.size());
        out.Start = gen.Start;
        out.Stopped = !complete || observer.StopRequested();
        out.Ok = !out.Stopped;
        if (out.Stopped && out.Error.empty()) out.Error = "STOP";
        return out;
    }

    out.RelativeAtEnd = RelativeModeAtEnd(lines);
    const auto failed = std::make_shared<FirstFileFailure>();
    std::function<bool(const tclpath::PvtFile&)> sink = pvtFileWriter<tclpath::PvtFile>(in.OutputDir, failed);
    if (sink && in.PvtRunClosed)
        sink = [write = std::move(sink), closed = in.PvtRunClosed](const tclpath::PvtFile& f) {
            const bool ok = write(f);
            closed();
            return ok;
        };
    tclpath::TclConversionOptions options;
    options.FileSink = std::move(sink);
    options.KeepDrawing = in.KeepDrawing;
    options.PlanTap = firstPlanTap(out);
    if (stream) options.ScriptSink = [stream](std::string_view text) { stream->Append(text); };
    tclpath::TclConversionResult r = tclpath::GCodeToTCL(lines, in.Config, &observer, in.Executor, std::move(options));
    if (stream && r.Error) stream->Discard();
    if (failed->Any()) out.WriteError = failed->Error();
    out.ScriptText = std::move(r.Script);
    out.PvtFiles = std::move(r.PvtFiles);
    out.PvtFileCount = r.PvtFileCount;
    out.Start = r.Start;
    out.LineTable = std::move(r.LineTable);
    out.Drawing = std::move(r.Drawing);
    out.Stopped = r.Stopped;
    if (r.Error) {
        out.Error = statusText(r.Error);
        out.ErrorCause = r.Error.Text;
        out.IncoherentLine = incoherentLine(r.Error);
    } else if (r.Stopped) {
        out.Error = "STOP";
    }
    out.Ok = !r.Error && !r.Stopped;
    return out;
}

}  // namespace

std::optional<PvtRunPlan> FindPvtRunPlan(const PvtViewSource& source, const std::string& name,
                                         const std::atomic<bool>& cancel)
{
    std::optional<PvtRunPlan> found;
    // Ends the conversion once the run is found, or when the caller no longer wants it.
    class Until : public ConversionObserver {
    public:
        Until(const std::atomic<bool>& cancel, const std::optional<PvtRunPlan>& found) : mCancel(cancel), mFound(found) {}
        bool StopRequested() const override { return mCancel.load() || mFound.has_value(); }

    private:
        const std::atomic<bool>& mCancel;
        const std::optional<PvtRunPlan>& mFound;
    } until(cancel, found);
    const PvtPlanTap tap = [&](const std::string& n, const PvtRunPlan& plan) {
        if (!found && n == name) found = plan;
    };
    // Nothing is kept or written: the files and the script of this pass go nowhere.
    const auto noFile = [](const PvtFile&) { return true; };
    const auto noScript = [](std::string_view) {};
    if (source.Mode == 1) {
        if (!source.SctList) return std::nullopt;
        sct::SctConversion out;
        sct::GenerateSct(*source.SctList, source.Config, source.RelativeAtEnd, out, &until, noFile, noScript, tap);
    } else {
        if (!source.Lines) return std::nullopt;
        tclpath::TclConversionOptions options;
        options.FileSink = noFile;
        options.ScriptSink = noScript;
        options.KeepDrawing = false;
        options.PlanTap = tap;
        MachineConfig config = source.Config;
        config.DirectMode = false;
        tclpath::GCodeToTCL(*source.Lines, config, &until, nullptr, std::move(options));
    }
    if (cancel.load()) return std::nullopt;
    return found;
}

std::string PvtViewText(const PvtRunPlan& plan, const MachineConfig& config, int mode)
{
    // The SCT path's straight rows name Z even for a group without it, the script path's do not.
    return PvtRunViewText(plan, config, mode == 1);
}

}  // namespace mvx
