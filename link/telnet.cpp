/*
 * Keeps a telnet connection to the controller on port 23. A background reader passes incoming
 * bytes through libtelnet and hands the plain data to a handler, and Controller types the login
 * once the connection opens. TelnetClient::Impl holds the socket and the libtelnet state. Its
 * onEvent callback collects decoded data in `received`, writes outbound bytes to the socket and
 * records errors in `failed`. mMutex guards that state between send and the reader thread. close
 * must stop and join the reader before freeing anything.
 */
#include "telnet.h"

#include "controller.h"
#include "linktexts.h"
#include "transfer.h"

#include "link/linkstate.h"
#include "base/texts.h"

#include <libtelnet.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace mvx::link {

namespace {

using texts::Builtin;

// Built-in telnet message rows, added to the controller family of texts once by
// registerTelnetTexts.
constexpr Builtin kRows[] = {
    {"stringpbtelnet", "Attention: Telnet non accessible!"},
    {"stringtelnetok", "Connection telnet ..OK"},
    {"stringtelnetfail", "Connection telnet ..échec"},
    {"stringdisconnecttelnetOK", "Déconnection telnet ..OK"},
    {"stringdisconnecttelnetfail", "Déconnection telnet ..échec"},
};

std::string text(const char* key)
{
    // Registration runs before every lookup, so a key asked for before any other registration
    // still finds its row.
    registerTelnetTexts();
    return texts::get(key);
}

void paneLine(Controller& link, const std::string& line)
{
    // Messages go to the telnet pane when the controller has one, otherwise to the log.
    if (auto pane = link.telnetPane())
        pane(line);
    else
        link.log(line);
}

// Options we accept from the controller: it may echo and suppress go-ahead; the rest is refused.
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

// send may write only part of the buffer, so this loops until every byte is out. EINTR retries;
// any other error returns false. MSG_NOSIGNAL stops a closed peer from raising SIGPIPE.
bool sendAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// A TCP connection within `timeoutMs`; -1 when refused or late.
int connectWithin(const std::string& host, int port, int timeoutMs)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    // inet_pton accepts only a dotted IPv4 text, so a host name gives -1 before any socket is
    // made.
    if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) return -1;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // The socket is made non-blocking so connect returns at once with EINPROGRESS and poll can
    // bound the wait. The earlier flags are restored after connecting, so later recv and send
    // block again.
    const int flags = ::fcntl(fd, F_GETFL, 0);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    // Any other connect error leaves rc non-zero. A poll timeout (0) also gives -1. A writable
    // socket with a non-zero SO_ERROR is a refused connection.
    if (rc != 0 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        rc = ::poll(&p, 1, timeoutMs) == 1 ? 0 : -1;
        if (rc == 0) {
            int err = 0;
            socklen_t len = sizeof err;
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) rc = -1;
        }
    }
    if (rc != 0) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, flags);
    // TCP_NODELAY sends each one-character write from typeLine at once instead of holding it back
    // to join later bytes.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

}  // namespace

// The socket and libtelnet state of one connection; -1 and null when closed. `failed` stays true
// from the first send or protocol error until the next open.
struct TelnetClient::Impl {
    int fd = -1;
    telnet_t* telnet = nullptr;
    std::string received;  // data of the current telnet_recv call
    bool failed = false;

    // libtelnet calls this during telnet_recv and telnet_send, on the calling thread, with `user`
    // set to this Impl by telnet_init.
    static void onEvent(telnet_t*, telnet_event_t* ev, void* user)
    {
        auto* self = static_cast<Impl*>(user);
        switch (ev->type) {
        case TELNET_EV_DATA:
            self->received.append(ev->data.buffer, ev->data.size);
            break;
        case TELNET_EV_SEND:
            if (!sendAll(self->fd, ev->data.buffer, ev->data.size)) self->failed = true;
            break;
        case TELNET_EV_ERROR:
            self->failed = true;
            break;
        default:
            break;
        }
    }
};

TelnetClient::TelnetClient() : mImpl(std::make_unique<Impl>()) {}

TelnetClient::~TelnetClient() { close(); }

void TelnetClient::setDataHandler(DataHandler handler)
{
    std::lock_guard l(mMutex);
    mHandler = std::move(handler);
}

bool TelnetClient::open(const std::string& host, int port, int timeoutMs)
{
    // Any earlier connection and its reader are torn down first, so open can be called again on
    // the same client.
    close();
    const int fd = connectWithin(host, port, timeoutMs);
    if (fd < 0) return false;
    {
        std::lock_guard l(mMutex);
        mImpl->fd = fd;
        mImpl->failed = false;
        // On a failed telnet_init the new socket is closed and fd reset, so close later finds
        // nothing to release.
        mImpl->telnet = telnet_init(kOptions, &Impl::onEvent, 0, mImpl.get());
        if (!mImpl->telnet) {
            ::close(fd);
            mImpl->fd = -1;
            return false;
        }
    }
    // close leaves mStop true, so it must be cleared before the reader starts or readLoop would
    // exit at once.
    mStop = false;
    mOpen = true;
    mReader = std::thread([this] { readLoop(); });
    return true;
}

void TelnetClient::readLoop()
{
    char buffer[4096];
    while (!mStop) {
        pollfd p{mImpl->fd, POLLIN, 0};
        // The 100 ms poll timeout bounds how long the loop goes without checking mStop, which is
        // how long close may wait in join.
        const int r = ::poll(&p, 1, 100);
        // A poll error other than EINTR ends the loop. A timeout or an interrupted poll just loops
        // again.
        if (r < 0 && errno != EINTR) break;
        if (r <= 0) continue;
        const ssize_t n = ::recv(mImpl->fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            break;  // closed by the controller
        }
        std::string data;
        DataHandler handler;
        {
            std::lock_guard l(mMutex);
            // telnet_recv calls onEvent synchronously, so `received` holds exactly this chunk's
            // data afterwards. The handler is copied under the lock and called outside it, because
            // a handler that calls send would otherwise try to lock the non-recursive mMutex
            // twice.
            mImpl->received.clear();
            telnet_recv(mImpl->telnet, buffer, static_cast<size_t>(n));
            data.swap(mImpl->received);
            handler = mHandler;
        }
        if (!data.empty()) {
            mDataReceived = 1;
            try {
                if (handler) handler(data);
            } catch (...) {
                // The pane only shows the text; the flag a reboot waits on is set above.
            }
        }
    }
    // Once the controller closes the connection, send refuses until the next open.
    mOpen = false;
}

bool TelnetClient::send(const std::string& text)
{
    std::lock_guard l(mMutex);
    if (!mOpen || !mImpl->telnet) return false;
    // telnet_send escapes the text and writes it through onEvent and sendAll before returning, so
    // `failed` already reflects this call.
    telnet_send(mImpl->telnet, text.data(), text.size());
    return !mImpl->failed;
}

void TelnetClient::close()
{
    // The stop flag and join come before taking the mutex, because readLoop takes the same mutex.
    // Freeing telnet only after the join means the reader no longer uses it.
    mStop = true;
    if (mReader.joinable()) mReader.join();
    std::lock_guard l(mMutex);
    if (mImpl->telnet) {
        telnet_free(mImpl->telnet);
        mImpl->telnet = nullptr;
    }
    if (mImpl->fd >= 0) {
        ::shutdown(mImpl->fd, SHUT_RDWR);
        ::close(mImpl->fd);
        mImpl->fd = -1;
    }
    mOpen = false;
}

namespace {
// The login is typed as a user would: one character at a time, then CR.
void typeLine(TelnetClient& client, const std::string& line)
{
    // Each send result is ignored; a broken connection shows up in the caller's later checks.
    for (char ch : line) client.send(std::string(1, ch));
    client.send("\r");
}
}  // namespace

// Connects with a 100 ms timeout, then logs in with the same user and password as the file
// transfer, user first.
bool Controller::connectTelnet()
{
    auto& c = state();
    auto& client = telnet();
    bool opened = false;
    const std::string address = c.ControllerIp;
    // The address is copied into a local so the lambda does not read state() from another thread.
    RunOffGuiThread([&] { opened = client.open(address, 23, 100); });
    if (opened) {
        c.TelnetOpen = 1;
        typeLine(client, c.FtpUser);
        typeLine(client, c.FtpPassword);
    } else {
        paneLine(*this, text("stringpbtelnet"));
        c.TelnetOpen = 0;
    }
    log(text(c.TelnetOpen ? "stringtelnetok" : "stringtelnetfail"));
    return c.TelnetOpen != 0;
}

bool Controller::disconnectTelnet()
{
    bool ok = true;
    // The reader thread may take one poll period to stop: not on the GUI thread's time.
    TelnetClient& client = telnet();
    ok = RunOffGuiThread([&client] { client.close(); });
    // TelnetOpen is cleared only when RunOffGuiThread reports success.
    state().TelnetOpen = ok ? 0 : 1;
    log(text(ok ? "stringdisconnecttelnetOK" : "stringdisconnecttelnetfail"));
    return ok;
}

// Requires both the state flag and the client's own report, since the flag is not cleared when the
// controller drops the connection.
bool Controller::telnetConnected() { return state().TelnetOpen != 0 && telnet().isOpen(); }

void registerTelnetTexts()
{
    // call_once adds the rows once even when several threads look up texts at the same time.
    static std::once_flag once;
    std::call_once(once, [] { texts::add(texts::Family::Controller, kRows); });
}

}  // namespace mvx::link
