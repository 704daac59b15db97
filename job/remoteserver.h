#pragma once
// Remote-control server: another program drives the job road over TCP with one-word commands
// (READ, DRAW, CREATE, EXECUTE, VERIFY, MODE, INIT, EXTEND, REDUCE, SHOW, HIDE, 3D, STOP), each
// answered with exactly one reply text without a line end.
//
// A command is the first word of the text, case ignored. A text ends at a line end, or, without
// one, when nothing more arrived for a moment (a client that sends bare chunks).
//
// It is an interface for another program: it listens on every interface of the machine.
//
// Thread: GUI thread only. Commands never run inside the socket's read handler (the socket would
// not report more data until it returned): the texts that arrived together are handed to the
// event loop and run there one after the other, each once the one before it is answered. A
// command that starts a job step (READ, DRAW, CREATE, EXECUTE, VERIFY, INIT) is answered when
// the step ends: the server keeps the client and nothing waits meanwhile. A command is taken as
// soon as it arrives, also while an earlier one waits for its job: the road refuses a second
// job step at once, and the others (HELLO, 3D, STOP) are answered at once. Texts of a client
// waiting behind a running one are at most kMaxPending. STOP texts that arrived together are
// one stop: one kill for all of them, each answered.
//
// The port has no authentication, so it is bounded against any client: at most kMaxClients
// connections (a new one takes the place of the client that has been idle longest; a client
// whose command runs or waits keeps its place), a client that sends nothing and waits for
// nothing for kIdleTimeoutMs is closed, and a client that lets more than kMaxUnsentReplyBytes of
// replies pile up unread is closed.

#include <QHostAddress>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QTcpServer;
class QTcpSocket;
class QTimer;

namespace mvx {

class JobControl;

class RemoteServer : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 kDefaultPort = 8000;
    // Longest text taken as one command; a longer one is refused without being run.
    static constexpr std::size_t kMaxCommandLength = 1024;
    // Longest file name after READ or DRAW.
    static constexpr std::size_t kMaxFileNameLength = 255;
    // Texts of one client waiting behind a running one; more are refused without being run
    // (a STOP joins the STOP before it, so it never needs a place of its own).
    static constexpr std::size_t kMaxPending = 256;
    // Connections served at once.
    static constexpr int kMaxClients = 32;
    // A client that neither sends nor waits for a reply this long is closed.
    static constexpr int kIdleTimeoutMs = 10 * 60 * 1000;
    // Replies a client has not read; one more and it is closed.
    static constexpr qint64 kMaxUnsentReplyBytes = 64 * 1024;

    explicit RemoteServer(JobControl& job, QObject* parent = nullptr);
    ~RemoteServer() override;

    // Listens on `port` of `address` (every interface unless the caller says otherwise). False,
    // with status "Server error", when the port cannot be bound.
    bool activate(quint16 port, const QHostAddress& address = QHostAddress::Any);
    // Stops listening and closes every client.
    void deactivate();
    bool isActive() const;
    quint16 serverPort() const;
    QHostAddress serverAddress() const;
    // Peer address of the last accepted client.
    const QString& lastPeer() const noexcept { return mLastPeer; }
    // Connected clients.
    int clientCount() const noexcept { return static_cast<int>(mClients.size()); }
    // Tests shorten the idle time-out; clients accepted afterwards use it.
    void setIdleTimeoutForTests(int ms) { mIdleTimeoutMs = ms; }

    // Runs the job operation of one command text; `answer` gets its reply text once, at once
    // or when the operation's step has ended. Public for the window's own use (and tests); the
    // network path calls it from the event loop only.
    using Answer = std::function<void(const std::string&)>;
    void runCommand(std::string_view text, Answer answer);

    // The pieces of a command text, without running anything.
    enum class Word { None, Init, Extend, Reduce, Show, Hide, Read, Draw, Create, Execute, Verify, Mode, Show3D, Stop };
    struct Parsed {
        Word word = Word::None;
        std::string upper;     // the whole text upper-cased, line ends and outer blanks removed
        std::string argument;  // the text after the word (as received, outer blanks removed)
    };
    static Parsed Parse(std::string_view text);
    static const char* WordText(Word w);
    // A file name of READ or DRAW as the job takes it: blanks and line ends removed,
    // upper-cased; empty when refused (empty, too long, a folder part, "..", control bytes).
    static std::string CheckedFileName(std::string_view argument);

private:
    // One text to run, or a run of STOP texts that arrived one after the other.
    struct Pending {
        std::string text;
        std::size_t count = 1;  // replies owed: one per text
        bool stop = false;
    };
    void onNewConnection();
    void onReadyRead(QTcpSocket* client);
    void takeCommands(QTcpSocket* client, bool flushPartial);
    // Runs the texts of one arrival in order from `at`, each after the answer of the one before.
    void runArrival(const QPointer<QTcpSocket>& client, std::shared_ptr<std::vector<Pending>> texts, std::size_t at);
    void reply(const QPointer<QTcpSocket>& client, const std::string& text, std::size_t count = 1);
    // Closes a client at once, its unsent replies dropped.
    void dropClient(QTcpSocket* client);
    // Closes the client idle longest that waits for nothing; false when every client waits.
    bool dropIdlestClient();
    void forget(QTcpSocket* client);
    void status(const std::string& text);

    JobControl& mJob;
    QTcpServer* mServer = nullptr;
    QString mLastPeer;
    std::vector<QTcpSocket*> mClients;
    int mIdleTimeoutMs = kIdleTimeoutMs;
};

}  // namespace mvx
