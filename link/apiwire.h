#pragma once
// The controller API wire: one text request per line ("Name(args)" + LF CR) on a TCP connection
// to the API port, one comma-separated reply that ends with the field "EndOfAPI".
//
// A reply is read until its closing field "EndOfAPI" arrives, the connection's time-out passes
// (whatever keeps arriving), the peer closes, or kMaxReplyBytes have come without the end.
//
// Connections live in 33 slots (the pool's 32 and one spare). A slot is used by one caller at a
// time (the pool hands it out); open and close run on the thread that owns the pool.
// Waits never spin and never dispatch events: they block in poll(). So no call may be made on
// the thread of the windows: there an open, a request or a drain is refused (an assertion in a
// debug build) and fails at once. Windows call from their tasks' threads.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace mvx::link {

inline constexpr int kSocketSlots = 33;
inline constexpr int kApiPort = 5001;
inline constexpr int kConnectTimeoutMs = 2000;
// Far above the longest real reply (an object list, a script's answer): a few kilobytes.
inline constexpr std::size_t kMaxReplyBytes = std::size_t{1} << 20;
// The closing field of every reply.
inline constexpr std::string_view kReplyEndMarker = "EndOfAPI";

// Opens a connection in the lowest unused slot (bounded connect, about 2 s).
// Returns the slot index, or -1 when the connect failed or no slot is left.
int SocketOpen(const std::string& address, int port, double timeoutSeconds);
// Stores the reply time-out of an open slot; returns the index, or -1 when the slot is not open.
int SocketSetTimeout(int index, double timeoutSeconds);
// Closes the slot; returns 0, or -1 when the slot was not open.
int SocketClose(int index);
double SocketTimeout(int index);
int OpenSocketCount();

// Request text as it goes on the wire.
std::string RequestBytes(std::string_view request);

// How the reading of a reply ended.
enum class ReplyEnd {
    Whole,     // its closing field arrived
    TimedOut,  // the time-out passed first (the text holds what came, maybe nothing)
    Closed,    // the connection closed or failed first
    TooLong,   // kMaxReplyBytes came without the end: the connection was closed
    NotSent,   // the request could not go out (no connection, or not here)
};
struct WireReply {
    std::string text;  // what arrived, up to kMaxReplyBytes
    ReplyEnd end = ReplyEnd::NotSent;
};

// Sends one request and reads its reply. Bytes left on the connection from an earlier call
// are discarded first. Sets the slot's reply-complete flag. A connection that the peer closed
// (or that this call closed) is reopened at the next request.
WireReply Exchange(int index, std::string_view request);
// Exchange's text alone (empty when nothing came).
std::string SendCommand(int index, std::string_view request);

// When a whole reply last came on any connection of the current controller (the epoch before
// the first one).
std::chrono::steady_clock::time_point LastWholeReply();

// A request was sent on the slot and its reply has not been read to its end yet.
bool RequestPending(int index);

// Reads the rest of a pending reply until its closing field arrives, `limit` passes, `stop` is
// set or kMaxReplyBytes more came; what it reads is not kept. When it gives up, the connection
// is closed and opened again so no late bytes can reach the next caller. Returns true when the
// reply was read to its end.
bool DrainReply(int index, std::chrono::milliseconds limit, const std::atomic<bool>& stop);

// Number writers of the request text. Locale-free; "." is the separator.
std::string WriteF13(double v);  // fixed, 12 significant digits, 13 decimals
std::string WriteF6(double v);   // fixed, 12 significant digits, 6 decimals
std::string WriteF4(double v);   // fixed, 12 significant digits, 4 decimals
std::string WriteE13(double v);  // fixed, 15 significant digits, 13 decimals
std::string WriteG(double v);    // general, up to 15 significant digits, no trailing zeros

// True when called on the thread of the Qt application object.
bool OnGuiThread();
// True on the thread of a GUI application (one that has windows): no call there may block on
// the controller.
bool OnWindowThread();

// Runs `work` off the GUI thread: elsewhere directly; on the GUI thread on a pooled helper thread
// that it waits for without dispatching any event (no window does this: the windows' controller
// work runs as tasks; callers without windows and tests may). False when `work` threw.
bool RunOffGuiThread(const std::function<void()>& work);
// How often a thread of windows has waited in RunOffGuiThread since the start: tests read it to
// show that no window action blocks its thread on the controller.
int WindowThreadWaits();
// Waits `ms` milliseconds: on the GUI thread through RunOffGuiThread, elsewhere by sleeping.
void WaitWithEvents(int ms);

}  // namespace mvx::link
