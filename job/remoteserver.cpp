#include "remoteserver.h"

#include "jobcontrol.h"

#include "base/numtext.h"
#include "core/guard.h"

#include <QTcpServer>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <utility>

namespace mvx {

namespace {

// A text without a line end is taken as complete when nothing more arrived for this long.
constexpr int kChunkQuietMs = 40;

// Per-client state: the bytes not yet taken as a command, the quiet timer, and what the client
// waits for.
class ClientInput : public QObject {
public:
    ClientInput(QTcpSocket* socket, int idleMs) : QObject(socket)
    {
        setObjectName("RemoteClientInput");
        quiet.setSingleShot(true);
        quiet.setInterval(kChunkQuietMs);
        idle.setSingleShot(true);
        idle.setInterval(idleMs);
        active.start();
    }
    // The client sent something or was answered: its idle time starts again.
    void touch()
    {
        active.restart();
        idle.start();
    }
    // A command of the client waits to run or runs: it is no idle client.
    bool waiting() const noexcept { return queued > 0 || running > 0; }

    QByteArray buffer;
    bool discarding = false;  // the rest of an over-long text is dropped up to its line end
    QTimer quiet;
    QTimer idle;
    QElapsedTimer active;
    std::size_t queued = 0;  // texts handed to the event loop, not run yet
    int running = 0;         // commands running (one may wait while a later arrival runs)
};

ClientInput* inputOf(QTcpSocket* socket) { return socket->findChild<ClientInput*>("RemoteClientInput"); }

std::string upper(std::string_view s)
{
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trimmed(std::string_view s)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

struct WordRow {
    const char* text;
    RemoteServer::Word word;
};
constexpr WordRow kWords[] = {
    {"INIT", RemoteServer::Word::Init},       {"EXTEND", RemoteServer::Word::Extend},
    {"REDUCE", RemoteServer::Word::Reduce},   {"SHOW", RemoteServer::Word::Show},
    {"HIDE", RemoteServer::Word::Hide},       {"READ", RemoteServer::Word::Read},
    {"DRAW", RemoteServer::Word::Draw},       {"CREATE", RemoteServer::Word::Create},
    {"EXECUTE", RemoteServer::Word::Execute}, {"VERIFY", RemoteServer::Word::Verify},
    {"MODE", RemoteServer::Word::Mode},       {"3D", RemoteServer::Word::Show3D},
    {"STOP", RemoteServer::Word::Stop},
};

}  // namespace

RemoteServer::RemoteServer(JobControl& job, QObject* parent) : QObject(parent), mJob(job)
{
    mServer = new QTcpServer(this);
    connect(mServer, &QTcpServer::newConnection, this, [this] { Guarded("remote control", [this] { onNewConnection(); }); });
    connect(mServer, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) { status("Server error"); });
}

RemoteServer::~RemoteServer() = default;

bool RemoteServer::activate(quint16 port, const QHostAddress& address)
{
    if (mServer->isListening()) {
        if (mServer->serverPort() == port && mServer->serverAddress() == address) return true;
        mServer->close();
    }
    if (!mServer->listen(address, port)) {
        status("Server error");
        return false;
    }
    return true;
}

void RemoteServer::deactivate()
{
    mServer->close();
    for (QTcpSocket* client : std::vector<QTcpSocket*>(mClients)) client->disconnectFromHost();
}

bool RemoteServer::isActive() const { return mServer->isListening(); }

quint16 RemoteServer::serverPort() const { return mServer->serverPort(); }

QHostAddress RemoteServer::serverAddress() const { return mServer->serverAddress(); }

void RemoteServer::forget(QTcpSocket* client)
{
    mClients.erase(std::remove(mClients.begin(), mClients.end(), client), mClients.end());
}

void RemoteServer::dropClient(QTcpSocket* client)
{
    if (!client) return;
    forget(client);
    if (ClientInput* input = inputOf(client)) {
        input->quiet.stop();
        input->idle.stop();
    }
    client->abort();
    client->deleteLater();
}

bool RemoteServer::dropIdlestClient()
{
    QTcpSocket* idlest = nullptr;
    qint64 longest = -1;
    for (QTcpSocket* c : mClients) {
        const ClientInput* input = inputOf(c);
        if (!input || input->waiting()) continue;
        if (input->active.elapsed() > longest) {
            longest = input->active.elapsed();
            idlest = c;
        }
    }
    if (!idlest) return false;
    dropClient(idlest);
    return true;
}

void RemoteServer::onNewConnection()
{
    while (QTcpSocket* client = mServer->nextPendingConnection()) {
        // Every place taken: the newcomer takes the place of the client idle longest, so that
        // held connections never lock the port; when every client waits for a command, the
        // newcomer is refused.
        if (static_cast<int>(mClients.size()) >= kMaxClients && !dropIdlestClient()) {
            client->abort();
            client->deleteLater();
            continue;
        }
        client->setParent(this);
        mClients.push_back(client);
        auto* input = new ClientInput(client, mIdleTimeoutMs);
        // A client on IPv4 reaches the dual-stack listener as a mapped address: shown as IPv4.
        QHostAddress peer = client->peerAddress();
        bool v4 = false;
        const quint32 address = peer.toIPv4Address(&v4);
        if (v4) peer = QHostAddress(address);
        mLastPeer = peer.toString();
        status("Connected to " + mLastPeer.toStdString());
        connect(client, &QTcpSocket::readyRead, this,
                [this, client] { Guarded("remote control", [&] { onReadyRead(client); }); });
        connect(&input->quiet, &QTimer::timeout, this,
                [this, client] { Guarded("remote control", [&] { takeCommands(client, true); }); });
        connect(&input->idle, &QTimer::timeout, this, [this, client, input] {
            // A client that waits for its command's reply is not idle, however long that is.
            if (input->waiting()) input->idle.start();
            else dropClient(client);
        });
        connect(client, &QTcpSocket::disconnected, this, [this, client] {
            forget(client);
            status("Disconnected");
            client->deleteLater();
        });
        connect(client, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
            if (e != QAbstractSocket::RemoteHostClosedError) status("Server error");
        });
        input->touch();
        if (client->bytesAvailable() > 0) onReadyRead(client);
    }
}

void RemoteServer::onReadyRead(QTcpSocket* client)
{
    ClientInput* input = inputOf(client);
    if (!input) return;
    input->touch();
    input->buffer += client->readAll();
    takeCommands(client, false);
    if (!input->buffer.isEmpty() || input->discarding) input->quiet.start();
    else input->quiet.stop();
}

void RemoteServer::takeCommands(QTcpSocket* client, bool flushPartial)
{
    ClientInput* input = inputOf(client);
    if (!input) return;
    QByteArray& buf = input->buffer;
    std::vector<std::string> texts;
    for (;;) {
        qsizetype end = -1;
        for (qsizetype i = 0; i < buf.size(); ++i)
            if (buf[i] == '\n' || buf[i] == '\r') {
                end = i;
                break;
            }
        if (end < 0) break;
        std::string line(buf.constData(), static_cast<std::size_t>(end));
        qsizetype next = end + 1;
        if (buf[end] == '\r' && next < buf.size() && buf[next] == '\n') ++next;
        buf.remove(0, next);
        if (input->discarding) {
            input->discarding = false;  // end of an over-long text already answered
            continue;
        }
        if (!trimmed(line).empty()) texts.push_back(std::move(line));
    }
    if (static_cast<std::size_t>(buf.size()) > kMaxCommandLength) {
        // Answered once (refused), the rest up to the next line end is dropped.
        if (!input->discarding) texts.emplace_back(buf.constData(), kMaxCommandLength + 1);
        input->discarding = true;
        buf.clear();
    }
    if (flushPartial) {
        // The chunk has ended: what is left is one command (or the tail of a refused one).
        std::string text(buf.constData(), static_cast<std::size_t>(buf.size()));
        buf.clear();
        if (input->discarding) input->discarding = false;
        else if (!trimmed(text).empty()) texts.push_back(std::move(text));
    }
    if (texts.empty()) return;

    // Beyond the bound a text is refused at once; a STOP never is: it joins the STOP before it
    // (one kill for the run, a reply for each), so a burst of them takes one place.
    std::vector<Pending> kept;
    kept.reserve(std::min(texts.size(), kMaxPending));
    QPointer<QTcpSocket> who(client);
    for (std::string& t : texts) {
        const Parsed parsed = Parse(t);
        const bool stop = parsed.word == Word::Stop && t.size() <= kMaxCommandLength;
        if (stop && !kept.empty() && kept.back().stop) {
            ++kept.back().count;
            continue;
        }
        if (input->queued + kept.size() < kMaxPending || stop) {
            kept.push_back(Pending{std::move(t), 1, stop});
            continue;
        }
        reply(who, parsed.word == Word::None ? std::string("NOT DONE") : std::string(WordText(parsed.word)) + " FAILED");
        if (!who) return;
    }
    if (kept.empty()) return;
    input->queued += kept.size();
    auto arrival = std::make_shared<std::vector<Pending>>(std::move(kept));
    QTimer::singleShot(0, this, [this, who, arrival] {
        Guarded("remote control", [&] { runArrival(who, arrival, 0); });
    });
}

void RemoteServer::runArrival(const QPointer<QTcpSocket>& client, std::shared_ptr<std::vector<Pending>> texts,
                              std::size_t at)
{
    if (at >= texts->size()) return;
    if (ClientInput* input = client ? inputOf(client) : nullptr) {
        --input->queued;
        ++input->running;
    }
    const std::string text = (*texts)[at].text;
    QPointer<RemoteServer> self(this);
    auto once = std::make_shared<bool>(false);
    Answer answered = [self, client, texts, at, once](const std::string& answer) {
        if (std::exchange(*once, true)) return;
        // The step may have ended after the window or the client went.
        if (!self) return;
        if (ClientInput* input = client ? inputOf(client) : nullptr) {
            --input->running;
            input->touch();
        }
        self->reply(client, answer, (*texts)[at].count);
        Guarded("remote control", [&] { self->runArrival(client, texts, at + 1); });
    };
    try {
        runCommand(text, answered);
    } catch (...) {
        const Parsed parsed = Parse(text);
        answered(parsed.word == Word::None ? std::string("NOT DONE") : std::string(WordText(parsed.word)) + " FAILED");
    }
}

void RemoteServer::reply(const QPointer<QTcpSocket>& client, const std::string& text, std::size_t count)
{
    if (!client || client->state() != QAbstractSocket::ConnectedState) return;
    const qint64 size = static_cast<qint64>(text.size());
    // A client that does not read its replies is closed before they fill the memory.
    if (count > static_cast<std::size_t>(kMaxUnsentReplyBytes) ||
        client->bytesToWrite() + size * static_cast<qint64>(count) > kMaxUnsentReplyBytes) {
        dropClient(client);
        return;
    }
    QByteArray bytes;
    bytes.reserve(size * static_cast<qint64>(count));
    for (std::size_t i = 0; i < count; ++i) bytes.append(text.data(), size);
    client->write(bytes);
    client->flush();
}

void RemoteServer::status(const std::string& text)
{
    Guarded("remote control", [&] { mJob.JobStatusText(text); });
}

RemoteServer::Parsed RemoteServer::Parse(std::string_view text)
{
    Parsed p;
    const std::string_view t = trimmed(text);
    p.upper = upper(t);
    std::size_t n = 0;
    while (n < t.size() && t[n] != ' ' && t[n] != '\t') ++n;
    const std::string first = upper(t.substr(0, n));
    for (const WordRow& row : kWords)
        if (first == row.text) {
            p.word = row.word;
            p.argument = std::string(trimmed(t.substr(n)));
            break;
        }
    return p;
}

const char* RemoteServer::WordText(Word w)
{
    for (const WordRow& row : kWords)
        if (row.word == w) return row.text;
    return "";
}

std::string RemoteServer::CheckedFileName(std::string_view argument)
{
    std::string name;
    for (char c : argument)
        if (c != ' ' && c != '\r' && c != '\n') name += c;
    if (name.empty() || name.size() > kMaxFileNameLength) return {};
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || c == ':' || u < 0x20 || u == 0x7F) return {};
    }
    if (name.find("..") != std::string::npos) return {};
    return upper(name);
}

void RemoteServer::runCommand(std::string_view text, Answer answer)
{
    const Parsed p = Parse(text);
    if (text.size() > kMaxCommandLength) {
        // Refused without running: the word's failure when it is one, else a bare refusal.
        answer(p.word == Word::None ? std::string("NOT DONE") : std::string(WordText(p.word)) + " FAILED");
        return;
    }
    if (p.word == Word::None) {
        answer(p.upper + " NOT DONE");
        return;
    }
    const std::string word = WordText(p.word);
    const JobAnswer done = [answer, word](bool ok) { answer(word + (ok ? " DONE" : " FAILED")); };
    switch (p.word) {
    case Word::Init: mJob.JobInit(done); return;
    case Word::Extend: done(mJob.JobExtend()); return;
    case Word::Reduce: done(mJob.JobReduce()); return;
    case Word::Show: done(mJob.JobShow()); return;
    case Word::Hide: done(mJob.JobHide()); return;
    case Word::Read:
    case Word::Draw: {
        const std::string name = CheckedFileName(p.argument);
        if (name.empty()) done(false);
        else if (p.word == Word::Read) mJob.JobRead(name, done);
        else mJob.JobDraw(name, done);
        return;
    }
    case Word::Create: mJob.JobCreate(done); return;
    case Word::Execute: mJob.JobExecute(done); return;
    case Word::Verify: mJob.JobVerify(done); return;
    case Word::Mode: {
        const std::optional<long long> mode = num::parseIntStrict(p.argument);
        done(mode && *mode >= 1 && *mode <= 3 && mJob.JobMode(static_cast<int>(*mode)));
        return;
    }
    case Word::Show3D: done(mJob.JobShow3D()); return;
    case Word::Stop: mJob.JobStop(done); return;
    case Word::None: break;
    }
    done(false);
}

}  // namespace mvx
