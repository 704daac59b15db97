#include "apiwire.h"

#include "controller.h"
#include "wireslots.h"

#include "base/numtext.h"
#include "base/workerpool.h"

#include <QCoreApplication>
#include <QThread>

#include <cassert>
#include <cstdio>

#include <arpa/inet.h>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <fcntl.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <semaphore>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace mvx::link {
namespace {

using Clock = std::chrono::steady_clock;

using Slot = WireSlot;

WireSlots& slotTable() { return CurrentController().wire(); }

Slot* slotAt(int index)
{
    if (index < 0 || index >= kSocketSlots) return nullptr;
    Slot& s = slotTable().slot[index];
    return s.opened.load() ? &s : nullptr;
}

// Waits for `events` on fd until the deadline; false on time-out.
bool waitFd(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        const auto now = Clock::now();
        if (now >= deadline) return false;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
        int ms = static_cast<int>(std::min<long long>(left, 1000000));
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, ms);
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) return true;  // let the caller see the error
    }
}

// A call that would block the windows' thread: refused. Waiting there would freeze every window,
// and waiting with events dispatched would let any handler run inside this call.
bool refusedOnWindowThread(const char* what)
{
    if (!OnWindowThread()) return false;
    assert(!"a blocking controller call on the GUI thread");
    std::fprintf(stderr, "%s on the GUI thread refused: the call must be made off it\n", what);
    return true;
}

std::atomic<int> gWindowThreadWaits{0};

int connectTo(const std::string& address, int port)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* res = nullptr;
    const std::string service = num::integer(port);
    if (::getaddrinfo(address.c_str(), service.c_str(), &hints, &res) != 0 || !res) return -1;
    int fd = -1;
    for (addrinfo* ai = res; ai && fd < 0; ai = ai->ai_next) {
        int s = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
        if (s < 0) continue;
        int one = 1;
        ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        int r = ::connect(s, ai->ai_addr, ai->ai_addrlen);
        if (r != 0 && errno == EINPROGRESS) {
            const auto deadline = Clock::now() + std::chrono::milliseconds(kConnectTimeoutMs);
            if (waitFd(s, POLLOUT, deadline)) {
                int err = 0;
                socklen_t len = sizeof err;
                ::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len);
                r = err == 0 ? 0 : -1;
            }
        }
        if (r == 0)
            fd = s;
        else
            ::close(s);
    }
    ::freeaddrinfo(res);
    return fd;
}

void closeFd(Slot& s)
{
    const int fd = s.fd.exchange(-1);
    if (fd >= 0) ::close(fd);
}

// Reads what has arrived without waiting, at most `room` bytes. Returns false when the peer
// closed or the socket failed.
bool readAvailable(int fd, std::string& out, std::size_t room)
{
    char buf[16384];
    while (room > 0) {
        const ssize_t n = ::recv(fd, buf, std::min(sizeof buf, room), MSG_DONTWAIT);
        if (n > 0) {
            out.append(buf, static_cast<std::size_t>(n));
            room -= static_cast<std::size_t>(n);
            if (static_cast<std::size_t>(n) < sizeof buf) return true;  // drained for now
            continue;
        }
        if (n == 0) return false;
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
    return true;
}

// Reads and forgets what has arrived, at most `room` bytes; the end marker is looked for in
// what was read (`tail` keeps the last bytes, for a marker split between two reads).
// Returns false when the peer closed or the socket failed.
bool discardAvailable(int fd, std::size_t room, std::string& tail, std::size_t& read, bool& marker)
{
    std::string piece;
    const bool alive = readAvailable(fd, piece, room);
    read += piece.size();
    tail += piece;
    if (tail.find(kReplyEndMarker) != std::string::npos) marker = true;
    if (tail.size() > kReplyEndMarker.size()) tail.erase(0, tail.size() - (kReplyEndMarker.size() - 1));
    return alive;
}

void noteWholeReply()
{
    slotTable().lastWholeReply.store(Clock::now().time_since_epoch().count());
}

bool writeAll(int fd, std::string_view data, Clock::time_point deadline)
{
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitFd(fd, POLLOUT, deadline)) return false;
            continue;
        }
        return false;
    }
    return true;
}

// Reopens a slot's connection at its stored address (the slot is held by the caller).
bool reconnect(Slot& s)
{
    closeFd(s);
    const int fd = connectTo(s.address, s.port);
    if (fd < 0) return false;
    s.fd.store(fd);
    return true;
}

std::chrono::milliseconds timeoutOf(const Slot& s)
{
    const double t = s.timeout.load();
    if (!(t > 0)) return std::chrono::milliseconds(0);
    return std::chrono::milliseconds(static_cast<long long>(std::llround(std::min(t, 1e9) * 1000.0)));
}

// "2.25e-07" -> "2.25E-7", "1e+20" -> "1E20": the exponent without "+" and leading zeros.
std::string scientific(std::string g)
{
    const std::size_t e = g.find('e');
    if (e == std::string::npos) return g;
    std::string mantissa = g.substr(0, e);
    std::string exp = g.substr(e + 1);
    bool negative = false;
    if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) {
        negative = exp[0] == '-';
        exp.erase(0, 1);
    }
    const std::size_t nz = exp.find_first_not_of('0');
    exp = nz == std::string::npos ? "0" : exp.substr(nz);
    return mantissa + "E" + (negative ? "-" : "") + exp;
}

// Fixed notation with `precision` significant digits; scientific when the integer part needs more.
std::string fixedOrScientific(double v, int decimals, int precision)
{
    std::string s = num::fixed(v, decimals, precision);
    std::size_t intDigits = 0;
    for (char c : s) {
        if (c == '.') break;
        if (c >= '0' && c <= '9') ++intDigits;
    }
    if (intDigits <= static_cast<std::size_t>(precision) || !std::isfinite(v)) return s;
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, precision - 1);
    std::string sci(buf, r.ptr);
    const std::size_t e = sci.find('e');
    std::string mantissa = sci.substr(0, e);
    if (mantissa.find('.') != std::string::npos) {
        while (mantissa.back() == '0') mantissa.pop_back();
        if (mantissa.back() == '.') mantissa.pop_back();
    }
    return scientific(mantissa + sci.substr(e));
}

}  // namespace

WireSlots::~WireSlots()
{
    for (WireSlot& s : slot)
        if (s.opened.exchange(false)) closeFd(s);
}

bool OnGuiThread()
{
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

bool OnWindowThread()
{
    auto* app = QCoreApplication::instance();
    return app && app->inherits("QGuiApplication") && QThread::currentThread() == app->thread();
}

bool RunOffGuiThread(const std::function<void()>& work)
{
    bool ok = true;
    // The caller learns of a failure from the result; what went wrong is the work's to say.
    auto guarded = [&] {
        try {
            work();
        } catch (...) {
            ok = false;
        }
    };
    if (!OnGuiThread()) {
        guarded();
        return ok;
    }
    if (OnWindowThread()) gWindowThreadWaits.fetch_add(1);
    // A pooled thread: a series of such calls starts no thread each.
    std::binary_semaphore finished{0};
    if (!workerpool::Start([&] {
            guarded();
            finished.release();
        }))
        guarded();
    else
        finished.acquire();
    return ok;
}

int WindowThreadWaits() { return gWindowThreadWaits.load(); }

void WaitWithEvents(int ms)
{
    if (ms <= 0) return;
    auto sleep = [ms] { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    if (OnGuiThread()) RunOffGuiThread(sleep);
    else sleep();
}

int SocketOpen(const std::string& address, int port, double timeoutSeconds)
{
    if (refusedOnWindowThread("SocketOpen")) return -1;
    WireSlots& all = slotTable();
    int index = -1;
    {
        std::lock_guard lock(all.mutex);
        for (int i = 0; i < kSocketSlots && index < 0; ++i)
            if (!all.slot[i].opened.load() && !all.slot[i].reserved) index = i;
        if (index < 0) return -1;
        all.slot[index].reserved = true;
    }
    const int fd = connectTo(address, port);
    std::lock_guard lock(all.mutex);
    Slot& s = all.slot[index];
    s.reserved = false;
    if (fd < 0) return -1;
    s.address = address;
    s.port = port;
    s.fd.store(fd);
    s.timeout.store(timeoutSeconds);
    s.pending.store(false);
    s.opened.store(true);
    return index;
}

int SocketSetTimeout(int index, double timeoutSeconds)
{
    Slot* s = slotAt(index);
    if (!s) return -1;
    s->timeout.store(timeoutSeconds);
    return index;
}

int SocketClose(int index)
{
    WireSlots& all = slotTable();
    std::lock_guard lock(all.mutex);
    if (index < 0 || index >= kSocketSlots || !all.slot[index].opened.load()) return -1;
    Slot& s = all.slot[index];
    s.opened.store(false);
    closeFd(s);
    s.pending.store(false);
    s.address.clear();
    return 0;
}

double SocketTimeout(int index)
{
    const Slot* s = slotAt(index);
    return s ? s->timeout.load() : 0.0;
}

int OpenSocketCount()
{
    int n = 0;
    for (const Slot& s : slotTable().slot) n += s.opened.load() ? 1 : 0;
    return n;
}

std::string RequestBytes(std::string_view request)
{
    std::string wire(request);
    wire += "\n\r";
    return wire;
}

WireReply Exchange(int index, std::string_view request)
{
    WireReply reply;
    Slot* s = slotAt(index);
    if (!s || refusedOnWindowThread("SendCommand")) {
        return reply;
    }
    if (s->fd.load() < 0 && !reconnect(*s)) {
        return reply;
    }
    int fd = s->fd.load();
    // Whatever is waiting belongs to no call of ours any more; a connection that holds more of
    // it than a reply can hold is started afresh.
    {
        std::string tail;
        std::size_t read = 0;
        bool marker = false;
        const bool alive = discardAvailable(fd, kMaxReplyBytes + 1, tail, read, marker);
        if (!alive || read > kMaxReplyBytes) {
            if (!reconnect(*s)) {
                return reply;
            }
            fd = s->fd.load();
        }
    }
    const auto deadline = Clock::now() + timeoutOf(*s);
    s->pending.store(true);
    if (!writeAll(fd, RequestBytes(request), deadline)) {
        // Nothing can come back on a connection that refused the request: start afresh next time.
        closeFd(*s);
        s->pending.store(false);
        return reply;
    }
    std::string& text = reply.text;
    bool alive = true;
    bool complete = false;
    std::size_t searched = 0;
    // Each pass reads what is there, at most what a reply may still hold, and the time-out is
    // looked at before every wait: a stream that never stops cannot hold the call.
    auto readMore = [&] {
        alive = readAvailable(fd, text, kMaxReplyBytes + 1 - text.size());
        // The marker may straddle two pieces: search from just before the new bytes.
        complete = text.find(kReplyEndMarker, searched) != std::string::npos;
        searched = text.size() >= kReplyEndMarker.size() ? text.size() - (kReplyEndMarker.size() - 1) : 0;
    };
    for (;;) {
        if (!waitFd(fd, POLLIN, deadline)) break;
        readMore();
        if (complete || !alive || text.size() > kMaxReplyBytes) break;
    }
    if (alive && !complete && text.size() <= kMaxReplyBytes) readMore();
    if (complete) {
        reply.end = ReplyEnd::Whole;
        noteWholeReply();
    } else if (text.size() > kMaxReplyBytes) {
        // The rest would have to be read to its end before the next request: the connection goes.
        text.resize(kMaxReplyBytes);
        reply.end = ReplyEnd::TooLong;
        alive = false;
    } else {
        reply.end = alive ? ReplyEnd::TimedOut : ReplyEnd::Closed;
    }
    if (!alive) closeFd(*s);
    s->pending.store(!complete && alive);
    return reply;
}

std::string SendCommand(int index, std::string_view request) { return Exchange(index, request).text; }

std::chrono::steady_clock::time_point LastWholeReply()
{
    return Clock::time_point(Clock::duration(slotTable().lastWholeReply.load()));
}

bool RequestPending(int index)
{
    const Slot* s = slotAt(index);
    return s && s->pending.load();
}

bool DrainReply(int index, std::chrono::milliseconds limit, const std::atomic<bool>& stop)
{
    Slot* s = slotAt(index);
    if (!s || refusedOnWindowThread("DrainReply")) return false;
    const int fd = s->fd.load();
    bool complete = false;
    if (fd >= 0) {
        const auto end = Clock::now() + limit;
        std::string tail;
        std::size_t read = 0;
        bool alive = true;
        while (!stop.load()) {
            alive = discardAvailable(fd, kMaxReplyBytes + 1 - std::min(read, kMaxReplyBytes), tail, read, complete);
            if (complete || !alive || read > kMaxReplyBytes) break;
            const auto now = Clock::now();
            if (now >= end) break;
            // Short steps so a stop request is seen quickly.
            waitFd(fd, POLLIN, std::min(end, now + std::chrono::milliseconds(100)));
        }
        if (complete) noteWholeReply();
    }
    if (!complete) {
        if (stop.load())
            closeFd(*s);
        else
            reconnect(*s);  // a failed reconnect is retried at the next request
    }
    s->pending.store(false);
    return complete;
}

std::string WriteF13(double v) { return fixedOrScientific(v, 13, 12); }
std::string WriteF6(double v) { return fixedOrScientific(v, 6, 12); }
std::string WriteF4(double v) { return fixedOrScientific(v, 4, 12); }
std::string WriteE13(double v) { return fixedOrScientific(v, 13, 15); }
std::string WriteG(double v) { return scientific(num::general(v, 15)); }

}  // namespace mvx::link
