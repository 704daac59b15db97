/*
 * Finds out which controller model answers at an address, and whether a controller is present
 * there, using bounded TCP connects and an ICMP echo. QueryFirmware sends the firmware request to
 * port 5001 and ClassifyFirmwareReply maps the reply to a model. detectControllerType turns that
 * model into a controller-type item through selectControllerType, which stores the model in
 * state() and its text in the settings file. present dispatches on state().DetectionMode.
 */
#include "detect.h"

#include "controller.h"
#include "ftp.h"
#include "linktexts.h"
#include "telnet.h"
#include "transfer.h"

#include "core/settingsfile.h"
#include "link/linkstate.h"
#include "core/inifile.h"
#include "linksettings.h"
#include "base/texts.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace mvx::link {

namespace {

using Clock = std::chrono::steady_clock;


std::string text(const char* key) { return texts::get(key); }

// Never negative, so that a loop of polls shares one time-out instead of restarting it on each
// read.
int msLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Only numeric IPv4 addresses are accepted; inet_pton resolves no host names, so a name fails like
// a bad address.
bool toAddress(const std::string& address, sockaddr_in& sa)
{
    std::memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    return ::inet_pton(AF_INET, address.c_str(), &sa.sin_addr) == 1;
}

// A connected socket within `timeoutMs`, or -1.
int connectBounded(const std::string& address, int port, int timeoutMs)
{
    sockaddr_in sa;
    if (!toAddress(address, sa)) return -1;
    sa.sin_port = htons(static_cast<std::uint16_t>(port));
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    // The connect is non-blocking so that poll can bound it. After POLLOUT, SO_ERROR tells whether
    // the connect succeeded, since a refused connect also wakes poll. An immediate success skips
    // the poll, and the returned socket stays non-blocking.
    if (rc != 0 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int err = 0;
        socklen_t len = sizeof err;
        rc = (::poll(&p, 1, timeoutMs) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0)
                 ? 0
                 : -1;
    }
    if (rc != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// This is the Internet checksum. Big-endian 16-bit words are summed, an odd last byte is padded
// with a zero low byte, carries are folded back in, and the result is complemented. Example: bytes
// 00 01 FF FF sum to 0x10000, fold to 0x0001 and give 0xFFFE.
std::uint16_t checksum(const unsigned char* data, std::size_t n)
{
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < n; i += 2) sum += static_cast<std::uint32_t>(data[i] << 8 | data[i + 1]);
    if (n & 1) sum += static_cast<std::uint32_t>(data[n - 1] << 8);
    while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

}  // namespace

FirmwareClass ClassifyFirmwareReply(const std::string& reply)
{
    FirmwareClass f;
    auto has = [&](const char* s) { return reply.find(s) != std::string::npos; };
    // Later matches override earlier ones. "KVX-RL-D" is tested before "KVX-RL", which it
    // contains. A reply with "KVX-D" is D whatever RL text it has, and "KVX-Q" overrides
    // everything.
    f.model = has("KVX") ? ModelC : ModelNone;
    if (has("KVX-RL-D")) f.model = ModelRLD;
    else if (has("KVX-RL")) f.model = ModelRL;
    if (has("KVX-D")) f.model = ModelD;
    if (has("KVX-Q")) {
        f.model = ModelQ;
        std::string rest = reply;
        // The firmware number is the run of digits right after the first '#', or at the reply's
        // start when there is no '#'. Digits stop being added once the number reaches 10^11, so it
        // cannot overflow. Example: "#30039" gives 30039, which is above 30038; "# 30039" gives 0.
        if (const auto hash = rest.find('#'); hash != std::string::npos) rest.erase(0, hash + 1);
        long long number = 0;
        std::size_t i = 0;
        while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9' && number < 100000000000LL)
            number = number * 10 + (rest[i++] - '0');
        f.gatheringFolder = number > 30038;
    }
    return f;
}

int ControllerTypeItemForModel(int model)
{
    // A model not in kControllerTypeItems gives item 4, the Simulation entry. Example: model 3
    // (RL) is item 2.
    for (int i = 0; i < 6; ++i)
        if (kControllerTypeItems[i].model == model) return i;
    return 4;  // Simulation
}

int ModelForStoredType(const std::string& t)
{
    for (const auto& item : kControllerTypeItems)
        if (t == item.stored) return item.model;
    return -1;
}

ConnectionState& connectionState() { return CurrentController().connection(); }

void Controller::loadConnectionSettings()
{
    registerTransferTexts();
    IniFile* ini = SettingsIni();
    // A stored type that is not in the table leaves ConfiguredModel as it was.
    if (!ini) return;
    LinkSettings set;
    set.Read(*ini);
    connection().HideDialog = set.HideConnectDialog;
    const int m = ModelForStoredType(set.ControllerType);
    if (m >= 0) state().ConfiguredModel.store(m);
}

void Controller::selectControllerType(int item)
{
    if (item < 0 || item >= 6) return;
    connection().RadioItem = item;
    state().ControllerModel.store(kControllerTypeItems[item].model);
    if (IniFile* ini = SettingsIni())
        LinkSettings::Store(*ini, &LinkSettings::ControllerType, std::string(kControllerTypeItems[item].stored));
}


void Controller::showConnectionDialog()
{
    if (auto shower = connectionDialogShower(); shower && !connection().NoDialogs) shower();
}

bool TcpPortOpen(const std::string& address, int port, int timeoutMs)
{
    bool open = false;
    RunOffGuiThread([&] {
        const int fd = connectBounded(address, port, timeoutMs);
        open = fd >= 0;
        if (fd >= 0) ::close(fd);
    });
    return open;
}

std::string QueryFirmware(const std::string& address, bool& connected, int timeoutMs)
{
    std::string reply;
    // connected is set as soon as the TCP connect succeeds, so it can be true while the reply
    // comes back empty.
    connected = false;
    RunOffGuiThread([&] {
        const int fd = connectBounded(address, 5001, timeoutMs);
        if (fd < 0) return;
        connected = true;
        const std::string request = kFirmwareRequest;  // no line end: the controller takes it as is
        // If the request is not sent whole in one call, nothing is read and the reply stays empty.
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
            const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
            char buf[4096];
            bool whole = false;
            // Bounded like every reply: its end, the time-out or the size limit, whichever first.
            while (!whole && reply.size() <= kMaxReplyBytes) {
                pollfd p{fd, POLLIN, 0};
                const int left = msLeft(deadline);
                if (left == 0 || ::poll(&p, 1, left) != 1) break;
                // The size check comes before each read, so the reply can pass kMaxReplyBytes by
                // up to one 4096-byte buffer; such a reply is not whole and is cleared.
                const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0) break;
                // The marker search starts one byte less than the marker's length before the old
                // end, so a marker split across two reads is still found. Example: with an
                // 8-character marker and 100 bytes so far, the search starts at 92.
                const std::size_t from = reply.size() >= kReplyEndMarker.size() ? reply.size() - (kReplyEndMarker.size() - 1) : 0;
                reply.append(buf, static_cast<std::size_t>(n));
                whole = reply.find(kReplyEndMarker, from) != std::string::npos;
            }
            // A reply that did not end says nothing of the model.
            if (!whole) reply.clear();
        }
        ::close(fd);
    });
    return reply;
}

bool Controller::detectControllerType()
{
    registerTransferTexts();
    auto& c = state();
    auto& s = connection();
    bool connected = false;
    const std::string reply = QueryFirmware(c.ControllerIp, connected);
    s.Answered = connected;
    if (!connected) {
        state().ControllerModel.store(ModelNone);
        return false;
    }
    const FirmwareClass f = ClassifyFirmwareReply(reply);
    if (f.model == ModelQ) transfer().GatheringFolderFlag = f.gatheringFolder;
    // An empty or unrecognised reply selects item 4, Simulation. The selection stores that item's
    // model in ControllerModel and its text in the settings file.
    selectControllerType(ControllerTypeItemForModel(f.model));
    if (f.model == ModelRL) transfer().RemoteRoot = "/";
    // The hidden setting holds only while the detected model equals the configured one; a
    // different model shows the dialog anyway.
    if (!(s.HideDialog && f.model == state().ConfiguredModel.load())) showConnectionDialog();
    return state().ControllerModel.load() != ModelNone;
}

EchoResult IcmpEcho(const std::string& address, int timeoutMs)
{
    sockaddr_in to;
    if (!toAddress(address, to)) return EchoResult::NoReply;
    bool raw = false;
    // A datagram ICMP socket is tried first. On Linux the kernel then sets the echo identifier
    // itself and returns replies without an IP header. Only the raw fallback needs the header
    // skipped and the identifier checked.
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0) {
        fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        raw = true;
    }
    if (fd < 0) return EchoResult::Unavailable;
    // The sequence number is shared by all calls in the process, so calls made at the same time do
    // not take each other's replies.
    static std::atomic<std::uint16_t> sSequence{1};
    const std::uint16_t id = static_cast<std::uint16_t>(::getpid() & 0xffff);
    const std::uint16_t seq = sSequence++;
    unsigned char packet[8 + 32] = {0};
    packet[0] = ICMP_ECHO;
    packet[4] = static_cast<unsigned char>(id >> 8);
    packet[5] = static_cast<unsigned char>(id & 0xff);
    packet[6] = static_cast<unsigned char>(seq >> 8);
    packet[7] = static_cast<unsigned char>(seq & 0xff);
    for (int i = 8; i < static_cast<int>(sizeof packet); ++i) packet[i] = static_cast<unsigned char>('a' + i % 26);
    // The checksum is computed while its own field is still zero, then written big-endian into
    // bytes 2 and 3.
    const std::uint16_t sum = checksum(packet, sizeof packet);
    packet[2] = static_cast<unsigned char>(sum >> 8);
    packet[3] = static_cast<unsigned char>(sum & 0xff);
    if (::sendto(fd, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) {
        const int err = errno;
        ::close(fd);
        // A permission error means ICMP cannot be used here; any other send failure counts as no
        // reply.
        return (err == EPERM || err == EACCES) ? EchoResult::Unavailable : EchoResult::NoReply;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 1);
    EchoResult result = EchoResult::NoReply;
    unsigned char buf[1500];
    while (true) {
        pollfd p{fd, POLLIN, 0};
        const int left = msLeft(deadline);
        if (left == 0 || ::poll(&p, 1, left) != 1) break;
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = ::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        // Failed reads and non-matching packets are skipped, and the wait goes on until the same
        // deadline.
        if (n <= 0) continue;
        std::size_t off = 0;
        if (raw) {
            // The low four bits of the first IP byte give the header length in 32-bit words: 0x45
            // gives an offset of 20 bytes.
            off = static_cast<std::size_t>(buf[0] & 0x0f) * 4;
            if (static_cast<std::size_t>(n) < off + 8) continue;
            const std::uint16_t rid = static_cast<std::uint16_t>(buf[off + 4] << 8 | buf[off + 5]);
            if (rid != id) continue;
        } else if (n < 8) {
            continue;
        }
        if (buf[off] != ICMP_ECHOREPLY) continue;
        const std::uint16_t rseq = static_cast<std::uint16_t>(buf[off + 6] << 8 | buf[off + 7]);
        if (rseq != seq) continue;
        // A matching reply from another address is reported as OtherSender, which present counts
        // as absent.
        result = from.sin_addr.s_addr == to.sin_addr.s_addr ? EchoResult::Reply : EchoResult::OtherSender;
        break;
    }
    ::close(fd);
    return result;
}

bool Controller::present(const std::string& address, int timeoutMs)
{
    registerTransferTexts();
    auto& c = state();
    auto& s = connection();
    // Mode 0 is always present, mode 2 never, and any unknown mode is absent. Only the ping uses
    // timeoutMs; the firmware query and the port checks use kDetectTimeoutMs.
    switch (c.DetectionMode.load()) {
    case 0:
        return true;
    case 1: {
        if (s.PingLogOn) log(text("stringping") + " " + address);
        s.PingTarget = address;
        EchoResult r = EchoResult::NoReply;
        RunOffGuiThread([&] { r = IcmpEcho(address, timeoutMs); });
        if (r == EchoResult::Unavailable) {
            s.PresenceFlag = false;
            log(text("StringIcmpNotAvailable"));
            return false;
        }
        s.PresenceFlag = r == EchoResult::Reply;
        if (s.PingLogOn) log(text(s.PresenceFlag ? "stringKVXfoundatadr" : "stringKVXnotfoundatadr") + s.PingTarget);
        return s.PresenceFlag;
    }
    case 2:
        return false;
    case 3: {
        // The whole transfer connection works on the controller's address; another address
        // (a subnet scan) is checked by an FTP login there, so the answer is about that address.
        if (address != c.ControllerIp) {
            bool ok = false;
            const std::string user = c.FtpUser, pass = c.FtpPassword;
            RunOffGuiThread([&] {
                FtpClient probe;
                ok = probe.open(address, user, pass, 21);
                probe.close();
            });
            return ok;
        }
        // On the controller's own address, the full transfer connection is opened and, if that
        // worked, closed again at once.
        const bool ok = connectTransfer(false);
        if (ok) disconnectTransfer();
        return ok;
    }
    case 4:
        // The telnet session works on the controller's address; another address (a subnet
        // scan) is checked by its telnet port, so the answer is about that address.
        if (address != c.ControllerIp) return TcpPortOpen(address, 23, kDetectTimeoutMs);
        return connectTelnet();
    case 5: {
        bool connected = false;
        const std::string reply = QueryFirmware(address, connected);
        // Any accepted connection counts as present, even with an incomplete reply. Unlike
        // detectControllerType, this selects no type item and writes no settings.
        if (!connected) return false;
        const FirmwareClass f = ClassifyFirmwareReply(reply);
        // A reply that names no model leaves the model as it was.
        if (f.model != ModelNone) {
            state().ControllerModel.store(f.model);
            if (f.model == ModelQ) transfer().GatheringFolderFlag = f.gatheringFolder;
        }
        return true;
    }
    case 6:
        return TcpPortOpen(address, 80, kDetectTimeoutMs);
    default:
        return false;
    }
}

std::string PresenceReportText(bool present)
{
    registerTransferTexts();
    if (!present) return text("StringKVXnotFound");
    // Only mode 5 learns the model from its check, so other modes report a generic detection. In
    // mode 5 the C text covers C and any model not listed below.
    if (CurrentController().state().DetectionMode != 5) return text("StringKvx") + text("StringDetected");
    const char* key = "StringKvxTypeC";
    switch (CurrentController().state().ControllerModel.load()) {
    case ModelQ: key = "StringKvxTypeQnx"; break;
    case ModelD: key = "StringKvxTypeD"; break;
    case ModelRL: key = "StringKvxTypeRL"; break;
    case ModelRLD: key = "StringKvxTypeRLD"; break;
    default: break;
    }
    return text(key) + text("StringDetected");
}

}  // namespace mvx::link
