/*
 * Registers the link's built-in controller texts and routes the link's words for the user to the
 * current controller's Reporter. Messages, timed messages and notices are wrapped in a lambda that
 * onGui runs at once on the GUI thread, or when there is no application object, and otherwise
 * queues to the application object, so a worker goes on without waiting. Questions and tellUser
 * run directly on the GUI thread and otherwise go to the controller's askFromWorker or
 * tellFromWorker, where the worker waits. Without a reporter, the text goes to the controller's
 * log.
 */
#include "linktexts.h"

#include "apiwire.h"
#include "controller.h"
#include "base/texts.h"

#include <QCoreApplication>
#include <QMetaObject>


namespace mvx::link {
namespace {

using texts::Builtin;

// Key and built-in text pairs, handed to texts::add as one table under the Controller family;
// callers look each text up by its key.
constexpr Builtin kRows[] = {
    {"stringnosocketread", "No socket usable to read position"},
    {"Stringreadposition", "Get position : "},
    {"stringnosockethome", "No socket usable for homing"},
    {"stringnosocketabsolute", "No Socket usable for absolute moving"},
    {"stringnosocketrelative", "No Socket usable for relative moving"},
    {"stringnosocketerrorstringget", "No Socket usable for"},
    {"stringerrornonidentifiee", "Erreur non identifiée code"},
    {"stringtrytofreesocket", "Try to free socket"},
    {"stringalreadyfree", "already free"},
    {"StringInuse", "In use"},
    {"stringerrorclosesocket", "impossible de fermer le socket no"},
    {"stringconnectTCPfail", "Connection des sockets...échoué"},
    {"stringconnectTCPOK", "Connection des sockets OK"},
    {"stringdisconnectfail", "Déconnection des sockets ..Echec"},
    {"stringdisconnectOK", "Déconnection des sockets ..OK"},
    {"StringLinkBadInput", "Caractère interdit dans la requête"},
    {"StringReplyCut", "the controller closed the connection before its reply was whole"},
    {"StringReplyNotWhole", "the controller's reply was not whole at the time-out"},
    {"StringReplyBad", "the controller's reply does not read as the request asks"},
    {"StringReplyTooLong", "the controller's reply passed 1 MB without its end"},
    {"StringReplyNotSent", "the request could not be sent: no connection to the controller"},
    {"StringNoAnswer", "the controller stopped answering (no reply to 3 checks in a row): the script's end is not known"},
};

}  // namespace

void registerTexts() { texts::add(texts::Family::Controller, kRows); }

namespace {

// Looked up afresh on each call, so a posted lambda finds whatever reporter is current when it
// runs, not when it was posted.
Reporter* reporter() { return CurrentController().reporter(); }

// On the GUI thread: at once there, posted from anywhere else.
void onGui(std::function<void()> say)
{
    // With no application object there is no event loop to post to, so the lambda runs on the
    // calling thread even from a worker.
    auto* app = QCoreApplication::instance();
    if (app && !OnGuiThread())
        QMetaObject::invokeMethod(app, std::move(say), Qt::QueuedConnection);
    else
        say();
}

}  // namespace

void showMessage(const std::string& text)
{
    onGui([text] {
        // Read inside the lambda, so a reporter removed before the queued call runs sends the text
        // to the log instead.
        if (Reporter* r = reporter()) r->message(text);
        else logLine(text);
    });
}

void showTimedMessage(const std::string& text, unsigned ms)
{
    onGui([text, ms] {
        if (Reporter* r = reporter()) r->timedMessage(text, ms);
        else logLine(text);
    });
}

bool askUser(const std::string& question)
{
    // No reporter means the question is answered No (false).
    if (!QCoreApplication::instance() || OnGuiThread()) {
        Reporter* r = reporter();
        return r && r->ask(question);
    }
    // Asked on the GUI thread; the worker waits for the answer.
    return CurrentController().askFromWorker(question);
}

void tellUser(const std::string& text)
{
    if (!QCoreApplication::instance() || OnGuiThread()) {
        if (Reporter* r = reporter()) r->message(text);
        else logLine(text);
        return;
    }
    // Without a reporter the worker does not wait for anything: the text is logged and the call
    // returns at once.
    if (!reporter()) {
        logLine(text);
        return;
    }
    CurrentController().tellFromWorker(text);
}

void showNotice(const std::string& text)
{
    onGui([text] {
        // An empty text only clears the notice, so it is not written to the log.
        if (Reporter* r = reporter()) r->notice(text);
        else if (!text.empty()) logLine(text);
    });
}

void logLine(const std::string& text) { CurrentController().log(text); }

}  // namespace mvx::link
