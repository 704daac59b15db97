/*
 * Reboots the controller through the API pool and waits for it to come back, moving a progress bar
 * the caller supplies. Controller::reboot marks the controller as rebooting for its whole run,
 * stops position reading and I/O polling, closes Telnet and the transfer, sends the script kills
 * and the reboot on a pooled connection, closes the pool, waits the configured time, then probes
 * for the controller until 120 s after the start. On success it reopens what was open before and
 * stores the measured delay for the next bar. Every path except a refusal or a controller that
 * does not come back then reconnects the transfer and shows the last line of the fetched
 * Error.log.
 */
#include "reboot.h"

#include "controller.h"

#include "api.h"
#include "apiwire.h"
#include "detect.h"
#include "linktexts.h"
#include "socketpool.h"
#include "telnet.h"
#include "transfer.h"
#include "workers.h"

#include "core/settingsfile.h"
#include "link/linkstate.h"
#include "core/inifile.h"
#include "linksettings.h"
#include "base/texts.h"
#include "base/wholefile.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <mutex>
#include <sstream>

namespace mvx::link {

namespace {

using texts::Builtin;

// Reboot texts, added to the Controller family once by registerRebootTexts.
constexpr Builtin kRows[] = {
    {"stringrebootKVX", "Reboot KVX"},
    {"stringnosocketreboot", "pas de socket de libre pour le \"reboot\""},
    {"stringerrorreboot", "ERROR REBOOT"},
    {"StringRebootOK", "REBOOT OK"},
    {"stringpbconnectadre", "Impossible de se connecter à cette adresse"},
    {"StringRebootErrorLog", "ERROR : §"},
};

// Registers first, so a lookup made before anyone else registered these texts still finds its key.
std::string text(const char* key)
{
    registerRebootTexts();
    return texts::get(key);
}


// Counted from clock.start() in reboot(), not from the reboot command; it bounds only the presence
// probing, after the RebootWaitMs wait.
constexpr long long kBackWithinMs = 120000;

void showBar(const RebootProgress& bar, bool visible)
{
    if (bar.show) bar.show(visible);
}

void updateBar(const RebootProgress& bar, const QElapsedTimer& clock)
{
    if (bar.set) bar.set(RebootBarPosition(clock.elapsed(), CurrentController().state().RebootDelay));
}

// Returns empty when s holds only spaces, tabs, CR or LF; ErrorLogMessage relies on this to ignore
// a blank last line.
std::string trimBlanks(const std::string& s)
{
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

void showErrorLog(Controller& link)
{
    auto& c = link.state();
    // changeDir is given the remote log folder and the local program folder; if it fails, nothing
    // is shown.
    if (!link.changeDir(c.RemoteLogDir, c.ProgramDir)) return;
    // A log that could not be fetched is not shown: the local copy would be an old one.
    if (!link.getFile("Error.log", "Error.log", true)) return;
    const std::optional<std::string> content = ReadWholeFile(c.ProgramDir + "Error.log");
    if (!content) return;
    const std::string message = ErrorLogMessage(*content);
    if (!message.empty()) showTimedMessage(message, 5000);
}

void storeDelay(double seconds)
{
    CurrentController().state().RebootDelay = seconds;
    if (IniFile* ini = SettingsIni()) LinkSettings::Store(*ini, &LinkSettings::RebootDelay, seconds);
}

void apiButtons(Controller& link, bool open)
{
    if (const auto f = link.linkConsole().apiButtons) f(open);
}

}  // namespace


int RebootBarPosition(long long elapsedMs, double delaySeconds)
{
    // A stored delay of 0 (or a damaged setting) must not divide by zero.
    const double delay = delaySeconds > 0.001 ? delaySeconds : 0.001;
    // Example: 35000 ms elapsed on a 70 s delay gives 35000*100/1000/70 = 50; once elapsed passes
    // the delay the value goes above 100 and is clipped to 100.
    const double pos = std::round(static_cast<double>(elapsedMs) * 100.0 / 1000.0 / delay);
    return static_cast<int>(std::clamp(pos, 0.0, 100.0));
}

std::string ErrorLogMessage(const std::string& content)
{
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(content);
    while (std::getline(in, line)) {
        // A CRLF file leaves a CR at the end of each line; dropping it makes a line of only CR
        // count as blank.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    // Example: "a\nb\n" gives lines "a" and "b" (getline yields no empty line after the final
    // newline), so "b" is shown; "a\nb\n\n" ends with an empty line and nothing is shown.
    if (lines.empty() || trimBlanks(lines.back()).empty()) return {};
    return text("StringRebootErrorLog") + lines.back();
}

RebootResult Controller::reboot(const RebootProgress& bar)
{
    registerRebootTexts();
    auto& c = state();
    // The pool is closed on purpose from here to the end: pollers pause and open no box.
    struct Rebooting {
        Controller& link;
        explicit Rebooting(Controller& l) : link(l) { link.setRebooting(true); }
        ~Rebooting() { link.setRebooting(false); }
    } rebooting(*this);
    QElapsedTimer clock;
    clock.start();
    // The time boxes wait for their user is no part of the reboot's duration.
    long long boxMs = 0;
    // Time spent on a box is subtracted from the stored delay, so a user slow to close a box does
    // not lengthen the next reboot's bar.
    const auto box = [&](const std::string& text) {
        const qint64 shownAt = clock.elapsed();
        showMessage(text);
        boxMs += clock.elapsed() - shownAt;
    };
    // Recorded before anything is closed, because the steps below close each of these connections.
    const bool transferWasOpen = transferConnected();
    const bool poolWasOpen = poolOpen();
    const bool telnetWasOpen = telnetConnected();

    // Whether the pool was already open (poolWasOpen) decides later whether it is reopened after
    // the reboot.
    if (!poolOpen()) openPool();
    log(text("stringrebootKVX"));
    RebootResult result = RebootResult::PoolFailed;
    if (poolOpen()) {
        showBar(bar, true);
        c.PositionReadingOn = 0;
        if (auto stopIoPoll = this->stopIoPoll()) stopIoPoll();
        if (c.TelnetOpen) disconnectTelnet();
        if (transferConnected()) disconnectTransfer();
        // Takes a free pooled connection with a 1.0 time-out; index() is negative when none was
        // free.
        PooledSocket pooled(*this, 1.0, PooledSocket::Reply::Take);
        const int connection = pooled.index();
        if (connection < 0) {
            box(text("stringnosocketreboot"));
            showBar(bar, false);
            result = RebootResult::NoSocket;
        } else {
            WaitWithEvents(500);
            api::TCLScriptKill(connection, "BootScript");
            api::TCLScriptKill(connection, "RELANCE");
            WaitWithEvents(500);
            const int rc = api::Reboot(connection);
            telnetDataReceived() = 0;
            // The connection is given back before the pool is closed.
            pooled.release();
            if (rc != 0) {
                log(errorText(rc));
                showBar(bar, false);
                // A refused reboot leaves the controller running and the pool open, so the
                // transfer and Telnet are restored at once.
                if (transferWasOpen) connectTransfer(false);
                if (telnetWasOpen) connectTelnet();
                return RebootResult::Refused;
            }
            closePool();
            const int waitMs = this->connection().RebootWaitMs;
            // Waits until RebootWaitMs has passed since the start of reboot(); being a do-loop, it
            // always waits at least one 500 ms step.
            do {
                updateBar(bar, clock);
                WaitWithEvents(500);
            } while (clock.elapsed() < waitMs);
            bool present = false;
            do {
                // Each probe gives the address 500 ms; a miss adds another 500 ms wait before the
                // next probe.
                present = this->present(c.ControllerIp, 500);
                updateBar(bar, clock);
                if (!present) WaitWithEvents(500);
            } while (!present && clock.elapsed() < kBackWithinMs);
            if (!present) {
                showBar(bar, false);
                box(text("stringerrorreboot"));
                return RebootResult::NotBack;
            }
            box(text("StringRebootOK"));
            WaitWithEvents(1000);
            // Reopened only when it was open before; a pool opened just for the reboot stays
            // closed.
            if (poolWasOpen) {
                if (openPool()) {
                    apiButtons(*this, true);
                } else {
                    box(text("stringpbconnectadre"));
                    log(text("stringpbconnectadre"));
                    apiButtons(*this, false);
                }
            }
            if (telnetWasOpen) connectTelnet();
            showBar(bar, false);
            result = RebootResult::Rebooted;
        }
    }
    // Reached on Rebooted, NoSocket and PoolFailed; the transfer is reconnected even when it was
    // not open before.
    connectTransfer(false);
    // Only a reboot that happened says how long the next one takes.
    if (result == RebootResult::Rebooted) storeDelay(static_cast<double>(clock.elapsed() - boxMs) / 1000.0);
    showErrorLog(*this);
    return result;
}

void registerRebootTexts()
{
    static std::once_flag once;
    std::call_once(once, [] { texts::add(texts::Family::Controller, kRows); });
}

}  // namespace mvx::link
