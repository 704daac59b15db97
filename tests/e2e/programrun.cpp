/*
 * Runs the program binary in a temporary folder of its own and talks to it. The constructor
 * prepares the folder, picks the server port and writes the INI, and start launches the copy under
 * QProcess. output appends everything read from the merged channels to mOutput, which is never
 * cleared, so text from earlier starts stays in it. waitForExit, stop, waitForOutput and remote
 * each drain through output. start may run again after stop or an exit and replaces the QProcess.
 * The destructor kills a live process and removes the folder unless MVX_E2E_KEEP is set.
 */
#include "programrun.h"

#include "support/serverport.h"

#include <QCoreApplication>
#include <QTcpSocket>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>

namespace mvx::test {
namespace fs = std::filesystem;

ProgramSettings SimulatorSettings(bool server, const std::string& pollPeriodMs)
{
    ProgramSettings s;
    s["POSITIONER NAME"] = {{"AXIS X", "GROUP1.X"}, {"AXIS Y", "GROUP1.Y"}, {"AXIS Z", "GROUP1.Z"}};
    s["TCP-IP server"]["Active"] = server ? "1" : "0";
    s["ENCODER"]["PERIOD"] = pollPeriodMs;
    s["MAIN"]["HIDE FCONNECT"] = "1";
    s["KVX"]["TYPE"] = "Q";
    return s;
}

std::string ProgramPath()
{
    // An empty variable counts as unset.
    const char* other = std::getenv("MVX_E2E_PROGRAM");
    return other && *other ? other : MVX_PROGRAM_PATH;
}

int FreeTcpPort() { return FreeServerPort(); }

ProgramRun::ProgramRun(const std::string& controllerAddress, std::map<std::string, std::map<std::string, std::string>> settings)
{
    // mkdtemp fills in the XXXXXX in place, so the pattern must be a writable array.
    char pattern[] = "/tmp/mvx-e2e-XXXXXX";
    const char* dir = ::mkdtemp(pattern);
    if (!dir) throw std::runtime_error("no temporary folder");
    mFolder = std::string(dir) + "/";
    fs::copy_file(ProgramPath(), mFolder + "movantrix");
    fs::permissions(mFolder + "movantrix", fs::perms::owner_all);
    fs::create_directories(mFolder + "GCODE");
    // The port is chosen before the INI is written. The PORT entry always overrides the caller's,
    // while Active keeps a caller's value and defaults to "0".
    mPort = FreeTcpPort();
    settings["TCP-IP"]["ADR IP"] = controllerAddress;
    settings["TCP-IP server"]["PORT"] = std::to_string(mPort);
    if (!settings["TCP-IP server"].count("Active")) settings["TCP-IP server"]["Active"] = "0";
    // Binary mode keeps the CRLF line ends; the maps write sections and keys in sorted order.
    std::ofstream ini(mFolder + "movantrix.INI", std::ios::binary);
    for (const auto& [section, keys] : settings) {
        ini << "[" << section << "]\r\n";
        for (const auto& [k, v] : keys) ini << k << "=" << v << "\r\n";
    }
}

ProgramRun::~ProgramRun()
{
    if (mProcess && mProcess->state() != QProcess::NotRunning) {
        mProcess->kill();
        mProcess->waitForFinished(5000);
    }
    std::error_code ec;
    // Removal errors go into ec and are ignored.
    if (!std::getenv("MVX_E2E_KEEP")) fs::remove_all(mFolder, ec);
}

void ProgramRun::writeGCode(const std::string& name, const std::string& text)
{
    std::ofstream(mFolder + "GCODE/" + name, std::ios::binary) << text;
}

std::string ProgramRun::readFile(const std::string& relPath) const
{
    // A file that cannot be opened gives an empty string.
    std::ifstream in(mFolder + relPath, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void ProgramRun::limitResources(std::uint64_t addressSpaceBytes, std::uint64_t fileBytes)
{
    // Only stored; they take effect at the next start.
    mAddressSpace = addressSpaceBytes;
    mFileSize = fileBytes;
}

void ProgramRun::start(const std::vector<std::string>& args)
{
    mProcess = std::make_unique<QProcess>();
    mProcess->setProcessChannelMode(QProcess::MergedChannels);
    mProcess->setWorkingDirectory(QString::fromStdString(mFolder));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    mProcess->setProcessEnvironment(env);
    // The program never outlives the test, even when the test process dies.
    const std::uint64_t space = mAddressSpace;
    // The limits are copied into locals so the lambda captures values, not this; the modifier runs
    // in the child before the program is executed.
    const std::uint64_t file = mFileSize;
    mProcess->setChildProcessModifier([space, file] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (space) {
            // Soft and hard limits are equal, so the child cannot raise them.
            const rlimit r{space, space};
            ::setrlimit(RLIMIT_AS, &r);
        }
        if (file) {
            const rlimit r{file, file};
            ::setrlimit(RLIMIT_FSIZE, &r);
        }
    });
    QStringList a;
    for (const std::string& s : args) a << QString::fromStdString(s);
    mProcess->start(QString::fromStdString(mFolder + "movantrix"), a);
    mProcess->waitForStarted(5000);
}

bool ProgramRun::waitForExit(std::chrono::milliseconds timeout)
{
    if (!mProcess) return true;
    const bool ended = mProcess->waitForFinished(static_cast<int>(timeout.count()));
    // Output is drained before any kill, so text written before the time-out is kept.
    output();
    if (!ended) {
        mProcess->kill();
        mProcess->waitForFinished(5000);
    }
    return ended;
}

void ProgramRun::stop()
{
    if (!mProcess || mProcess->state() == QProcess::NotRunning) return;
    mProcess->kill();
    mProcess->waitForFinished(5000);
    output();
}

// -1 before any start.
int ProgramRun::exitCode() const { return mProcess ? mProcess->exitCode() : -1; }

std::string ProgramRun::output() const
{
    // Every call drains the process's buffer into the shared string, so text read by one caller is
    // still seen by the others.
    if (mProcess) mOutput += mProcess->readAll().toStdString();
    return mOutput;
}

bool ProgramRun::waitForOutput(const std::string& text, std::chrono::milliseconds timeout, int times)
{
    const auto seen = [&] {
        const std::string all = output();
        int n = 0;
        // Searching on from p + 1 counts overlapping matches: "aa" occurs twice in "aaa".
        for (std::size_t p = all.find(text); p != std::string::npos; p = all.find(text, p + 1)) ++n;
        return n >= times;
    };
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!seen()) {
        if (!mProcess || std::chrono::steady_clock::now() >= end) return false;
        // Once the process has ended, one last check over everything it wrote.
        if (mProcess->state() == QProcess::NotRunning) return seen();
        mProcess->waitForReadyRead(50);
    }
    return true;
}

std::string ProgramRun::remote(const std::string& command, std::chrono::milliseconds timeout)
{
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(mPort));
    if (!s.waitForConnected(2000)) return {};
    s.write(command.data(), static_cast<qint64>(command.size()));
    s.flush();
    std::string reply;
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        // The reply ends once a 100 ms wait brings nothing after some text came, or when the peer
        // closes or the time runs out.
        if (s.waitForReadyRead(100)) reply += s.readAll().toStdString();
        else if (!reply.empty()) break;
        if (s.state() != QAbstractSocket::ConnectedState) break;
        // Keeps the program's output pipe drained while waiting.
        output();
    }
    return reply;
}

bool ProgramRun::waitForServer(std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(mPort));
        if (s.waitForConnected(200)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Gives up early once the program has ended.
        if (mProcess && mProcess->state() == QProcess::NotRunning) return false;
    }
    return false;
}

}  // namespace mvx::test
