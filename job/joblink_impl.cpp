#include "joblink_impl.h"

#include "link/linkstate.h"
#include "link/api.h"
#include "link/controller.h"
#include "link/apiwire.h"
#include "link/groupposition.h"
#include "link/remotefiles.h"
#include "link/socketpool.h"
#include "link/transfer.h"
#include "link/scriptexec.h"
#include "base/numtext.h"

#include <algorithm>
#include <functional>
#include <span>
#include <utility>

namespace mvx {
namespace {

// The init's one connection: long enough for a home search.
constexpr double kInitTimeoutSeconds = 60.0;
// The name a job's earlier script takes while the new job goes up.
constexpr const char* kAsideSuffix = ".prev";

// One controller call on its own pooled connection (the caller's thread is a worker's).
int onConnection(link::Controller& controller, double timeoutSeconds, bool markIncomplete,
                 const std::function<int(int)>& call)
{
    const link::PooledSocket connection(
        controller, timeoutSeconds,
        markIncomplete ? link::PooledSocket::Reply::Incomplete : link::PooledSocket::Reply::Take);
    if (!connection) return api::kErrorNoSocket;
    try {
        return call(connection.index());
    } catch (const std::exception&) {
        return api::kErrorEmptyReply;
    }
}

bool blank(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

std::string scriptsDir(link::Controller& controller) { return controller.state().RemoteScriptsDir; }

}  // namespace

bool JobLinkImpl::session(const std::string& name, std::string& error)
{
    // Reopened here, on the worker: what it shows in the console is posted to the GUI thread,
    // and a question about the host key waits here for its answer.
    if (!mController.sessionCopiesFiles() ||
        (!mController.transferConnected() && !mController.connectTransfer(false))) {
        error = "No file transfer to the controller: " + name + " not sent";
        return false;
    }
    return true;
}

bool JobLinkImpl::enter(const std::string& remoteDir, const std::string& localDir, const std::string& name,
                        std::string& error)
{
    if (!session(name, error)) return false;
    // A job's files go into one folder: it is listed when the first of them goes there.
    if (!mController.enterDir(remoteDir, localDir)) {
        error = "Controller folder " + remoteDir + " not reachable: " + name + " not sent";
        return false;
    }
    return true;
}

bool JobLinkImpl::SetScriptAside(const std::string& localDir, const std::string& name, std::string& error)
{
    mScriptAside = false;
    const std::string dir = scriptsDir(mController);
    if (!session(name, error)) return false;
    // Listed now, whatever was listed before: whether the script is there is read afresh.
    if (!mController.changeDir(dir, localDir)) {
        error = "Controller folder " + dir + " not reachable: " + name + " not sent";
        return false;
    }
    const link::TransferState& t = mController.transfer();
    auto in = [](const std::vector<std::string>& l, const std::string& n) { return std::find(l.begin(), l.end(), n) != l.end(); };
    auto there = [&](const std::string& n) { return in(t.RemoteListing, n) && !in(t.RemoteListingFolders, n); };
    // Only a script is set aside: a folder of that name is not the job's (its upload fails).
    if (!there(name)) return true;
    const std::string aside = name + kAsideSuffix;
    std::string why;
    // Some servers refuse to rename over a file: an older copy set aside goes first.
    if ((there(aside) && !mController.removeRemoteFile(dir, aside)) || !mController.renameRemote(dir, name, aside, why)) {
        error = "The script of the earlier job, " + name + ", could not be set aside in " + dir +
                (why.empty() ? std::string() : " (" + why + ")") + ": nothing of the new job was sent";
        return false;
    }
    mScriptAside = true;
    return true;
}

void JobLinkImpl::DropScriptAside(const std::string& name)
{
    // Left there when it cannot go: it is a copy, never the script that runs.
    if (std::exchange(mScriptAside, false)) mController.removeRemoteFile(scriptsDir(mController), name + kAsideSuffix);
}

bool JobLinkImpl::PutScript(const std::string& localDir, const std::string& name, std::string& error)
{
    const std::string dir = scriptsDir(mController);
    if (!session(name, error)) return false;
    // Straight into its folder: the folder was listed when the earlier script went aside.
    std::string why;
    if (!mController.putFileAt(localDir, dir, name, why)) {
        error = "Upload of " + name + " into " + dir + " failed" + (why.empty() ? std::string() : ": " + why);
        return false;
    }
    return true;
}

std::size_t JobLinkImpl::PutTrajectories(const std::string& localDir, std::size_t count,
                                         const std::function<std::string(std::size_t)>& name,
                                         const std::function<bool(std::size_t)>& before, std::string& error)
{
    if (count == 0) return 0;
    const std::string dir = mController.state().RemoteTrajectoriesDir;
    if (!enter(dir, localDir, name(0), error)) return 0;
    const link::Controller::PutSeries series = mController.putFiles(count, name, before);
    if (series.Failed) error = "Upload of " + name(std::min(series.Sent, count - 1)) + " into " + dir + " failed";
    return series.Sent;
}

int JobLinkImpl::KillAll()
{
    const int code = onConnection(mController, 1.0, false, [](int s) { return api::KillAll(s); });
    std::shared_ptr<link::ScriptRun> run = lastRun();
    if (run && !run->Finished()) {
        const std::string task = run->request().TaskName;
        onConnection(mController, 1.0, true, [&](int s) { return api::TCLScriptKill(s, task); });
    }
    return code;
}

int JobLinkImpl::InitialiseGroup(const std::string& group, std::string& step)
{
    struct Call {
        const char* name;
        int (*fn)(int, const std::string&);
    };
    static constexpr Call kCalls[] = {
        {"KillAll", [](int s, const std::string&) { return api::KillAll(s); }},
        {"GroupInitialize", [](int s, const std::string& g) { return api::GroupInitialize(s, g); }},
        {"GroupHomeSearch", [](int s, const std::string& g) { return api::GroupHomeSearch(s, g); }},
    };
    step = kCalls[0].name;
    return onConnection(mController, kInitTimeoutSeconds, true, [&](int s) {
        for (const Call& c : kCalls) {
            step = c.name;
            int code = c.fn(s, group);
            // A reply still on its way would be read as the next call's: the connection goes
            // to the drain instead.
            if (code == 0 && link::RequestPending(s)) code = api::kErrorEmptyReply;
            if (code != 0) return code;
        }
        return 0;
    });
}

int JobLinkImpl::MultipleAxesPVTVerification(const std::string& group, const std::string& file)
{
    if (!mHeld)
        return onConnection(mController, 10.0, true, [&](int s) { return api::MultipleAxesPVTVerification(s, group, file); });
    int code = api::kErrorEmptyReply;
    try {
        code = api::MultipleAxesPVTVerification(mHeld.index(), group, file);
    } catch (const std::exception&) {
        code = api::kErrorEmptyReply;
    }
    if (api::IsLinkFailure(code)) {
        // A late reply would answer the next request: that connection is drained, another taken.
        mHeld.renew(mHeldTimeout);
    }
    return code;
}

bool JobLinkImpl::HoldConnection(double timeoutSeconds)
{
    ReleaseHeldConnection();
    mHeldTimeout = timeoutSeconds;
    mHeld = link::PooledSocket(mController, timeoutSeconds);
    return mHeld.ok();
}

void JobLinkImpl::ReleaseHeldConnection()
{
    mHeld.release();
}

std::string JobLinkImpl::ErrorString(int code)
{
    return mController.apiErrorText(code);
}

int JobLinkImpl::ReadGroupPosition(const std::string& group, int count, std::array<double, 3>& position)
{
    std::array<double, 8> read{};
    const std::size_t n = static_cast<std::size_t>(std::clamp(count, 1, 8));
    const int code = onConnection(mController, 1.0, false, [&](int s) {
        return link::ReadGroupPosition(s, group, std::span<double>(read.data(), n));
    });
    if (code != 0) return code;
    for (std::size_t a = 0; a < 3 && a < n; ++a) position[a] = read[a];
    return 0;
}

namespace {
std::string digitalOutputs(int gpio) { return "GPIO" + num::integer(gpio) + ".DO "; }
}  // namespace

int JobLinkImpl::DigitalOutputGet(int gpio, unsigned& word)
{
    return onConnection(mController, 1.0, true, [&](int s) {
        int value = 0;
        int code = api::GPIODigitalGet(s, digitalOutputs(gpio), value);
        // A word cut by the time-out is not the word.
        if (code == 0 && link::RequestPending(s)) code = api::kErrorEmptyReply;
        if (code == 0) word = static_cast<unsigned>(value);
        return code;
    });
}

int JobLinkImpl::DigitalOutputSet(int gpio, unsigned mask, unsigned value)
{
    return onConnection(mController, 1.0, true, [&](int s) {
        const int code = api::GPIODigitalSet(s, digitalOutputs(gpio), mask, value);
        return code == 0 && link::RequestPending(s) ? api::kErrorEmptyReply : code;
    });
}

std::shared_ptr<link::ScriptRun> JobLinkImpl::lastRun() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mRun;
}

ScriptOutcome JobLinkImpl::ExecuteScript(const std::string& file, const std::string& task, const std::string& arguments,
                                         std::atomic<int>& stop, int maxScriptDelayMs)
{
    link::ScriptRequest rq;
    rq.ScriptFile = file;
    rq.TaskName = task;
    rq.Arguments = arguments;
    // The step that starts the run read the delay already; else it is read here.
    rq.MaxScriptDelayMs = maxScriptDelayMs < 0 ? link::ReadMaxScriptDelay() : maxScriptDelayMs;
    std::shared_ptr<link::ScriptRun> run = mController.scripts().Start(rq);
    ScriptOutcome out;
    if (run->Snapshot().Refused) {
        out.Answer = num::integer(api::kErrorBadInput);
        out.Finished = true;
        out.Code = api::kErrorBadInput;
        return out;
    }
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mRun = run;
    }
    link::WaitScript(*run, stop);
    const link::ScriptResult r = run->Snapshot();
    // Stopped while the worker waits: the request went out unless the worker had no connection.
    out.Sent = !r.Finished || r.Sent;
    if (!r.Finished) return out;
    out.Finished = true;
    out.Code = r.ErrorCode;
    if (r.ErrorCode != 0 && r.ErrorCode != 1 && blank(r.ScriptAnswer)) out.Answer = num::integer(r.ErrorCode);
    else out.Answer = r.ScriptAnswer;
    return out;
}

}  // namespace mvx

namespace mvx {

void JobLinkImpl::LogLine(const std::string& line) { mController.log(line); }

}  // namespace mvx
