// Console actions clicked on the real window against the simulator, under the probed
// application: no handler waits by running the event loop again (no event that only a running
// loop delivers arrives while another is handled), the controller gets exactly the requests of
// the action, and the window shows what they brought.
#include "console_window_fixture.h"

#include "link/transfer.h"
#include "loopprobe.h"
#include "maintenance/gatheringviewer.h"

#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <QTableWidget>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <string>

namespace mvx::test {
namespace {

class ConsoleProbeTest : public ConsoleWindowTest {
protected:
    static int nested() { return ProbedApplication::nestedDeliveries(); }
};

// Written whole, read back whole: 100 and 1000 calls each way, one task per click.
// The road's worker reopens the transfer session while the console is open: the worker never
// waits for the GUI thread, and the console's buttons change only when the GUI thread takes
// what the worker posted. A copy of the console's hooks that a worker still holds after the
// window has gone answers from the controller alone.
TEST_F(ConsoleProbeTest, ASessionReopenedByAWorkerReachesTheButtonsOnTheGuiThread)
{
    open();
    link::CurrentController().disconnectTransfer();
    console->settle();
    auto* connect = console->child<QPushButton>("Button62");
    auto* disconnect = console->child<QPushButton>("Button63");
    ASSERT_TRUE(connect->isEnabled());
    ASSERT_FALSE(disconnect->isEnabled());
    ProbedApplication::resetNested();
    std::atomic<bool> done{false};
    bool opened = false;
    std::thread worker([&] {
        opened = link::CurrentController().connectTransfer(false);
        done = true;
    });
    // Nothing is dispatched here: a worker that handed a step to the GUI thread would not end.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done.load() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(done.load());
    worker.join();
    EXPECT_TRUE(opened);
    EXPECT_TRUE(connect->isEnabled());
    EXPECT_TRUE(console->settle());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !connect->isEnabled(); }, 5000));
    EXPECT_TRUE(disconnect->isEnabled());
    EXPECT_EQ(nested(), 0);

    const link::LinkConsole kept = link::CurrentController().linkConsole();
    ASSERT_TRUE(kept.address && kept.singleGroupText);
    console.reset();
    std::string address, group;
    std::thread([&] {
        address = kept.address();
        group = kept.singleGroupText();
    }).join();
    EXPECT_EQ(address, link::CurrentController().state().ControllerIp);
    EXPECT_EQ(group, link::CurrentController().threadGroupName());
    EXPECT_EQ(kept.address(), link::CurrentController().state().ControllerIp);
}

TEST_F(ConsoleProbeTest, GlobalArrayRoundTripRunsWithoutANestedLoop)
{
    open();
    console->openPage("TSGA");
    auto* texts = console->child<QTableWidget>("StringGrid2");
    auto* numbers = console->child<QTableWidget>("StringGrid3");
    Console::editCell(texts, 5, 1, "hello world");
    Console::editCell(numbers, 7, 1, "2.5");
    Console::editCell(numbers, 999, 1, "-1e-3");
    sim().clearRequestLog();
    ProbedApplication::resetNested();

    console->click("Button5");
    EXPECT_EQ(nested(), 0);
    EXPECT_EQ(callsOf("GlobalArraySet").size(), 100u);
    EXPECT_EQ(sim().apiCall("GlobalArrayGet(5, char *)\n\r"), "0,hello world,EndOfAPI");
    console->click("Button10");
    EXPECT_EQ(nested(), 0);
    EXPECT_EQ(callsOf("DoubleGlobalArraySet").size(), 1000u);
    EXPECT_EQ(sim().apiCall("DoubleGlobalArrayGet(7, double *)\n\r"), "0,2.5,EndOfAPI");

    texts->item(5, 1)->setText("changed here");
    numbers->item(7, 1)->setText(QString());
    sim().clearRequestLog();
    // The buttons are off while an action runs, and come back at its end.
    QTest::mouseClick(console->child<QPushButton>("Button4"), Qt::LeftButton);
    EXPECT_FALSE(console->child<QPushButton>("Button8")->isEnabled());
    console->settle();
    EXPECT_TRUE(console->child<QPushButton>("Button8")->isEnabled());
    console->click("Button8");
    EXPECT_EQ(nested(), 0);
    EXPECT_EQ(callsOf("GlobalArrayGet").size(), 100u);
    EXPECT_EQ(callsOf("DoubleGlobalArrayGet").size(), 1000u);
    EXPECT_EQ(sim().requestLog().size(), 1100u);
    EXPECT_EQ(texts->item(5, 1)->text(), "hello world");
    EXPECT_EQ(numbers->item(7, 1)->text(), "2.5");
    EXPECT_EQ(numbers->item(999, 1)->text(), "-0.001");
    EXPECT_FALSE(console->logged("Entrée")) << console->logText().toStdString();
}

// Initialise, home, an absolute move and the status line of the single group.
TEST_F(ConsoleProbeTest, SingleGroupMoveRunsWithoutANestedLoop)
{
    open();
    console->openPage("TSSingle");
    ASSERT_EQ(console->child<QComboBox>("CBsingle")->currentText(), "GROUP3");
    sim().clearRequestLog();
    ProbedApplication::resetNested();

    console->click("ButtonInitSingle");
    EXPECT_EQ(callsOf("GroupInitialize"), (std::vector<std::vector<std::string>>{{"GROUP3"}}));
    ASSERT_TRUE(console->child<QPushButton>("ButtonOrigineSingle")->isEnabled());
    console->click("ButtonOrigineSingle");
    ASSERT_TRUE(waitFor([&] { return console->child<QWidget>("GroupBoxAbsoluSingle")->isEnabled(); }, 8000));
    EXPECT_EQ(callsOf("GroupHomeSearch"), (std::vector<std::vector<std::string>>{{"GROUP3"}}));

    sim().clearRequestLog();
    console->type("Edit6", "2.5");
    console->click("ButtonAbsoluSingle");
    ASSERT_TRUE(waitFor([&] {
        const auto p = sim().positions("GROUP3");
        return !p.empty() && std::fabs(p[0] - 2.5) < 1e-9 && sim().groupStatus("GROUP3") == 12;
    }));
    const auto moves = callsOf("GroupMoveAbsolute");
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0][0], "GROUP3");
    EXPECT_DOUBLE_EQ(number(moves[0][1]), 2.5);
    // The position display shows where the group went.
    EXPECT_TRUE(waitFor([&] { return console->child<QLineEdit>("Edit4")->text() == "2.500000"; }));

    sim().clearRequestLog();
    console->click("Buttonstatus");
    EXPECT_EQ(callsOf("GroupStatusGet").size(), 2u);  // the line, then the refresh of the page
    EXPECT_EQ(callsOf("GroupStatusStringGet").size(), 1u);
    EXPECT_TRUE(console->logText().contains("\"  [12]")) << console->logText().toStdString();
    EXPECT_EQ(nested(), 0);
}

// "Tuer" le groupe goes out while a move of the same page runs: a move's call ends only when the
// move does, so a kill that waited behind it in the window's queue would stop nothing.
TEST_F(ConsoleProbeTest, KillReachesTheControllerWhileAMoveRuns)
{
    open();
    console->openPage("TSSingle");
    console->click("ButtonInitSingle");
    console->click("ButtonOrigineSingle");
    ASSERT_TRUE(waitFor([&] { return console->child<QWidget>("GroupBoxAbsoluSingle")->isEnabled(); }, 8000));
    console->settle();

    sim().setTimeScale(1.0);
    sim().clearRequestLog();
    console->type("Edit6", "40");
    QTest::mouseClick(console->child<QPushButton>("ButtonAbsoluSingle"), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return sim().groupStatus("GROUP3") == 44; }, 5000));
    QTest::mouseClick(console->child<QPushButton>("ButtonKillSingle"), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !callsOf("GroupKill").empty(); }, 3000));
    EXPECT_TRUE(waitFor([&] { return sim().groupStatus("GROUP3") == 7; }, 3000));
    const auto p = sim().positions("GROUP3");
    ASSERT_FALSE(p.empty());
    EXPECT_LT(p[0], 39.0);  // stopped on its way
    sim().setTimeScale(0.01);
    console->settle();
}

// "Read Gathering.dat": the file fetched from the controller by one task and charted.
TEST_F(ConsoleProbeTest, GatheringReadRunsWithoutANestedLoop)
{
    ASSERT_TRUE(link::CurrentController().connectTransfer(true));
    std::string rel = mvx::link::CurrentController().state().RemoteGatheringDir;
    while (!rel.empty() && rel.front() == '/') rel.erase(0, 1);
    std::string file = "0.001\r\nA\tB\t\r\n";
    for (int k = 0; k < 25; ++k) file += std::to_string(k) + "\t" + std::to_string(2 * k) + "\t\r\n";
    sim().writeFile(rel + "/Gathering.dat", file);
    maint::TFshowgathering viewer(nullptr, link::CurrentController());
    viewer.show();
    // The window reads the file once by itself when it is shown.
    ASSERT_TRUE(waitFor([&] { return viewer.columnCount() == 2 && !viewer.busy(); }));

    file += "25\t50\t\r\n";
    sim().writeFile(rel + "/Gathering.dat", file);
    const std::size_t ftpBefore = sim().ftpLog().size();
    ProbedApplication::resetNested();
    QTest::mouseClick(viewer.findChild<QPushButton*>("Button1"), Qt::LeftButton);
    EXPECT_TRUE(viewer.busy());
    ASSERT_TRUE(waitFor([&] { return !viewer.busy(); }));
    EXPECT_EQ(nested(), 0);
    int retrieved = 0;
    for (const KvxFtpCommand& c : sim().ftpLog(ftpBefore))
        if (c.command == "RETR") {
            ++retrieved;
            EXPECT_NE(c.argument.find("Gathering.dat"), std::string::npos) << c.argument;
        }
    EXPECT_EQ(retrieved, 1);
    EXPECT_EQ(viewer.series(1)->count(), 26);
    EXPECT_DOUBLE_EQ(viewer.series(1)->at(25).y(), 50.0);
    EXPECT_TRUE(viewer.statusText().isEmpty()) << viewer.statusText().toStdString();
    viewer.hide();
}

}  // namespace
}  // namespace mvx::test
