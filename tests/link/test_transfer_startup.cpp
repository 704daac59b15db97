// Model detection, the presence check, the connection dialog and the start-up connection.

#include "link/controller.h"
#include "linkui/connectdialog.h"
#include "link/api.h"
#include "link/apiwire.h"
#include "link/detect.h"
#include "link/socketpool.h"
#include "link/workers.h"
#include "link/startupconnect.h"
#include "link/telnet.h"
#include "link/transfer.h"
#include "support/kvxsim_fixture.h"
#include "support/loopbackpeer.h"
#include "transfer_support.h"

#include "core/settingsfile.h"
#include "link/linkstate.h"
#include "app/dialogs.h"
#include "core/inifile.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>


#include <QCoreApplication>
#include <QEventLoop>

#include <atomic>
#include <chrono>
#include <thread>

using namespace mvx;
using namespace mvx::testing_link;
using mvx::test::KvxSim;
using mvx::test::KvxSimOptions;
using mvx::test::LoopbackPeer;
using Clock = std::chrono::steady_clock;

namespace {

void ResetConnection()
{
    // Closing the pool first drops every API socket before the flags are cleared, so no later test
    // inherits open connections. The values below are the baseline each test starts from: the
    // controller is marked unusable, the extra timeout is zero, detection mode 5 is restored, the
    // shared connection state is default-constructed, no dialog shower is installed and the log
    // and message recorder is emptied.
    link::CurrentController().closePool();
    mvx::link::CurrentController().state().ControllerUsable = 0;
    mvx::link::CurrentController().state().ExtraTimeoutMs = 0;
    mvx::link::CurrentController().state().DetectionMode = 5;
    link::connectionState() = link::ConnectionState{};
    mvx::link::CurrentController().setConnectionDialogShower({});
    recorder().clear();
}

// ----- classification -----------------------------------------------------------------------------

struct ReplyRow {
    // Raw firmware reply as the controller sends it on the API port, including the leading status
    // field and the trailing EndOfAPI marker.
    const char* reply;
    int model;
    // Expected gathering-folder flag for that reply.
    bool gathering;
};

TEST(Detection, FirmwareClassifier)
{
    // The Q rows bracket a threshold: build 30038 gives no gathering folder, while 30039 and
    // 30040b do, so a letter after the digits still parses. A Q reply with no build number falls
    // back to false. An unknown product name or an empty reply gives ModelNone.
    const ReplyRow rows[] = {
        {"0,KVX-C Version #20410,EndOfAPI", ModelC, false},
        {"0,KVX-Q Version #30039,EndOfAPI", ModelQ, true},
        {"0,KVX-Q Version #30038,EndOfAPI", ModelQ, false},
        {"0,KVX-Q Version #30040b,EndOfAPI", ModelQ, true},
        {"0,KVX-Q Version,EndOfAPI", ModelQ, false},
        {"0,KVX-D Version #40212,EndOfAPI", ModelD, false},
        {"0,KVX-RL Version #50107,EndOfAPI", ModelRL, false},
        {"0,KVX-RL-D Version #60103,EndOfAPI", ModelRLD, false},
        {"0,XPS-Q8 Version,EndOfAPI", ModelNone, false},
        {"", ModelNone, false},
    };
    for (const auto& r : rows) {
        const auto f = link::ClassifyFirmwareReply(r.reply);
        EXPECT_EQ(f.model, r.model) << r.reply;
        EXPECT_EQ(f.gatheringFolder, r.gathering) << r.reply;
    }
}

TEST(Detection, RadioItemsAndStoredTypes)
{
    const struct {
        int model;
        int item;
        const char* stored;
    } rows[] = {{ModelC, 0, "C"}, {ModelQ, 1, "Q"}, {ModelRL, 2, "RL"}, {ModelD, 3, "D"}, {ModelNone, 4, "Simul"}, {ModelRLD, 5, "RLD"}};
    for (const auto& r : rows) {
        // Each model maps to one radio item and one stored text. Selecting the item must both set
        // the live model and write the text under KVX/TYPE in the settings file.
        EXPECT_EQ(link::ControllerTypeItemForModel(r.model), r.item);
        EXPECT_EQ(link::ModelForStoredType(r.stored), r.model);
        link::CurrentController().selectControllerType(r.item);
        EXPECT_EQ(mvx::link::CurrentController().state().ControllerModel.load(), r.model);
        EXPECT_EQ(SettingsIni()->readString("KVX", "TYPE", ""), r.stored);
    }
    // Stored types are matched case-sensitively, so lower-case "q" is rejected with -1 instead of
    // mapping to ModelQ.
    EXPECT_EQ(link::ModelForStoredType("q"), -1);  // exact comparison
    mvx::link::CurrentController().state().ConfiguredModel.store(ModelD);
    SettingsIni()->writeString("KVX", "TYPE", "other");
    // Reloading with an unrecognised TYPE text must keep the previously configured model instead
    // of resetting it.
    link::CurrentController().loadConnectionSettings();
    EXPECT_EQ(mvx::link::CurrentController().state().ConfiguredModel.load(), ModelD);  // unknown text leaves it
}

// Detection against each model of the simulator, with and without the dialog.
struct ModelRow {
    const char* model;
    const char* firmware;
    int code;
    bool gathering;
};

class DetectModel : public ::testing::TestWithParam<ModelRow> {};

TEST_P(DetectModel, ClassifiesAndSkipsDialogWhenHidden)
{
    // Each run starts a simulator of one model, points the link at it and resets all connection
    // state before detecting.
    const ModelRow row = GetParam();
    KvxSimOptions o;
    o.model = row.model;
    if (row.firmware) o.firmware = row.firmware;
    KvxSim sim(o);
    ResetLink(sim.address());
    ResetConnection();
    int shown = 0;
    mvx::link::CurrentController().setConnectionDialogShower([&] { ++shown; });
    // With HideDialog set and the configured model equal to the detected one, detection must not
    // call the shower; the counter below proves it.
    link::connectionState().HideDialog = true;
    mvx::link::CurrentController().state().ConfiguredModel.store(row.code);
    EXPECT_TRUE(link::CurrentController().detectControllerType());
    EXPECT_EQ(mvx::link::CurrentController().state().ControllerModel.load(), row.code);
    EXPECT_EQ(link::CurrentController().transfer().GatheringFolderFlag, row.gathering);
    EXPECT_EQ(link::connectionState().RadioItem, link::ControllerTypeItemForModel(row.code));
    EXPECT_EQ(shown, 0);
    // Only the RL model is checked for a remote root of "/".
    if (row.code == ModelRL) {
        EXPECT_EQ(link::CurrentController().transfer().RemoteRoot, "/");
    }
    // A different model from last run shows the dialog.
    mvx::link::CurrentController().state().ConfiguredModel.store(row.code == ModelC ? ModelQ : ModelC);
    EXPECT_TRUE(link::CurrentController().detectControllerType());
    EXPECT_EQ(shown, 1);
    // Presence by the API port uses the same classification.
    mvx::link::CurrentController().state().ControllerModel.store(ModelNone);
    EXPECT_TRUE(link::CurrentController().present(sim.address(), 100));
    EXPECT_EQ(mvx::link::CurrentController().state().ControllerModel.load(), row.code);
}

INSTANTIATE_TEST_SUITE_P(Models, DetectModel,
                         ::testing::Values(ModelRow{"C", nullptr, ModelC, false},
                                           ModelRow{"Q", "KVX-Q Version #30038", ModelQ, false},
                                           ModelRow{"Q", "KVX-Q Version #30039", ModelQ, true},
                                           ModelRow{"D", nullptr, ModelD, false},
                                           ModelRow{"RL", nullptr, ModelRL, false},
                                           ModelRow{"RLD", nullptr, ModelRLD, false}),
                         [](const auto& info) {
                             // Test names are the model letters plus "30039" for the gathering
                             // variant, so the two Q rows stay distinct: "Q" and "Q30039".
                             return std::string(info.param.model) + (info.param.gathering ? "30039" : "");
                         });

TEST(Detection, SilentAndAbsentControllerAreBounded)
{
    // listen=true gives a peer that accepts the TCP connection but never replies; listen=false
    // gives an address where the connection is refused.
    for (bool listen : {true, false}) {
        LoopbackPeer peer(listen);
        ASSERT_FALSE(peer.address().empty());
        ResetLink(peer.address());
        ResetConnection();
        int shown = 0;
        mvx::link::CurrentController().setConnectionDialogShower([&] { ++shown; });
        const auto t0 = Clock::now();
        EXPECT_FALSE(link::CurrentController().detectControllerType());
        // Both cases must end within 3.5 s, so detection cannot hang on a silent peer.
        EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(3500));
        EXPECT_EQ(mvx::link::CurrentController().state().ControllerModel.load(), ModelNone);
        // A silent controller answered the connection: the dialog shows Simulation; a refused
        // connection shows nothing.
        EXPECT_EQ(shown, listen ? 1 : 0);
        // Item 4 is the Simulation radio item, as mapped in RadioItemsAndStoredTypes. -1 means no
        // item is selected when nothing answered at all.
        EXPECT_EQ(link::connectionState().RadioItem, listen ? 4 : -1);
        const auto t1 = Clock::now();
        // The mode is reset to 5 because present() below must use the same API-port check as the
        // detection above.
        mvx::link::CurrentController().state().DetectionMode = 5;
        EXPECT_EQ(link::CurrentController().present(peer.address(), 100), listen);
        EXPECT_LT(Clock::now() - t1, std::chrono::milliseconds(3500));
    }
}

TEST(Presence, Modes)
{
    KvxSim sim;
    LoopbackPeer absent(false);
    ResetLink(sim.address());
    ResetConnection();
    auto& c = mvx::link::CurrentController().state();
    const struct {
        int mode;
        bool atSim;
        bool absentToo;
    } rows[] = {{0, true, true}, {2, false, false}, {3, true, false}, {4, true, false}, {5, true, false}, {6, true, false}, {7, false, false}};
    for (const auto& r : rows) {
        c.DetectionMode = r.mode;
        EXPECT_EQ(link::CurrentController().present(sim.address(), 500), r.atSim) << "mode " << r.mode;
        EXPECT_EQ(link::CurrentController().present(absent.address(), 500), r.absentToo) << "mode " << r.mode;
    }
    // Telnet: a login on the controller, and the session stays open.
    link::CurrentController().disconnectTelnet();
    recorder().clear();
    c.DetectionMode = 4;
    EXPECT_TRUE(link::CurrentController().present(sim.address(), 500));
    EXPECT_EQ(c.TelnetOpen.load(), 1);
    EXPECT_TRUE(recorder().logged("Connection telnet ..OK"));
    EXPECT_TRUE(link::CurrentController().disconnectTelnet());
    // ICMP: the simulator's address answers; where the system gives no ICMP socket the check
    // says so instead of pretending.
    c.DetectionMode = 1;
    recorder().clear();
    // Whether the system gives an ICMP socket is probed directly, and the expected result of the
    // mode-1 check follows from it.
    const auto echo = link::IcmpEcho(sim.address(), 1000);
    const bool present = link::CurrentController().present(sim.address(), 1000);
    if (echo == link::EchoResult::Unavailable) {
        EXPECT_FALSE(present);
        EXPECT_TRUE(recorder().logged("Echo ICMP non disponible sur ce système"));
    } else {
        EXPECT_TRUE(present);
        EXPECT_TRUE(recorder().logged("\"Ping\" de l'adresse: " + sim.address()));
        EXPECT_TRUE(recorder().logged("KVX connecté à l'adresse!!!" + sim.address()));
    }
    // Texts of the menu item "KVX present ?".
    c.DetectionMode = 5;
    mvx::link::CurrentController().state().ControllerModel.store(ModelD);
    // In mode 5 the report names the model; Q is reported as "QNX". In mode 6 the report is
    // generic and does not name the model.
    EXPECT_EQ(link::PresenceReportText(true), "KVX type D detected");
    mvx::link::CurrentController().state().ControllerModel.store(ModelQ);
    EXPECT_EQ(link::PresenceReportText(true), "KVX type QNX detected");
    c.DetectionMode = 6;
    EXPECT_EQ(link::PresenceReportText(true), "KVX detected");
    EXPECT_EQ(link::PresenceReportText(false), "KVX not detected");
    c.DetectionMode = 5;
}

// ----- helpers of the start-up ---------------------------------------------------------------------

TEST(StartupHelpers, AddressesAndNames)
{
    EXPECT_EQ(link::IpTextToAddress("192.168.254.1"), 0x01FEA8C0u);
    EXPECT_EQ(link::IpTextToAddress(" 127. 0.0.5 "), 0x0500007Fu);
    EXPECT_EQ(link::IpTextToAddress("1.2.3"), 0u);
    EXPECT_EQ(link::IpTextToAddress("1.2.3.256"), 0u);

    const std::string arp =
        "IP address       HW type     Flags       HW address            Mask     Device\n"
        "127.0.0.9        0x1         0x0         00:00:00:00:00:00     *        lo\n"
        "127.0.0.9        0x1         0x2         00:1a:2b:3c:4d:5e     *        eth0\n"
        "10.1.1.1         0x1         0x2         aa:bb:cc:dd:ee:ff     *        eth0\n";
    unsigned char mac[6];
    ASSERT_TRUE(link::MacForIpAddressIn(arp, "127.0.0.9", mac));
    // MACs are formatted as lower-case hex pairs joined by dashes, keeping leading zeros (0x0d
    // prints as "0d").
    EXPECT_EQ(link::FormatMacAddress(mac), "00-1a-2b-3c-4d-5e");
    const unsigned char other[6] = {0x00, 0x1a, 0x2b, 0xfc, 0x0d, 0xff};
    EXPECT_EQ(link::FormatMacAddress(other), "00-1a-2b-fc-0d-ff");
    EXPECT_EQ(link::LocalMacAddress(10000), "00-00-00-00-00-00");
    // An IP with no row, and an empty table, both return false.
    EXPECT_FALSE(link::MacForIpAddressIn(arp, "127.0.0.8", mac));
    EXPECT_FALSE(link::MacForIpAddressIn("", "127.0.0.9", mac));

    // The connector is the part before the dot of the first entry ending in an ADC name. ';' and
    // ',' both separate entries. Entries with no prefix, or no ADC entry at all, give an empty
    // name.
    EXPECT_EQ(link::AnalogConnectorFromList("GROUP1;GROUP1.X;GPIO2.ADC1;GPIO2.ADC2"), "GPIO2");
    EXPECT_EQ(link::AnalogConnectorFromList("GPIO10.ADC1,GPIO10.ADC2"), "GPIO10");
    EXPECT_EQ(link::AnalogConnectorFromList("ADC1;X"), "");
    EXPECT_EQ(link::AnalogConnectorFromList("GROUP1;GROUP1.X"), "");
}

// ----- the start-up connection -----------------------------------------------------------------------

struct StartupRow {
    const char* model;
    const char* firmware;
    // Folder the simulator's FTP login lands in; the D and RLD rows use "/Admin".
    const char* loginFolder;
    int code;
    const char* root;       // FTP layout root
    const char* gathering;  // gathering folder below the root
};

class StartupModel : public ::testing::TestWithParam<StartupRow> {};

TEST_P(StartupModel, ConnectsEverything)
{
    const StartupRow row = GetParam();
    KvxSimOptions o;
    o.model = row.model;
    if (row.firmware) o.firmware = row.firmware;
    o.loginFolder = row.loginFolder;
    KvxSim sim(o);
    ResetLink(sim.address());
    ResetConnection();
    auto& c = mvx::link::CurrentController().state();
    int shown = 0;
    mvx::link::CurrentController().setConnectionDialogShower([&] { ++shown; });
    link::connectionState().HideDialog = true;
    mvx::link::CurrentController().state().ConfiguredModel.store(row.code);
    // The console callbacks record what start-up pushes to the user interface: the multiple-group
    // list, the single-group name and the count of positioner-list fills.
    std::vector<std::string> filled;
    link::LinkConsole console;
    console.fillGroups = [&](const link::ControllerGroups& g) { filled = g.multiple; };
    // A 60-character group name checks that the thread group name is cut: only the first 47
    // characters are expected below.
    const std::string longName(60, 'G');
    console.singleGroupText = [&] { return longName; };
    int positionerFills = 0;
    console.fillPositionerList = [&] { ++positionerFills; };
    mvx::link::CurrentController().setLinkConsole(console);

    // Start-up begins with the API marked unavailable, and it must clear this flag on success.
    mvx::link::CurrentController().state().NoControllerApi = 1;
    EXPECT_TRUE(link::StartupConnection());
    // The console is detached right after start-up so its lambdas, which capture locals of this
    // test, cannot be called later.
    mvx::link::CurrentController().setLinkConsole({});
    EXPECT_EQ(shown, 0);
    // The workbench may use the controller from now on.
    EXPECT_EQ(mvx::link::CurrentController().state().NoControllerApi.load(), 0);
    EXPECT_EQ(mvx::link::CurrentController().state().ControllerModel.load(), row.code);
    EXPECT_EQ(c.TransferMode, TransferFtp);
    EXPECT_TRUE(c.TransferConnected);
    const std::string root = row.root;
    // All remote folders are derived from the layout root. For example, with root "/Admin/" the
    // scripts folder is "/Admin/Public/Scripts". The gathering folder is "Public" or
    // "Public/Gathering" depending on the firmware.
    EXPECT_EQ(c.RemotePublicDir, root + "Public");
    EXPECT_EQ(c.RemoteConfigDir, root + "Config");
    EXPECT_EQ(c.RemoteGatheringDir, root + row.gathering);
    EXPECT_EQ(c.RemoteScriptsDir, root + "Public/Scripts");
    EXPECT_EQ(c.RemoteTrajectoriesDir, root + "Public/Trajectories");
    EXPECT_EQ(c.RemoteLogDir, root + "Public/Log");
    EXPECT_EQ(ReadAll(c.ProgramDir + "system.ini"), sim.readFile("Config/system.ini"));
    // system.use is expected to be a second local copy of the controller's system.ini.
    EXPECT_EQ(ReadAll(c.ProgramDir + "system.use"), sim.readFile("Config/system.ini"));
    EXPECT_EQ(ReadAll(c.ProgramDir + "stages.ini"), sim.readFile("Config/stages.ini"));
    EXPECT_EQ(filled, std::vector<std::string>{"GROUP1"});
    EXPECT_EQ(link::CurrentController().currentGroups().xy, std::vector<std::string>{"GROUP2"});
    EXPECT_TRUE(link::CurrentController().poolOpen());
    // The simulator must have seen at least 32 API connections, which is what opening the socket
    // pool costs.
    EXPECT_GE(sim.apiConnectionCount(), 32);
    EXPECT_TRUE(c.ControllerUsable);
    EXPECT_EQ(c.ExtraTimeoutMs, 500);
    EXPECT_EQ(c.AnalogConnectorName, "GPIO2");
    EXPECT_EQ(link::CurrentController().threadGroupName(), std::string(47, 'G'));
    EXPECT_EQ(positionerFills, 1);

    const auto log = recorder().logLines();
    ASSERT_FALSE(log.empty());
    // The first log line must be the PC MAC address, so that line is written before any connection
    // step.
    EXPECT_EQ(log[0].rfind("PC MAC Adress : ", 0), 0u) << log[0];
    EXPECT_TRUE(recorder().logged("Connection FTP ..OK"));
    EXPECT_TRUE(recorder().logged("Connection des sockets OK"));
    EXPECT_FALSE(recorder().logged("ALERTE: KVX non trouvé à l'adresse"));
    EXPECT_TRUE(recorder().shown().empty());
    ResetConnection();
}

INSTANTIATE_TEST_SUITE_P(Models, StartupModel,
                         ::testing::Values(StartupRow{"C", nullptr, "/", ModelC, "/", "Public"},
                                           StartupRow{"Q", "KVX-Q Version #30038", "/", ModelQ, "/", "Public"},
                                           StartupRow{"Q", "KVX-Q Version #30039", "/", ModelQ, "/", "Public/Gathering"},
                                           StartupRow{"D", nullptr, "/Admin", ModelD, "/Admin/", "Public"},
                                           StartupRow{"RLD", nullptr, "/Admin", ModelRLD, "/Admin/", "Public/Gathering"}),
                         [](const auto& info) {
                             std::string n = info.param.model;
                             // Characters from offset 15 of "KVX-Q Version #30038" are the build
                             // number, giving test names such as "Q30038".
                             if (info.param.firmware) n += std::string(info.param.firmware).substr(15);
                             return n;
                         });

TEST(Startup, SftpWhenFtpIsMissing)
{
    KvxSimOptions o;
    o.model = "RLD";
    // Moving the simulator's FTP service to port 2121 makes the FTP attempt fail. Start-up must
    // then use SFTP and still copy the configuration.
    o.extraArgs = {"--ftp-port", "2121"};
    KvxSim sim(o);
    ResetLink(sim.address());
    ResetConnection();
    link::connectionState().HideDialog = true;
    mvx::link::CurrentController().state().ConfiguredModel.store(ModelRLD);
    EXPECT_TRUE(link::StartupConnection());
    auto& c = mvx::link::CurrentController().state();
    EXPECT_EQ(c.TransferMode, TransferSftp);
    EXPECT_EQ(c.RemoteScriptsDir, "/Admin/Public/Scripts");
    EXPECT_EQ(c.RemoteConfigDir, "/Admin/Config");
    EXPECT_EQ(ReadAll(c.ProgramDir + "system.ini"), sim.readFile("Config/system.ini"));
    EXPECT_TRUE(c.ControllerUsable);
    EXPECT_TRUE(recorder().logged("Connection FTP ..Echec"));
    ResetConnection();
}

// No controller, or one that never answers: simulation within a few seconds, and the GUI thread
// goes on meanwhile (nothing of the connection runs on it).
TEST(Startup, AbsentOrSilentEndsInSimulation)
{
    // All four combinations are run: quiet or interactive start-up, against a refused address or a
    // silent listener.
    for (bool quiet : {false, true})
        for (bool listen : {false, true}) {
            LoopbackPeer peer(listen);
            ResetLink(peer.address());
            ResetConnection();
            int shown = 0;
            mvx::link::CurrentController().setConnectionDialogShower([&] {
                ++shown;
                // The fake dialog answers 2, the Ignore button, so start-up continues in
                // simulation instead of waiting.
                link::connectionState().ConnectionDialogResult = 2;  // "&Ignore"
            });
            int ticks = 0;
            // The 20 ms timer ticks only while the GUI thread's events are processed, so the tick
            // count below proves the thread was not blocked.
            QTimer timer;
            QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
            timer.start(20);
            const auto t0 = Clock::now();
            ::testing::internal::CaptureStderr();
            // As the program runs it: on a worker, while the GUI thread goes on with its events.
            std::atomic<bool> ended{false};
            bool connected = true;
            std::thread worker([&] {
                // The options are quiet mode and an empty Ctrl-key callback.
                connected = link::StartupConnection(link::StartupOptions{quiet, {}});
                ended = true;
            });
            while (!ended) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            worker.join();
            EXPECT_FALSE(connected);
            const std::string err = ::testing::internal::GetCapturedStderr();
            const auto took = Clock::now() - t0;
            timer.stop();
            EXPECT_LT(took, std::chrono::seconds(5));
            EXPECT_GT(ticks, 3) << "events were not dispatched";
            EXPECT_FALSE(mvx::link::CurrentController().state().ControllerUsable);
            // A failed start-up must leave the API marked unavailable and must not request
            // quitting.
            EXPECT_EQ(mvx::link::CurrentController().state().NoControllerApi.load(), 1);
            EXPECT_FALSE(link::connectionState().QuitRequested);
            if (quiet) {
                // Quiet mode never shows the dialog. Instead it reports simulation on stderr and
                // logs the alert and the ping attempt.
                EXPECT_EQ(shown, 0);
                EXPECT_NE(err.find("Contrôleur non détecté : mode simulation"), std::string::npos) << err;
                EXPECT_TRUE(recorder().logged("ALERTE: KVX non trouvé à l'adresse"));
                EXPECT_TRUE(recorder().logged("\"Ping\" de l'adresse: " + peer.address()));
            } else {
                // Absent: the abnormal reply, then the dialog; silent: the dialog shows at once.
                EXPECT_GE(shown, 1);
            }
            ResetConnection();
        }
}

TEST(Startup, CtrlKeyShowsDialogEvenWhenFound)
{
    KvxSim sim;
    ResetLink(sim.address());
    ResetConnection();
    link::connectionState().HideDialog = true;
    mvx::link::CurrentController().state().ConfiguredModel.store(ModelQ);
    int shown = 0;
    mvx::link::CurrentController().setConnectionDialogShower([&] {
        ++shown;
        link::connectionState().ConnectionDialogResult = 0;  // connect to the typed address
        // The typed address has a leading space, and both the live IP and the TCP-IP/ADR IP
        // setting are expected without it.
        link::connectionState().DialogAddress = " " + sim.address();
    });
    link::StartupOptions ctrlHeld;
    // A Ctrl key reported as held forces the dialog even though HideDialog is set and the
    // controller is found.
    ctrlHeld.ctrlHeld = [] { return true; };
    EXPECT_TRUE(link::StartupConnection(ctrlHeld));
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(mvx::link::CurrentController().state().ControllerIp, sim.address());
    EXPECT_EQ(SettingsIni()->readString("TCP-IP", "ADR IP", ""), sim.address());
    EXPECT_TRUE(mvx::link::CurrentController().state().ControllerUsable);
    ResetConnection();
}

TEST(Startup, QuitFromDialog)
{
    LoopbackPeer peer(false);
    ResetLink(peer.address());
    ResetConnection();
    mvx::link::CurrentController().setConnectionDialogShower([] {
        // Result 3 is the Close button's code, as ButtonsAndSettings shows.
        link::connectionState().ConnectionDialogResult = 3;
        link::connectionState().QuitRequested = true;
    });
    EXPECT_FALSE(link::StartupConnection());
    EXPECT_TRUE(link::connectionState().QuitRequested);
    ResetConnection();
}

// ----- the dialog -------------------------------------------------------------------------------------

template <class W>
W* child(QWidget* w, const char* name)
{
    return w->findChild<W*>(name);
}

TEST(ConnectDialog, ButtonsAndSettings)
{
    ResetConnection();
    auto& s = link::connectionState();
    linkui::TFconnect_KVX_GB dlg(nullptr, mvx::link::CurrentController());
    EXPECT_EQ(dlg.objectName(), "Fconnect_KVX_GB");

    // Detection found nothing at all: the connection group is offered.
    s.RadioItem = -1;
    mvx::link::CurrentController().state().ControllerIp = "127.0.0.77";
    dlg.show();
    // With RadioItem -1, only the address group is shown and the Continue group stays hidden.
    EXPECT_TRUE(child<QGroupBox>(&dlg, "GroupBoxConnection")->isVisible());
    EXPECT_FALSE(child<QGroupBox>(&dlg, "GroupBoxContinue")->isVisible());
    auto* edit = child<QLineEdit>(&dlg, "EditAddress");
    EXPECT_EQ(edit->text(), "127.0.0.77");
    edit->clear();
    QTest::keyClicks(edit, "127.0.0.78");
    // Typing into the address field updates the controller IP at once, without any confirmation.
    EXPECT_EQ(mvx::link::CurrentController().state().ControllerIp, "127.0.0.78");
    QTest::mouseClick(child<QPushButton>(&dlg, "BitBtnConnect"), Qt::LeftButton);
    EXPECT_EQ(s.ConnectionDialogResult, 0);
    EXPECT_FALSE(dlg.isVisible());

    // "Continue" with Simulation selected continues in simulation.
    link::CurrentController().selectControllerType(4);
    s.ConnectionDialogResult = 0;
    dlg.show();
    EXPECT_FALSE(child<QGroupBox>(&dlg, "GroupBoxConnection")->isVisible());
    EXPECT_TRUE(child<QGroupBox>(&dlg, "GroupBoxContinue")->isVisible());
    // With Simulation (item 4) selected, Continue gives the same result code as Ignore and does
    // not request quitting.
    QTest::mouseClick(child<QPushButton>(&dlg, "BitBtnContinue"), Qt::LeftButton);
    EXPECT_EQ(s.ConnectionDialogResult, 2);
    EXPECT_FALSE(s.QuitRequested);

    // "Continue" with a controller leaves the result as it was.
    link::CurrentController().selectControllerType(1);
    s.ConnectionDialogResult = 0;
    dlg.show();
    // With a real model selected, Continue leaves the result at the value it was set to before.
    QTest::mouseClick(child<QPushButton>(&dlg, "BitBtnContinue"), Qt::LeftButton);
    EXPECT_EQ(s.ConnectionDialogResult, 0);

    dlg.show();
    QTest::mouseClick(child<QPushButton>(&dlg, "BitBtnIgnore"), Qt::LeftButton);
    EXPECT_EQ(s.ConnectionDialogResult, 2);
    dlg.show();
    // Close sets result 3 and raises QuitRequested.
    QTest::mouseClick(child<QPushButton>(&dlg, "BitBtnClose"), Qt::LeftButton);
    EXPECT_EQ(s.ConnectionDialogResult, 3);
    EXPECT_TRUE(s.QuitRequested);

    // The hide box is stored, except for the Simulation model.
    SettingsIni()->writeBool("MAIN", "HIDE FCONNECT", false);
    dlg.show();
    auto* hide = child<QCheckBox>(&dlg, "CheckBoxHide");
    // The first click ticks the box and writes true to MAIN/HIDE FCONNECT. The second click, made
    // with Simulation selected, must not write, so the stored value stays true.
    QTest::mouseClick(hide, Qt::LeftButton);
    EXPECT_TRUE(SettingsIni()->readBool("MAIN", "HIDE FCONNECT", false));
    link::CurrentController().selectControllerType(4);
    QTest::mouseClick(hide, Qt::LeftButton);
    EXPECT_TRUE(SettingsIni()->readBool("MAIN", "HIDE FCONNECT", false));
    dlg.hide();

    // Detection method menu: a click stores the mode.
    auto* never = dlg.findChild<QAction*>("MenuMethod0");
    auto* port80 = dlg.findChild<QAction*>("MenuMethod6");
    ASSERT_TRUE(never && port80);
    // Triggering a method action sets the live detection mode and writes it to MAIN/MODE
    // DETECTION.
    port80->trigger();
    EXPECT_EQ(mvx::link::CurrentController().state().DetectionMode, 6);
    EXPECT_EQ(SettingsIni()->readInteger("MAIN", "MODE DETECTION", 0), 6);
    // Mode 9 has no menu item, and on show the first method item is the one checked.
    mvx::link::CurrentController().state().DetectionMode = 9;
    dlg.show();
    EXPECT_TRUE(never->isChecked());
    dlg.hide();

    // "Temporisation au reboot" takes an integer.
    SetInputQueryHandler([](const std::string& caption, const std::string& prompt, std::string& value) {
        EXPECT_EQ(caption, "PARAMETRAGE");
        EXPECT_EQ(prompt, "Temporisation au reboot ( en ms) : ");
        EXPECT_EQ(value, "12000");
        value = "15000";
        return true;
    });
    dlg.findChild<QAction*>("MenuRebootDelay")->trigger();
    EXPECT_EQ(s.RebootWaitMs, 15000);
    EXPECT_EQ(SettingsIni()->readInteger("MAIN", "TEMPORISATION REINITIALISATION", 0), 15000);
    // A non-numeric answer must be ignored, leaving both the delay and the setting unchanged.
    SetInputQueryHandler([](const std::string&, const std::string&, std::string& value) {
        value = "soon";
        return true;
    });
    dlg.findChild<QAction*>("MenuRebootDelay")->trigger();
    EXPECT_EQ(s.RebootWaitMs, 15000);
    // The handler is cleared so that no later code calls this lambda.
    SetInputQueryHandler({});

    // Own texts by language.
    dlg.applyOwnTexts(1);
    EXPECT_EQ(dlg.windowTitle().toStdString(), "Détection du type et Connexion au Contrôleur KVX");
    EXPECT_EQ(child<QCheckBox>(&dlg, "CheckBoxHide")->text().toStdString(), "Ne plus afficher cette fenêtre");
    dlg.applyOwnTexts(2);
    EXPECT_EQ(dlg.windowTitle().toStdString(), "Controller Type Detection and Connection");
    ResetConnection();
}

TEST(ConnectDialog, PresentMenuNamesTheModel)
{
    KvxSimOptions o;
    o.model = "D";
    KvxSim sim(o);
    ResetConnection();
    ResetLink(sim.address());
    mvx::link::CurrentController().state().DetectionMode = 5;
    linkui::TFconnect_KVX_GB dlg(nullptr, mvx::link::CurrentController());
    // The presence check uses mode 5, so its report names the model found at the simulator.
    dlg.findChild<QAction*>("MenuKvxPresent")->trigger();
    // The check runs as a task: greyed until its report is shown.
    EXPECT_FALSE(dlg.findChild<QAction*>("MenuKvxPresent")->isEnabled());
    // qWaitFor processes events while it waits, for up to 10 s, which lets the task post its
    // report to the recorder.
    EXPECT_TRUE(QTest::qWaitFor([] { return !recorder().shown().empty(); }, 10000));
    EXPECT_TRUE(dlg.findChild<QAction*>("MenuKvxPresent")->isEnabled());
    // Exactly one message is expected, so the report is shown once per trigger.
    ASSERT_EQ(recorder().shown().size(), 1u);
    EXPECT_EQ(recorder().shown()[0], "KVX type D detected");
    ResetConnection();
}

}  // namespace

// ----- the wire on the GUI thread -------------------------------------------------------------------

namespace {

// The wire never blocks the windows' thread: a request, an open or a drain made there is refused
// (an assertion in a debug build) and nothing goes out; the typed calls take their way off it.
TEST(WireOnTheGuiThread, ABlockingCallIsRefusedAndTheTypedCallsGoOffIt)
{
    KvxSim sim;
    ResetLink(sim.address());
    ResetConnection();
    // The usable flag is set by hand so that the pool can be opened without running start-up.
    mvx::link::CurrentController().state().ControllerUsable = 1;
    ASSERT_TRUE(link::CurrentController().openPool());
    // A pooled socket is borrowed here and returned with ReleaseSocket before the reset.
    const int k = link::GetSocket(2);
    ASSERT_GE(k, 0);
    // The precondition is checked first: the test body itself must run on the window thread for
    // the refusals to be exercised.
    ASSERT_TRUE(link::OnWindowThread());
    // The request log is cleared so the final checks count only the calls made from here.
    sim.clearRequestLog();
#ifdef NDEBUG
    // In release builds each blocking call returns its failure value: an empty reply, socket -1 or
    // false. All three together must take under 500 ms, well below the one-second timeouts they
    // were given.
    const auto start = Clock::now();
    EXPECT_EQ(link::SendCommand(k, "GroupStatusGet(GROUP1,int *)"), "");
    EXPECT_EQ(link::SocketOpen(sim.address(), KvxSim::kApiPort, 1.0), -1);
    std::atomic<bool> stop{false};
    EXPECT_FALSE(link::DrainReply(k, std::chrono::milliseconds(1000), stop));
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
#else
    // The threadsafe style re-executes the test binary for the death test, which is needed because
    // the simulator and the pool have threads running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In debug builds the request on the GUI thread aborts with a message that contains "GUI
    // thread".
    EXPECT_DEATH(link::SendCommand(k, "GroupStatusGet(GROUP1,int *)"), "GUI thread");
#endif
    // Whichever branch ran, nothing may have reached the simulator.
    EXPECT_TRUE(sim.requestLog().empty());

    int status = 0;
    // The typed API call is made from the same thread, but it must succeed with status 0 and
    // produce exactly one request at the simulator.
    EXPECT_EQ(api::GroupStatusGet(k, "GROUP1", status), 0);
    ASSERT_EQ(sim.requestLog().size(), 1u);
    EXPECT_EQ(sim.requestLog()[0].text.rfind("GroupStatusGet(GROUP1", 0), 0u);
    link::ReleaseSocket(k);
    ResetConnection();
}

}  // namespace
