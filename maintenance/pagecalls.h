#pragma once
// The common shape of a page handler that calls the controller: take a pooled connection,
// make the call, log a failure with the controller's text, give the connection back. Also the
// field parsing of the pages (a field that is not a number is refused, never sent) and their
// built-in texts. The calls run in a page action's task (RunAction), off the GUI thread.

#include "maintenancecontext.h"
#include "tasks/task.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace mvx::maint {

// What the work of a page action has of its window: the controller, its error texts, and the
// log pane, whose lines go to the GUI thread in the order written (before the action's end).
class TaskLog {
public:
    TaskLog(MaintenanceContext& ctx, QObject* owner) : mCtx(&ctx), mOwner(owner) {}
    link::Controller& controller() const { return mCtx->controller(); }
    void log(const QString& text) const;
    void clearLog() const;
    QString errorText(int code) const { return mCtx->decripte_erreur(code); }
    QString statusText(int status) const { return mCtx->GroupStatusText(status); }
    // Logs the controller's text of a non-zero code; true when code == 0.
    bool logError(int code) const;
    // Runs `call` on the GUI thread after the lines logged so far, while the owner lives.
    void onGuiThread(std::function<void()> call) const;

private:
    MaintenanceContext* mCtx;
    QPointer<QObject> mOwner;
};

// Where a page action runs: after the window's earlier actions, in order (the rule), or at once
// beside them: an action that stops motion must not wait behind the move it stops (a move's
// call ends only when the move does).
enum class ActionLane { InOrder, AtOnce };

// One page action: `work(const TaskLog&)` runs on the context's task queue (or at once on a
// worker of its own), off the GUI thread, and returns its result (or nothing); `done(result)`
// then runs on the GUI thread while `owner` lives. An exception of `work` is logged and `done`
// gets a default result, so a page that shows itself busy always comes back.
template <class Work, class Done>
void RunAction(MaintenanceContext& ctx, QObject* owner, Work work, Done done, ActionLane lane = ActionLane::InOrder)
{
    const TaskLog out(ctx, owner);
    auto guarded = [out, work = std::move(work)]() mutable {
        using Result = std::invoke_result_t<Work&, const TaskLog&>;
        try {
            return work(out);
        } catch (const std::exception& e) {
            out.log(QString::fromStdString(e.what()));
        } catch (...) {
            out.log(QStringLiteral("unknown error"));
        }
        if constexpr (!std::is_void_v<Result>) return Result{};
    };
    if (lane == ActionLane::AtOnce) {
        ctx.atOnceStarted();
        RunTask(
            owner,
            [&ctx, guarded = std::move(guarded)]() mutable {
                struct Ended {
                    MaintenanceContext& c;
                    ~Ended() { c.atOnceEnded(); }
                } ended{ctx};
                return guarded();
            },
            std::move(done));
    } else
        ctx.tasks().post(owner, std::move(guarded), std::move(done));
}

// Runs `call` on a connection taken with GetSocket(timeout). A non-zero code is logged with the
// controller's text; without a connection nothing is sent and that is logged. A getter's reply
// that cannot be read is logged too. Returns the call's code (kErrorNoSocket without connection).
int CallOnConnection(const TaskLog& out, double timeoutSeconds, const std::function<int(int socket)>& call);

// Runs `work` on a connection taken with GetSocket(timeout) and gives it back; `work` makes its
// own calls and reports them. Without a connection nothing runs, that is logged (unless `quiet`)
// and false is returned. An exception of `work` is logged.
bool WithConnection(const TaskLog& out, double timeoutSeconds, const std::function<void(int socket)>& work,
                    bool quiet = false);

// A field's number, or nullopt after logging the message of `key` ("%s" = the field's text).
std::optional<double> FieldNumber(MaintenanceContext& ctx, const QString& text, std::string_view key);

// Current text of a message, "%s" replaced by `arg` when given.
QString Text(std::string_view key);
QString Text(std::string_view key, const QString& arg);

// Registers the built-in texts of the motion, tuning and I/O pages (once).
void registerPageTexts();

}  // namespace mvx::maint
