// The digital and analog I/O pages against the simulator: reads, writes with their masks per
// model, the poll, and the analog channels.
#include "link/controller.h"
#include "pages_fixture.h"
#include "loopprobe.h"

#include "maintenance/page_io.h"
#include "maintenance/maintenanceregistry.h"
#include "maintenance/maintenancewindow.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>

namespace mvx::test {
namespace {

class IoPageTest : public PagesTest {
protected:
    void openPage(const char* name)
    {
        maint::registerIoPages();
        host = std::make_unique<QWidget>();
        // The registry returns a factory for the page name, which is called at once with the
        // shared context and the host as parent.
        page = maint::findMaintenancePage(name)(ctx, host.get());
        ctx.pages = {page};
        host->show();
        // The page is told the model held in the running controller's state, which is ModelD under
        // IoModelDTest and the suite's default model otherwise.
        page->windowShown(mvx::link::CurrentController().state().ControllerModel.load());
        ctx.show(page);
    }
    void TearDown() override
    {
        // The host, and with it the page created under it, goes before the base teardown, while
        // the context and simulator it talks to still exist.
        host.reset();
        PagesTest::TearDown();
    }
    template <class T = QWidget>
    T* w(const QString& name)
    {
        T* x = page->findChild<T*>(name);
        // EXPECT rather than ASSERT keeps the test going; the object name is streamed into the
        // failure so a renamed widget is easy to spot.
        EXPECT_NE(x, nullptr) << name.toStdString();
        return x;
    }
    void click(const QString& name)
    {
        QTest::mouseClick(w<QPushButton>(name), Qt::LeftButton);
        // Settling after the click lets the page's queued requests and replies finish before the
        // caller checks the simulator or the boxes.
        settle();
    }
    bool settle() { return Settle(ctx); }
    void setOutputs(const std::string& port, int bits, const std::vector<int>& on)
    {
        // Each box is named "<port>.<bit>" with bits counted from 1, so "GPIO1.DO.3" is bit 3 of
        // GPIO1.DO; every box of the port is zeroed before the listed ones are set, so values left
        // by an earlier row cannot leak into the next write.
        for (int b = 1; b <= bits; ++b) w<QSpinBox>(QString::fromStdString(port + "." + std::to_string(b)))->setValue(0);
        for (int b : on) w<QSpinBox>(QString::fromStdString(port + "." + std::to_string(b)))->setValue(1);
    }

    PagesContext ctx;
    std::unique_ptr<QWidget> host;
    // Not owned here; its lifetime follows the host widget.
    maint::MaintenancePage* page = nullptr;
};

// One write case of a digital output port: how many bit boxes it has, which 1-based bits are
// switched on, the button that sends the port, and the mask and value expected in the
// GPIODigitalSet call.
struct WriteRow {
    const char* port;
    int bits;
    std::vector<int> on;
    const char* button;
    // The value is the sum of 2^(b−1) over the bits on: {1, 3, 8} gives 1 + 4 + 128 = 133, {1, 6}
    // gives 1 + 32 = 33, and all 16 bits give 65535.
    unsigned value, mask;
};


TEST_F(IoPageTest, DigitalPageReadsBitsAndWritesItsPortsWithTheirMasks)
{
    openPage("TSIO");
    // Before any read the input boxes show "X".
    EXPECT_EQ(w<QLineEdit>("GPIO1.DI.1")->text(), "X");
    // 5 is binary 101, so GPIO1.DI bits 1 and 3 read 1 and bit 2 reads 0; 0x8001 sets bits 1 and
    // 16 of GPIO4.DI, leaving bit 15 at 0.
    sim().setDigitalInput("GPIO1.DI", 5);
    sim().setDigitalInput("GPIO4.DI", 0x8001);
    click("Button45");
    EXPECT_EQ(w<QLineEdit>("GPIO1.DI.1")->text(), "1");
    EXPECT_EQ(w<QLineEdit>("GPIO1.DI.2")->text(), "0");
    EXPECT_EQ(w<QLineEdit>("GPIO1.DI.3")->text(), "1");
    EXPECT_EQ(w<QLineEdit>("GPIO4.DI.16")->text(), "1");
    EXPECT_EQ(w<QLineEdit>("GPIO4.DI.15")->text(), "0");

    const WriteRow rows[] = {
        {"GPIO1.DO", 8, {1, 3, 8}, "SpeedButtn10", 133, 255},
        {"GPIO3.DO", 6, {1, 6}, "SpeedButton11", 33, 255},
        {"GPIO4.DO", 16, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, "SpeedButton12", 65535, 65535},
    };
    for (const WriteRow& r : rows) {
        SCOPED_TRACE(r.port);
        setOutputs(r.port, r.bits, r.on);
        // Clearing the log makes callsOf see only the calls sent by this row's click.
        sim().clearRequestLog();
        click(r.button);
        const auto set = callsOf("GPIODigitalSet");
        ASSERT_EQ(set.size(), 1u);
        // The call's arguments are, in order, the port name, the mask and the value, all as
        // decimal text.
        EXPECT_EQ(set[0][0], r.port);
        EXPECT_EQ(set[0][1], std::to_string(r.mask));
        EXPECT_EQ(set[0][2], std::to_string(r.value));
        EXPECT_EQ(sim().digital(r.port), r.value);
    }
    // The outputs read back into the boxes.
    setOutputs("GPIO1.DO", 8, {});
    click("Button45");
    EXPECT_EQ(w<QSpinBox>("GPIO1.DO.8")->value(), 1);
    EXPECT_EQ(w<QSpinBox>("GPIO1.DO.2")->value(), 0);
}

TEST_F(IoPageTest, PollReadsUntilReleasedKeepsEditsAndLogsARepeatedFailureOnce)
{
    openPage("TSIO");
    // This button latches the poll; it is checked while polling.
    auto* poll = w<QPushButton>("SpeedButton9");
    // Zeroes the nested-delivery counter read at the end of the test, so only deliveries during
    // this poll are counted.
    ProbedApplication::resetNested();
    poll->click();
    // The single-read button is disabled for as long as the poll runs.
    EXPECT_FALSE(w("Button45")->isEnabled());
    sim().setDigitalInput("GPIO2.DI", 2);
    // The value 2 sets only bit 2 of GPIO2.DI; waitFor keeps processing events until the poll has
    // shown it or the wait times out.
    EXPECT_TRUE(waitFor([&] { return w<QLineEdit>("GPIO2.DI.2")->text() == "1"; }));
    // A box being edited is not overwritten by the poll before "Changer".
    w<QSpinBox>("GPIO3.DO.2")->setValue(1);
    // The wait lets several poll ticks pass over the edited box.
    QTest::qWait(350);
    EXPECT_EQ(w<QSpinBox>("GPIO3.DO.2")->value(), 1);

    KvxFault f;
    f.function = "GPIODigitalGet";
    f.kind = "error";
    f.code = -8;
    // From here every GPIODigitalGet answers with error code −8, so each tick's reads fail.
    sim().setFault(f);
    ctx.clearLog();
    QTest::qWait(600);
    // Over 600 ms of failing ticks the log holds seven lines, so a failure that repeats on the
    // same port is logged only the first time.
    EXPECT_EQ(ctx.lines.size(), 7u);  // one line per port, not one per tick
    ASSERT_FALSE(ctx.lines.empty());
    // rfind with position 0 is a prefix test: the first line must begin with the port name
    // GPIO1.DI.
    EXPECT_EQ(ctx.lines[0].rfind("GPIO1.DI : ", 0), 0u) << ctx.lines[0];
    EXPECT_TRUE(boxes.empty());  // never a modal box from the timer
    // Each tick's reads ran on the window's worker: no tick ran the event loop again.
    EXPECT_EQ(ProbedApplication::nestedDeliveries(), 0);
    // With the faults cleared, any read seen after hiding the page would succeed and be logged, so
    // the empty request log below shows that the poll stopped rather than that its reads failed.
    sim().clearFaults();

    // Leaving the page stops the poll.
    page->pageHidden();
    settle();
    EXPECT_FALSE(poll->isChecked());
    EXPECT_TRUE(w("Button45")->isEnabled());
    sim().clearRequestLog();
    QTest::qWait(300);
    // Three hundred milliseconds with no GPIODigitalGet shows that no tick survived the hide.
    EXPECT_TRUE(callsOf("GPIODigitalGet").empty());
}

// The console window itself, showing one digital page with its poll latched, then another page.
struct ConsoleOnIoPage {
    // The order matters: the page is made current before its poll button is clicked, and the input
    // field is looked up last, on the page shown; every lookup goes by object name.
    explicit ConsoleOnIoPage(const char* pageName, const char* pollButton, const char* inputField)
    {
        maint::registerIoPages();
        window = std::make_unique<maint::TFmain_KVX>(nullptr, mvx::link::CurrentController());
        window->show();
        tabs = window->findChild<QTabWidget*>();
        ioPage = window->findChild<QWidget*>(pageName);
        tabs->setCurrentWidget(ioPage);
        QTest::mouseClick(ioPage->findChild<QPushButton*>(pollButton), Qt::LeftButton);
        field = ioPage->findChild<QLineEdit*>(inputField);
    }
    ~ConsoleOnIoPage()
    {
        // The window is closed only if the test has not closed it already.
        if (window->isVisible()) window->close();
    }
    bool polling(const char* pollButton) const { return ioPage->findChild<QPushButton*>(pollButton)->isChecked(); }
    // Switching to the general tab is what hides the I/O page.
    void showGeneralPage() { tabs->setCurrentWidget(window->findChild<QWidget*>("TSgeneral")); }

    // The window owns the tab widget, the page and the field; the raw pointers are only valid
    // while it lives.
    std::unique_ptr<maint::TFmain_KVX> window;
    QTabWidget* tabs = nullptr;
    QWidget* ioPage = nullptr;
    QLineEdit* field = nullptr;
};

// Leaving the digital page of a C or Q controller stops its poll.
TEST_F(IoPageTest, LeavingTheDigitalPageInTheConsoleStopsItsPoll)
{
    ConsoleOnIoPage console("TSIO", "SpeedButton9", "GPIO2.DI.2");
    sim().setDigitalInput("GPIO2.DI", 2);
    // Seeing bit 2 of GPIO2.DI arrive shows the poll was running before the tab changes.
    EXPECT_TRUE(waitFor([&] { return console.field->text() == "1"; }));
    console.showGeneralPage();
    // On this model, switching to another tab unlatches the poll button.
    EXPECT_FALSE(console.polling("SpeedButton9"));
    sim().clearRequestLog();
    QTest::qWait(300);
    EXPECT_TRUE(callsOf("GPIODigitalGet").empty());
}

TEST_F(IoPageTest, AnalogPageReadsGainsInputsAndOutputsAndRefusesOutOfRange)
{
    openPage("TabSheet1");
    // Every channel name sent below starts with the port shown in this field.
    EXPECT_EQ(w<QLineEdit>("Edit172")->text(), "GPIO2");
    // The extensions box starts unchecked for this model, so only inputs 1 to 4 are in use.
    EXPECT_FALSE(w<QCheckBox>("CheckBox1")->isChecked());
    sim().setAnalogInput("GPIO2.ADC1", 2.5);
    sim().clearRequestLog();
    click("Button50");
    // The reading is shown with eight decimals.
    EXPECT_EQ(w<QLineEdit>("EditADC1")->text(), "2.50000000");
    // Without the extensions, inputs 5 to 8 are not read.
    for (const auto& c : callsOf("GPIOAnalogGet")) EXPECT_EQ(c[0].find("ADC5"), std::string::npos);

    auto* bar = w<QSlider>("TrackBar1");
    // The slider and Edit62 follow each other both ways; both pairs seen here fit volts = (slider
    // − 5000) / 500: 7500 gives 5.000 and −2.5 gives 3750.
    bar->setValue(7500);
    EXPECT_EQ(w<QLineEdit>("Edit62")->text(), "5.000");
    w<QLineEdit>("Edit62")->setText("-2.5");
    // Invoking the signal by name emits editingFinished as if the user had left the field.
    QMetaObject::invokeMethod(w<QLineEdit>("Edit62"), "editingFinished");
    EXPECT_EQ(bar->value(), 3750);
    w<QLineEdit>("Edit63")->setText("12");
    QMetaObject::invokeMethod(w<QLineEdit>("Edit63"), "editingFinished");
    // A voltage of 12 is refused: the field falls back to 0.000 and the message is logged.
    EXPECT_EQ(w<QLineEdit>("Edit63")->text(), "0.000");
    EXPECT_TRUE(ctx.logged("Tension incorrecte"));

    sim().clearRequestLog();
    click("Button51");
    // One click sends four GPIOAnalogSet calls, and DAC1 takes the −2.5 left in Edit62.
    EXPECT_EQ(callsOf("GPIOAnalogSet").size(), 4u);
    EXPECT_DOUBLE_EQ(sim().analog("GPIO2.DAC1"), -2.5);
    // One value out of range: no output changes.
    w<QLineEdit>("Edit64")->setText("10.5");
    sim().clearRequestLog();
    click("Button51");
    // The range check covers every value before any is sent, so the one bad field stops all four
    // writes.
    EXPECT_TRUE(callsOf("GPIOAnalogSet").empty());

    // Gains: typed text is sent as its integer; a text that is not a gain is refused.
    auto* gain = w<QComboBox>("ComboBox2");
    sim().clearRequestLog();
    gain->setCurrentText("4");
    // setCurrentText does not emit textActivated, so the test emits it by hand with the same text.
    QMetaObject::invokeMethod(gain, "textActivated", Q_ARG(QString, "4"));
    settle();
    const auto sets = callsOf("GPIOAnalogGainSet");
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0][0], "GPIO2.ADC2");
    EXPECT_EQ(sets[0][1], "4");
    gain->setCurrentText("x");
    QMetaObject::invokeMethod(gain, "textActivated", Q_ARG(QString, "x"));
    settle();
    // The count stays at one: "x" sent no gain.
    EXPECT_EQ(callsOf("GPIOAnalogGainSet").size(), 1u);

    // With the extensions, inputs 5 to 8 are shown and read.
    w<QCheckBox>("CheckBox1")->setChecked(true);
    // Checking the box shows the group for input 5 at once, before any read.
    EXPECT_TRUE(w("GroupBoxADC5")->isVisible());
    sim().clearRequestLog();
    click("Button50");
    bool five = false;
    // At least one read must name GPIO2.ADC5.
    for (const auto& c : callsOf("GPIOAnalogGet")) five = five || c[0] == "GPIO2.ADC5";
    EXPECT_TRUE(five);
}

class IoModelDTest : public IoPageTest {
protected:
    // Runs once before the suite's tests, so every test below talks to a simulator started as
    // model D.
    static void SetUpTestSuite() { StartSim("D", ModelD); }
};

TEST_F(IoModelDTest, DigitalPageOfModelDWritesItsPortsAndTheExtensionsAreForced)
{
    openPage("TSIOD");
    // {2} gives 2 under mask 255, and {16} gives 2^15 = 32768 under mask 65535.
    const WriteRow rows[] = {
        {"GPIO5.DO", 16, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, "SpeedButton7", 65535, 65535},
        {"GPIO3.DO", 8, {2}, "SpeedButton5", 2, 255},
        {"GPIO6.DO", 16, {16}, "SpeedButton8", 32768, 65535},
    };
    for (const WriteRow& r : rows) {
        SCOPED_TRACE(r.port);
        setOutputs(r.port, r.bits, r.on);
        sim().clearRequestLog();
        click(r.button);
        const auto set = callsOf("GPIODigitalSet");
        ASSERT_EQ(set.size(), 1u);
        // The port argument is not checked in these rows; the simulator's port value is.
        EXPECT_EQ(set[0][1], std::to_string(r.mask));
        EXPECT_EQ(set[0][2], std::to_string(r.value));
        EXPECT_EQ(sim().digital(r.port), r.value);
    }
    // 0x100 is bit 9 of GPIO6.DI.
    sim().setDigitalInput("GPIO6.DI", 0x100);
    click("Buttonles");
    EXPECT_EQ(w<QLineEdit>("GPIO6.DI.9")->text(), "1");
    // A read that succeeds logs nothing.
    EXPECT_TRUE(ctx.lines.empty());

    // The digital page is destroyed before the analog page is opened in a fresh host.
    host.reset();
    openPage("TabSheet1");
    EXPECT_TRUE(w<QCheckBox>("CheckBox1")->isChecked());
    // On model D the extensions are forced on: the box is checked and hidden.
    EXPECT_FALSE(w<QCheckBox>("CheckBox1")->isVisible());
}


// The digital page of a D or RL controller keeps polling while another page is shown, until the
// window closes.
TEST_F(IoModelDTest, TheDigitalPollOfModelDGoesOnWhileAnotherPageIsShown)
{
    ConsoleOnIoPage console("TSIOD", "SpeedButton4", "GPIO6.DI.9");
    sim().setDigitalInput("GPIO6.DI", 0);
    // Waiting for 0 shows the first poll read has come back.
    EXPECT_TRUE(waitFor([&] { return console.field->text() == "0"; }));
    console.showGeneralPage();
    // Unlike the TSIO page, this poll stays latched when another tab is shown.
    EXPECT_TRUE(console.polling("SpeedButton4"));
    sim().setDigitalInput("GPIO6.DI", 0x100);
    EXPECT_TRUE(waitFor([&] { return console.field->text() == "1"; }));
    // Closing the window ends the poll; the console's destructor then skips its own close.
    console.window->close();
    sim().clearRequestLog();
    QTest::qWait(300);
    EXPECT_TRUE(callsOf("GPIODigitalGet").empty());
}

}  // namespace
}  // namespace mvx::test
