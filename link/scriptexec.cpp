#include "scriptexec.h"

#include "core/settingsfile.h"
#include "link/linkstate.h"
#include "core/inifile.h"
#include "linksettings.h"
#include "api.h"
#include "apiwire.h"
#include "controller.h"
#include "linktexts.h"
#include "socketpool.h"
#include "wireslots.h"
#include "base/texts.h"

#include <chrono>
#include <condition_variable>
#include <optional>
#include <thread>
#include <utility>

#include <sys/socket.h>

namespace mvx::link {

struct ExeTCL::State {
    std::mutex mutex;
    std::condition_variable changed;
    int alive = 0;
    std::uint64_t lastNumber = 0;
    Controller* owner = nullptr;  // null once the controller has ended
};

namespace {

using State = ExeTCL::State;

// A connection of the owner's pool; none once the owner has ended.
PooledSocket takeConnection(State& st, double timeoutSeconds)
{
    std::lock_guard<std::mutex> lock(st.mutex);
    return st.owner ? PooledSocket(*st.owner, timeoutSeconds) : PooledSocket();
}

// Given back while the owner lasts; after it the pool is gone with it.
void giveBack(State& st, PooledSocket& connection)
{
    std::lock_guard<std::mutex> lock(st.mutex);
    if (st.owner) connection.release();
    else connection.drop();
}

void bound(std::string& answer)
{
    // The answer buffer holds 1023 characters and its zero; a zero inside ends the text.
    const std::size_t zero = answer.find('\0');
    if (zero != std::string::npos) answer.resize(zero);
    if (answer.size() > kScriptAnswerSize - 1) answer.resize(kScriptAnswerSize - 1);
}

// While a script's call waits (for hours, maybe), the controller must show that it is alive: a
// whole reply on any of its connections (the position poll talks to it all the time), or else a
// short check of the watch's own. A controller that answers none of kChecksMissed checks in a
// row has stopped answering: the call's connection is shut, so the call ends, and the run says
// why. A run whose controller answers is never cut, however long it lasts.
constexpr auto kQuietBeforeCheck = std::chrono::seconds(10);
constexpr auto kBetweenChecks = std::chrono::seconds(1);
constexpr double kCheckTimeoutSeconds = 1.0;  // as the poll's calls
constexpr int kChecksMissed = 3;

class LivenessWatch {
public:
    LivenessWatch(State& st, int socket) : mThread([this, &st, socket] { watch(st, socket); }) {}
    ~LivenessWatch()
    {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mDone = true;
        }
        mChanged.notify_all();
        mThread.join();
    }
    LivenessWatch(const LivenessWatch&) = delete;
    LivenessWatch& operator=(const LivenessWatch&) = delete;

    bool gaveUp() const { return mGaveUp.load(); }

private:
    using Clock = std::chrono::steady_clock;

    // When a whole reply last came on the owner's connections; nullopt once the owner has ended.
    static std::optional<Clock::time_point> lastReply(State& st)
    {
        std::lock_guard<std::mutex> lock(st.mutex);
        if (!st.owner) return std::nullopt;
        return Clock::time_point(Clock::duration(st.owner->wire().lastWholeReply.load()));
    }

    // One check on a connection of its own: true when the controller answered (whatever it said).
    static std::optional<bool> check(State& st)
    {
        PooledSocket probe = takeConnection(st, kCheckTimeoutSeconds);
        if (!probe) return std::nullopt;  // none free: nothing learnt
        std::string version;
        int code = api::kErrorEmptyReply;
        try {
            code = api::FirmwareVersionGet(probe.index(), version);
        } catch (const std::exception&) {
        }
        giveBack(st, probe);
        return !api::IsLinkFailure(code);
    }

    void watch(State& st, int socket)
    {
        const Clock::time_point start = Clock::now();
        Clock::time_point heard = start;
        Clock::time_point lastCheck = start;
        int missed = 0;
        std::unique_lock<std::mutex> lock(mMutex);
        while (!mChanged.wait_for(lock, std::chrono::milliseconds(250), [this] { return mDone; })) {
            lock.unlock();
            const std::optional<Clock::time_point> reply = lastReply(st);
            if (!reply) return;
            if (*reply > heard) {
                heard = *reply;
                missed = 0;
            }
            const Clock::time_point now = Clock::now();
            const bool due = missed == 0 ? now - std::max(heard, lastCheck) >= kQuietBeforeCheck
                                         : now - lastCheck >= kBetweenChecks;
            if (due) {
                const std::optional<bool> answered = check(st);
                lastCheck = Clock::now();
                if (answered) missed = *answered ? 0 : missed + 1;
                if (missed >= kChecksMissed) {
                    mGaveUp.store(true);
                    std::lock_guard<std::mutex> ownerLock(st.mutex);
                    if (st.owner) {
                        const int fd = st.owner->wire().slot[socket].fd.load();
                        if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
                    }
                    return;
                }
            }
            lock.lock();
        }
    }

    std::mutex mMutex;
    std::condition_variable mChanged;
    bool mDone = false;
    std::atomic<bool> mGaveUp{false};
    std::thread mThread;  // last: it starts once the members above are made
};

void workerEnded(State& st)
{
    {
        std::lock_guard<std::mutex> lock(st.mutex);
        --st.alive;
    }
    st.changed.notify_all();
}

}  // namespace

ExeTCL::ExeTCL(Controller& controller) : mState(std::make_shared<State>()) { mState->owner = &controller; }

ExeTCL::~ExeTCL()
{
    std::lock_guard<std::mutex> lock(mState->mutex);
    mState->owner = nullptr;
}

ScriptResult ScriptRun::Snapshot() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    ScriptResult r = mResult;
    r.Finished = mFinished.load(std::memory_order_acquire);
    return r;
}

std::string RequestTextProblem(const std::string& what, const std::string& text, bool allowComma)
{
    for (char c : text) {
        if (c == '\r' || c == '\n') return what + " holds a line break";
        if (c == '\0') return what + " holds a zero character";
        if (!allowComma && c == ',') return what + " holds a \",\"";
        if (!allowComma && c == ')') return what + " holds a \")\"";
    }
    return {};
}

std::string NormaliseScriptAnswer(std::string answer, int errorCode, int elapsedMs, int maxDelayMs)
{
    bound(answer);
    if (elapsedMs > maxDelayMs) return "75";
    if (errorCode == 0 && answer.size() >= kScriptAnswerKept) {
        answer.resize(kScriptAnswerKept);
        if (answer.back() == ',') answer.pop_back();
    }
    return answer;
}

void ExeTCL::ExecuteScript(ScriptRun& run) { execute(*mState, run); }

void ExeTCL::execute(State& st, ScriptRun& run)
{
    const ScriptRequest& rq = run.request();
    {
        std::lock_guard<std::mutex> lock(run.mMutex);
        run.mResult.ScriptAnswer.clear();
        run.mResult.ScriptDone = false;
        run.mResult.Sent = false;
    }
    int code = api::kErrorNoSocket;
    int elapsed = 0;
    std::string answer = kBlankAnswer;
    PooledSocket connection = takeConnection(st, rq.ReplyTimeoutSeconds);
    const int socket = connection.index();
    if (socket < 0) {
        // Nothing was sent, so there is no task to kill either.
        if (CurrentController().state().Debug.load()) tellUser("No socket usable for \"TCLScriptExecuteAndWait\" Function");
    } else {
        {
            std::lock_guard<std::mutex> lock(run.mMutex);
            run.mResult.Sent = true;
        }
        const auto t0 = std::chrono::steady_clock::now();
        {
            const LivenessWatch watch(st, socket);
            try {
                code = api::TCLScriptExecuteAndWait(socket, rq.ScriptFile, rq.TaskName, rq.Arguments, answer);
            } catch (const std::exception&) {
                code = api::kErrorEmptyReply;
            }
            if (watch.gaveUp()) code = api::kErrorNoAnswer;
        }
        elapsed = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count());
        if (code != 0 && code != 1) {
            // The task may still run on the controller: end it from a second connection, since
            // the first one may still wait for its reply.
            PooledSocket second = takeConnection(st, 1.0);
            if (second) {
                try {
                    api::TCLScriptKill(second.index(), rq.TaskName);
                } catch (const std::exception&) {
                    // The kill is a last try; the script's failure code is what is reported.
                }
            }
            giveBack(st, second);
        }
        giveBack(st, connection);  // before the run is reported finished
    }
    answer = NormaliseScriptAnswer(std::move(answer), code, elapsed, rq.MaxScriptDelayMs);
    {
        std::lock_guard<std::mutex> lock(run.mMutex);
        run.mResult.ErrorCode = code;
        run.mResult.ElapsedMs = elapsed;
        run.mResult.ScriptAnswer = answer;
        run.mResult.ScriptDone = code == 0;
    }
}

std::shared_ptr<ScriptRun> ExeTCL::Start(ScriptRequest request)
{
    auto run = std::make_shared<ScriptRun>(std::move(request));
    {
        std::lock_guard<std::mutex> lock(mState->mutex);
        run->mNumber = ++mState->lastNumber;
    }
    auto refuse = [&](std::string why) {
        std::lock_guard<std::mutex> lock(run->mMutex);
        run->mResult.Refused = true;
        run->mResult.RefusedWhy = std::move(why);
        run->mResult.ErrorCode = api::kErrorBadInput;
        run->mFinished.store(true, std::memory_order_release);
        return run;
    };
    const ScriptRequest& rq = run->request();
    for (const auto& [what, text, comma] :
         {std::tuple<const char*, const std::string&, bool>{"the script path", rq.ScriptFile, false},
          {"the task name", rq.TaskName, false},
          {"the arguments", rq.Arguments, true}}) {
        const std::string why = RequestTextProblem(what, text, comma);
        if (!why.empty()) return refuse(why);
    }
    if (rq.ScriptFile.empty() || rq.TaskName.empty()) return refuse("no script or no task name");
    {
        std::lock_guard<std::mutex> lock(mState->mutex);
        if (mState->alive > 0) return refuse("a script is still running");
        ++mState->alive;
    }
    try {
        std::thread([run, state = mState] {
            auto body = [run, state] {
                try {
                    execute(*state, *run);
                } catch (...) {
                    std::lock_guard<std::mutex> lock(run->mMutex);
                    run->mResult.ErrorCode = api::kErrorEmptyReply;
                    run->mResult.ScriptDone = false;
                }
            };
            // With "Debug" too: only its messages go to the GUI thread.
            body();
            // The results first, then the flag that announces them.
            run->mFinished.store(true, std::memory_order_release);
            workerEnded(*state);
        }).detach();
    } catch (const std::exception& e) {
        workerEnded(*mState);
        return refuse(e.what());
    }
    return run;
}

bool ExeTCL::EndRuns(int ms)
{
    Controller* owner = nullptr;
    {
        std::lock_guard<std::mutex> lock(mState->mutex);
        owner = std::exchange(mState->owner, nullptr);
        if (mState->alive == 0) return true;
    }
    if (owner) {
        for (WireSlot& s : owner->wire().slot) {
            const int fd = s.fd.load();
            if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
        }
    }
    return WaitForWorkers(ms);
}

bool ExeTCL::WaitForWorkers(int ms)
{
    State& st = *mState;
    std::unique_lock<std::mutex> lock(st.mutex);
    if (ms < 0) {
        st.changed.wait(lock, [&st] { return st.alive == 0; });
        return true;
    }
    return st.changed.wait_for(lock, std::chrono::milliseconds(ms), [&st] { return st.alive == 0; });
}

int ReadMaxScriptDelay()
{
    int value = CurrentController().state().MaxDelayMs.load();
    if (const IniFile* shared = SettingsIni()) {
        // The GUI thread's object is its own: the file is read through one of this call's (every
        // write goes straight to the file, so both read the same).
        const IniFile ini(shared->path());
        LinkSettings set;
        set.MaxScriptDelayMs = value;
        set.Read(ini, &LinkSettings::MaxScriptDelayMs);
        if (set.MaxScriptDelayMs >= 0 && set.MaxScriptDelayMs <= INT32_MAX) value = static_cast<int>(set.MaxScriptDelayMs);
    }
    CurrentController().state().MaxDelayMs.store(value);
    return value;
}

bool WaitScript(ScriptRun& run, std::atomic<int>& stop, int roundMs)
{
    // Off the GUI thread, where STOP can still be pressed.
    RunOffGuiThread([&] {
        while (!run.Finished() && stop.load() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(roundMs, 20)));
    });
    if (run.Finished()) {
        // A failed script stops the run that waited for it, and nothing else.
        if (!run.Snapshot().ScriptDone) stop.store(1);
        return true;
    }
    run.Abandon();
    return false;
}

std::string Controller::apiErrorText(int code)
{
    // The program's own codes: the controller would call them unknown.
    std::string text = api::LinkErrorText(code);
    if (!text.empty()) return text;
    {
        const PooledSocket connection(*this, 1.0);
        if (!connection) return text;
        try {
            api::ErrorStringGet(connection.index(), code, text);
        } catch (const std::exception&) {
            // No text: the caller shows the code alone.
        }
    }
    const std::size_t zero = text.find('\0');
    if (zero != std::string::npos) text.resize(zero);
    if (text.size() > 1025) text.resize(1025);
    return text;
}

std::string ScriptApiPath(const std::string& remoteDir, const std::string& scriptsDir, char separator,
                          const std::string& scriptName)
{
    std::string rest = remoteDir;
    if (!rest.empty() && rest[0] == '.') rest.clear();
    auto isSep = [](char c) { return c == '/' || c == '\\'; };
    std::string base = scriptsDir;
    while (base.size() > 1 && isSep(base.back())) base.pop_back();
    // Only the scripts folder itself or a folder below it: "/Public/Scripts2" is not inside
    // "/Public/Scripts".
    if (!base.empty() && rest.compare(0, base.size(), base) == 0 &&
        (rest.size() == base.size() || isSep(rest[base.size()]))) {
        rest.erase(0, std::min(rest.size(), base.size() + 1));
    }
    while (!rest.empty() && isSep(rest.back())) rest.pop_back();
    if (!rest.empty()) rest += separator;
    return rest + scriptName;
}

}  // namespace mvx::link
