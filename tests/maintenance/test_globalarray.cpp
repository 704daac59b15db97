// Global arrays read and written against the simulator; the "Site" page fetched from its web server.
#include "datacontext.h"
#include "maintenance/page_globalarray.h"
#include "tests/support/simlink.h"

#include <QEventLoop>
#include <QLineEdit>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

#include <unistd.h>

using namespace mvx;
using namespace mvx::maint;

namespace {

// mCtx is declared after mDir, and members are built in that order, so the temporary folder exists
// before the settings path inside it is used.
class GlobalArraySim : public test::SimLinkTest {
protected:
    QTemporaryDir mDir;
    test::DataContext mCtx{mDir.filePath("s.ini").toStdString()};
};

// Asks the simulator's control channel for one global entry and returns the raw answer, so a test
// can check what the controller holds without going through the page.
std::string controlGlobal(test::KvxSim& sim, int index)
{
    return sim.controlRaw("{\"cmd\": \"global\", \"index\": " + std::to_string(index) + "}");
}

TEST_F(GlobalArraySim, TextArrayWritesEveryEntryAndReadsThemBack)
{
    GlobalArrayPage page(mCtx, nullptr);
    // The text grid has 100 rows, and the first column shows each row's index.
    EXPECT_EQ(page.textGrid()->item(99, 0)->text(), "99");
    page.textGrid()->item(5, 1)->setText("hello world");
    page.Button5Click();
    ASSERT_TRUE(test::Settle(mCtx));
    // Writing sends one GlobalArraySet per row, all 100 of them, not just the changed one.
    EXPECT_EQ(requestsOf("GlobalArraySet(").size(), 100u);
    EXPECT_NE(controlGlobal(sim(), 5).find("hello world"), std::string::npos);

    page.textGrid()->item(5, 1)->setText("changed locally");
    page.Button4Click();
    ASSERT_TRUE(test::Settle(mCtx));
    // Reading replaces the local edit with the controller's value.
    EXPECT_EQ(page.textGrid()->item(5, 1)->text(), "hello world");
    EXPECT_EQ(requestsOf("GlobalArrayGet(").size(), 100u);
    EXPECT_TRUE(mCtx.lines.isEmpty()) << mCtx.lines.join("\n").toStdString();
}

TEST_F(GlobalArraySim, TooLongTextSendsNothing)
{
    GlobalArrayPage page(mCtx, nullptr);
    // 256 characters are too many for one entry: the write is stopped before any request goes out,
    // and the log line names row 3.
    page.textGrid()->item(3, 1)->setText(QString(256, QLatin1Char('a')));
    page.Button5Click();
    ASSERT_TRUE(test::Settle(mCtx));
    EXPECT_TRUE(requestsOf("GlobalArraySet(").empty());
    ASSERT_EQ(mCtx.lines.size(), 1);
    EXPECT_TRUE(mCtx.lines[0].contains("3"));
}

TEST_F(GlobalArraySim, NumberArrayRoundTripAndUnreadableRowsAsZero)
{
    GlobalArrayPage page(mCtx, nullptr);
    page.numberGrid()->item(7, 1)->setText("2.5");
    // The number grid has 1000 rows; row 999 is the last.
    page.numberGrid()->item(999, 1)->setText("-1e-3");
    page.Button10Click();
    ASSERT_TRUE(test::Settle(mCtx));
    EXPECT_EQ(requestsOf("DoubleGlobalArraySet(").size(), 1000u);
    page.numberGrid()->item(7, 1)->setText("");
    page.Button8Click();
    ASSERT_TRUE(test::Settle(mCtx));
    EXPECT_EQ(page.numberGrid()->item(7, 1)->text(), "2.5");
    // Values read back are shown in plain form: -1e-3 comes back as "-0.001".
    EXPECT_EQ(page.numberGrid()->item(999, 1)->text(), "-0.001");
    // A row never written reads as 0.
    EXPECT_EQ(page.numberGrid()->item(8, 1)->text(), "0");

    // A row that is not a number is written as 0, and named.
    sim().clearRequestLog();
    page.numberGrid()->item(12, 1)->setText("1,5");
    page.Button10Click();
    ASSERT_TRUE(test::Settle(mCtx));
    EXPECT_EQ(requestsOf("DoubleGlobalArraySet(").size(), 1000u);
    // "1,5" is not a number, so it is sent as 0; the other 999 rows are still written.
    EXPECT_EQ(requestsOf("DoubleGlobalArraySet(12, 0)").size(), 1u);
    ASSERT_EQ(mCtx.lines.size(), 1);
    EXPECT_TRUE(mCtx.lines[0].contains("12") && mCtx.lines[0].contains("1,5")) << mCtx.lines[0].toStdString();
}

TEST_F(GlobalArraySim, ReadStopsWhenTheControllerStopsAnswering)
{
    GlobalArrayPage page(mCtx, nullptr);
    page.textGrid()->item(0, 1)->setText("kept");
    test::KvxFault fault;
    fault.function = "GlobalArrayGet";
    // The simulator stops answering GlobalArrayGet, and the short socket timeout below keeps the
    // wait brief.
    fault.kind = "noreply";
    sim().setFault(fault);
    mvx::link::CurrentController().state().MinSocketTimeout.store(0.2);
    page.Button4Click();
    ASSERT_TRUE(test::Settle(mCtx));
    // Reading stops after the first unanswered request; the grid keeps its local text, and the log
    // names the row.
    EXPECT_EQ(page.textGrid()->item(0, 1)->text(), "kept");
    EXPECT_EQ(requestsOf("GlobalArrayGet(").size(), 1u);
    EXPECT_TRUE(mCtx.lines.join("\n").contains("0"));
}

// Waits in a running event loop: the browser engine's work runs as soon as it is posted
// (QTest::qWaitFor sleeps between its turns, which slows a page load by seconds).
bool RunUntil(const std::function<bool()>& done, int ms)
{
    // When the condition already holds, no event loop is started.
    if (done()) return true;
    QEventLoop loop;
    QTimer poll, limit;
    // Polls every 5 ms while the loop keeps delivering events; the single-shot limit ends the wait
    // after ms milliseconds.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll.start(5);
    limit.setSingleShot(true);
    limit.start(ms);
    loop.exec();
    // The result comes from the condition itself, so a timeout gives false.
    return done();
}

TEST_F(GlobalArraySim, SitePageLoadsOnceAndNavigates)
{
    // Whether the site page has loaded once is shared by all pages, so it is cleared for a fresh
    // start.
    SitePage::resetLoadedForTests();
    SitePage page(mCtx, nullptr);
    // Nothing shown yet: no browser engine, and nothing to go back or forward to.
    EXPECT_EQ(page.browser(), nullptr);
    // Before the page is shown, going forward and refreshing only set a status text.
    page.ButtonsuivantClick();
    EXPECT_EQ(page.statusText(), QString::fromUtf8("Pas d'élément suivant"));
    page.Button74Click();
    EXPECT_EQ(page.statusText(), QString::fromUtf8("vous ne pouvez pas rafraichir cette page"));

    const QString home = QString::fromStdString("http://" + sim().address() + "/");
    const QString status = home + "status.html";
    auto settle = [&] { return RunUntil([&] { return !page.loading(); }, 20000); };
    // The first show creates the browser and loads the controller's home page.
    page.TabSheet4Show();
    ASSERT_TRUE(settle());
    ASSERT_NE(page.browser(), nullptr);
    EXPECT_TRUE(SitePage::pageLoadedOnce());
    // Without its sandbox (root, or asked so) the engine runs with the program's rights: said.
    const bool sandboxOff = ::geteuid() == 0 || qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX");
    // Exactly one log line says the engine runs without its sandbox, and only when running as root
    // or when the sandbox is turned off through the environment.
    EXPECT_EQ(mCtx.lines.filter("sans son bac à sable").size(), sandboxOff ? 1 : 0) << mCtx.lines.join('|').toStdString();
    EXPECT_EQ(page.statusText(), "KVX controller");
    EXPECT_EQ(page.addressField()->text(), home);

    // Shown again: no reload.
    page.TabSheet4Show();
    EXPECT_FALSE(page.loading());

    page.addressField()->setText(status);
    // Pressing Enter in the address field loads the typed address.
    page.Edit143KeyPress();
    ASSERT_TRUE(settle());
    EXPECT_EQ(page.statusText(), "KVX status");
    EXPECT_EQ(page.addressField()->text(), status);

    page.ButtonprecedentClick();
    // Back returns to the home page; one more back finds nothing earlier and only sets a status.
    ASSERT_TRUE(RunUntil([&] { return page.addressField()->text() == home && !page.loading(); }, 20000));
    EXPECT_EQ(page.statusText(), "KVX controller");
    page.ButtonprecedentClick();
    EXPECT_EQ(page.statusText(), QString::fromUtf8("Pas d'élément précédent"));
    page.ButtonsuivantClick();
    ASSERT_TRUE(RunUntil([&] { return page.addressField()->text() == status && !page.loading(); }, 20000));
    EXPECT_EQ(page.statusText(), "KVX status");
    page.ButtonsuivantClick();
    EXPECT_EQ(page.statusText(), QString::fromUtf8("Pas d'élément suivant"));

    // Refresh reloads the current page, the status page.
    page.Button74Click();
    ASSERT_TRUE(settle());
    EXPECT_EQ(page.statusText(), "KVX status");

    // Only web addresses are opened.
    page.addressField()->setText("file:///etc/passwd");
    page.Edit143KeyPress();
    EXPECT_FALSE(page.loading());
    // A file address is refused at once with no load started.
    EXPECT_EQ(page.statusText(), "Cannot open file:///etc/passwd");

    // Nothing listens there: the failure is said and the address field keeps what was typed.
    const QString dead = QString::fromStdString("http://" + sim().address() + ":1/");
    page.addressField()->setText(dead);
    page.Edit143KeyPress();
    ASSERT_TRUE(settle());
    EXPECT_EQ(page.statusText(), "Cannot open " + dead);
    EXPECT_EQ(page.addressField()->text(), dead);
}

}  // namespace

namespace {

TEST(SitePageOffline, InSimulationTheAddressIsOnlyShown)
{
    QTemporaryDir dir;
    test::DataContext ctx(dir.filePath("s.ini").toStdString());
    SitePage::resetLoadedForTests();
    // The controller is marked unusable for this test, and the old value is put back at the end.
    const int usable = mvx::link::CurrentController().state().ControllerUsable.exchange(0);
    SitePage page(ctx, nullptr);
    page.TabSheet4Show();
    EXPECT_FALSE(page.loading());
    // With no controller to reach, the page only shows the controller's IP address and starts no
    // load.
    EXPECT_EQ(page.addressField()->text().toStdString(), mvx::link::CurrentController().state().ControllerIp);
    mvx::link::CurrentController().state().ControllerUsable.store(usable);
}

}  // namespace
