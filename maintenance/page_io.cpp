/*
 * Digital and analog input/output maintenance pages, registered under their names in
 * registerIoPages. A digital page is built from a port table: each input bit gets a read-only
 * field and each output bit gets a 0/1 spin box. It reads every port in one background task,
 * either once or on a 100 ms poll timer, and writes one output port as a value and mask built from
 * its spin boxes. A per-port edited flag keeps the poll from overwriting output boxes the user has
 * changed until a write succeeds or a full read is done. The analog page reads gains, input values
 * and output voltages for channels named after its group field, writes four outputs from fields
 * tied to sliders, and sends a gain whenever a gain box's text changes.
 */
#include "page_io.h"

#include "pagecalls.h"
#include "link/linkstate.h"
#include "link/controller.h"
#include "core/inifile.h"
#include "consolesettings.h"
#include "link/api.h"
#include "base/numtext.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace mvx::maint {

namespace {

// Each entry gives the port name, its bit count, whether it is an output, the name of its change
// button, and the mask sent with a write; inputs have no button and mask 0.
constexpr std::array<DigitalPortSpec, 7> kTsioPorts{{
    {"GPIO1.DI", 8, false, nullptr, 0},
    {"GPIO2.DI", 6, false, nullptr, 0},
    {"GPIO3.DI", 6, false, nullptr, 0},
    {"GPIO4.DI", 16, false, nullptr, 0},
    {"GPIO1.DO", 8, true, "SpeedButtn10", 255},
    {"GPIO3.DO", 6, true, "SpeedButton11", 255},
    {"GPIO4.DO", 16, true, "SpeedButton12", 65535},
}};

// Port table for the second digital page; it has output ports of 16 bits whose boxes take two
// rows.
constexpr std::array<DigitalPortSpec, 6> kTsiodPorts{{
    {"GPIO3.DI", 8, false, nullptr, 0},
    {"GPIO5.DI", 16, false, nullptr, 0},
    {"GPIO6.DI", 16, false, nullptr, 0},
    {"GPIO3.DO", 8, true, "SpeedButton5", 255},
    {"GPIO5.DO", 16, true, "SpeedButton7", 65535},
    {"GPIO6.DO", 16, true, "SpeedButton8", 65535},
}};

// Passed as the timeout of every connection on these pages.
constexpr double kIoTimeout = 1.0;
// The largest absolute value, in volts, that fieldExit and Button51Click accept for an output.
constexpr double kMaxVolts = 10.0;

// Names a bit's widget after its port and 1-based bit number, for example "GPIO1.DI.3".
QString bitName(const char* port, int bit) { return QString("%1.%2").arg(port).arg(bit); }

}  // namespace

// Bit i of the result is set when bits[i] is nonzero; for example {1, 0, 1} gives 5. Entries past
// 32 are ignored so the shift never reaches the width of a 32-bit unsigned.
unsigned OutputValue(std::span<const int> bits)
{
    unsigned v = 0;
    for (std::size_t i = 0; i < bits.size() && i < 32; ++i)
        if (bits[i] != 0) v |= 1u << i;
    return v;
}


// ---------------------------------------------------------------------------------------------

DigitalIoPage::DigitalIoPage(MaintenanceContext& context, QWidget* parent, const char* pageName,
                             std::span<const DigitalPortSpec> ports, const char* pollButton, const char* readButton)
    : MaintenancePage(context, parent)
{
    // Builds one group box per port in table order, then the two read buttons and the poll timer.
    registerPageTexts();
    setObjectName(pageName);
    auto* top = new QVBoxLayout(this);
    // Inputs and outputs are numbered separately in the captions, each starting at 1.
    int inNumber = 0;
    int outNumber = 0;
    for (const DigitalPortSpec& spec : ports) {
        // The port starts with no widgets and not edited; it joins mPorts only after its widgets
        // are made.
        Port port{spec, {}, {}, false};
        const QString caption = spec.output ? QString("Sorties digitales %1 (%2)").arg(++outNumber).arg(spec.name)
                                            : QString("Entrées digitales  %1 (%2)").arg(++inNumber).arg(spec.name);
        auto* box = new QGroupBox(caption, this);
        // Both digital pages show some ports: the page name keeps the boxes apart.
        box->setObjectName(QString("GroupBox_") + pageName + "_" + spec.name);
        auto* grid = new QGridLayout(box);
        grid->setHorizontalSpacing(4);
        grid->setVerticalSpacing(4);
        for (int bit = 1; bit <= spec.bits; ++bit) {
            // Each bit's number stands left of its field, so a port takes one row (two for 16
            // bits, where bits 9 to 16 run from right to left) and the page fits a small screen.
            const int row = bit <= 8 ? 0 : 1;
            // Example: bit 1 goes to row 0, column 0; bit 8 to row 0, column 14; bit 9 to row 1,
            // column 14; bit 16 to row 1, column 0. The field sits one column right of its label.
            const int col = 2 * (bit <= 8 ? bit - 1 : 16 - bit);
            auto* label = new QLabel(QString::number(bit), box);
            label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            grid->addWidget(label, row, col);
            grid->setColumnStretch(col + 1, 1);
            if (spec.output) {
                auto* spin = new QSpinBox(box);
                spin->setObjectName(bitName(spec.name, bit));
                spin->setRange(0, 1);
                grid->addWidget(spin, row, col + 1);
                port.outputs.push_back(spin);
                // This port will take index mPorts.size() when it is pushed below, and mPorts only
                // grows here, so the captured index keeps pointing at it.
                const std::size_t index = mPorts.size();
                // Any change to an output box marks its port as edited so the poll stops
                // overwriting it.
                connect(spin, &QSpinBox::valueChanged, this, [this, index] { mPorts[index].edited = true; });
            } else {
                // "X" shows that the bit has not been read yet.
                auto* field = new QLineEdit("X", box);
                field->setObjectName(bitName(spec.name, bit));
                field->setReadOnly(true);
                field->setMinimumWidth(24);
                grid->addWidget(field, row, col + 1);
                port.inputs.push_back(field);
            }
        }
        if (spec.output) {
            auto* change = new QPushButton("Changer", box);
            change->setObjectName(spec.changeButton);
            // Column 16 is right of every bit, and for ports of more than 8 bits the button spans
            // both rows.
            grid->addWidget(change, 0, 16, spec.bits > 8 ? 2 : 1, 1);
            const QString name = spec.name;
            // The port name is captured, and writePort finds the port again by that name.
            connect(change, &QPushButton::clicked, this, [this, name] { writePort(name); });
        }
        top->addWidget(box);
        mPorts.push_back(std::move(port));
    }
    auto* buttons = new QHBoxLayout;
    mPollButton = new QPushButton("Lire les entrées", this);
    mPollButton->setObjectName(pollButton);
    // The poll button latches: its toggled signal turns the timer on and off through setPolling.
    mPollButton->setCheckable(true);
    mReadButton = new QPushButton("Lire les entrées et les sorties", this);
    mReadButton->setObjectName(readButton);
    buttons->addWidget(mPollButton);
    buttons->addWidget(mReadButton);
    top->addLayout(buttons);
    top->addStretch();

    mTimer = new QTimer(this);
    mTimer->setObjectName("Timer1");
    // 100 ms gives the ten reads a second that logPoll's comment assumes.
    mTimer->setInterval(100);
    connect(mTimer, &QTimer::timeout, this, &DigitalIoPage::pollTick);
    connect(mPollButton, &QPushButton::toggled, this, &DigitalIoPage::setPolling);
    connect(mReadButton, &QPushButton::clicked, this, &DigitalIoPage::readAll);
}

void DigitalIoPage::pageShown()
{
    // Position reading is stopped whenever a digital page comes into view.
    context().stopPositionReading();
    // The window stops every poll timer itself (reboot): the latched button follows.
    if (mPollButton->isChecked() && !mTimer->isActive()) setPolling(false);
}

// Leaving the page of the C and Q controllers stops its poll; the page of the D and RL
// controllers keeps polling while other pages are shown, until its button is released, a
// reboot or the window's close.
void DigitalIoPage::pageHidden()
{
    // Only the page registered as "TSIO" stops polling when it is hidden.
    if (objectName() == "TSIO") setPolling(false);
}

void DigitalIoPage::windowClosing() { setPolling(false); }

bool DigitalIoPage::polling() const { return mTimer->isActive(); }

void DigitalIoPage::setPolling(bool on)
{
    if (mPollButton->isChecked() != on) {
        // The blocker keeps setChecked from emitting toggled and calling this function a second
        // time.
        const QSignalBlocker block(mPollButton);
        mPollButton->setChecked(on);
    }
    // A full read cannot be started while polling.
    mReadButton->setEnabled(!on);
    // Each start or stop forgets the failures already reported, so the next run logs them once
    // again.
    mPollErrors.clear();
    if (on)
        mTimer->start();
    else
        mTimer->stop();
}

// Reads every port once and overwrites all output boxes. The flags are cleared again at the end,
// so edits made while the read ran are dropped as well, since their boxes now show the read
// values.
void DigitalIoPage::readAll()
{
    for (Port& p : mPorts) p.edited = false;
    readPorts(false, [this] {
        for (Port& p : mPorts) p.edited = false;
    });
}

// The tick flags are set before the read and cleared in its completion, which runs on the page's
// thread.
void DigitalIoPage::pollTick()
{
    // A tick that comes while the last one still waits for the controller is skipped.
    if (mTickRunning) return;
    mTickRunning = true;
    mTickFailed = false;
    readPorts(true, [this] {
        // The list of reported failures is cleared only after a tick with no failure, so a fault
        // that goes away and comes back is logged again.
        if (!mTickFailed) mPollErrors.clear();
        mTickRunning = false;
    });
}

namespace {
// Keys a failure by port and code, for example "GPIO1.DI#" followed by the code; a lost connection
// uses an empty port name.
QString pollKey(int code, const QString& port) { return port + "#" + QString::number(code); }
}  // namespace

// A failing poll would log ten lines a second: each failure once, none while it repeats.
void DigitalIoPage::logPoll(int code, const QString& port, const QString& text)
{
    // Any failure in the current tick keeps the failure list from being cleared at its end.
    mTickFailed = true;
    const QString key = pollKey(code, port);
    if (mPollErrors.contains(key)) return;
    mPollErrors << key;
    // A missing socket gets the common no-connection text with no port name.
    context().log(code == api::kErrorNoSocket ? Text("stringnoconnectionmaint") : port + " : " + text);
}

// Inputs then outputs, in one task; the boxes show what was read when it has ended.
void DigitalIoPage::readPorts(bool poll, std::function<void()> then)
{
    // One result per port read; error is filled only for a poll failure not yet reported.
    struct Read {
        std::size_t port = 0;
        int code = 0;
        int value = 0;
        QString error;  // a poll's failure not said yet: the controller's text
    };
    struct Reads {
        std::vector<Read> reads;
        int unconnected = 0;
    };
    // Only names and directions go to the task, so it never touches widgets.
    std::vector<std::pair<std::string, bool>> ports;  // name, output
    for (const Port& p : mPorts) ports.emplace_back(p.spec.name, p.spec.output);
    RunAction(
        context(), this,
        [ports, poll, said = mPollErrors](const TaskLog& out) {
            Reads r;
            QStringList known = said;
            // Two passes, each with its own connection: the first reads the input ports and the
            // second the output ports.
            for (const bool inputs : {true, false}) {
                const bool connected = WithConnection(out, kIoTimeout, [&](int socket) {
                    for (std::size_t i = 0; i < ports.size(); ++i) {
                        if (ports[i].second == inputs) continue;
                        Read one;
                        one.port = i;
                        one.code = api::GPIODigitalGet(socket, ports[i].first, one.value);
                        if (one.code != 0) {
                            const QString name = QString::fromStdString(ports[i].first);
                            if (!poll) {
                                // A single read logs every failure at once; a poll leaves the
                                // decision to logPoll.
                                out.log(out.errorText(one.code));
                            } else if (!known.contains(pollKey(one.code, name))) {
                                known << pollKey(one.code, name);
                                one.error = out.errorText(one.code);
                            }
                        }
                        r.reads.push_back(std::move(one));
                    }
                }, poll);
                // A pass that could not connect is counted, so a poll can report it; a tick can
                // count up to two.
                if (!connected) ++r.unconnected;
            }
            return r;
        },
        [this, poll, then = std::move(then)](const Reads& r) {
            for (const Read& one : r.reads) {
                Port& p = mPorts[one.port];
                if (one.code != 0) {
                    if (poll) logPoll(one.code, QString::fromStdString(p.spec.name), one.error);
                    continue;  // the port keeps its last display
                }
                for (std::size_t b = 0; b < p.inputs.size(); ++b)
                    p.inputs[b]->setText(((unsigned(one.value) >> b) & 1u) ? "1" : "0");
                // Boxes the user is editing are not overwritten by the poll.
                if (!(poll && p.edited)) {
                    for (std::size_t b = 0; b < p.outputs.size(); ++b) {
                        // Blocking signals keeps a value set by the read from marking the port as
                        // edited.
                        const QSignalBlocker block(p.outputs[b]);
                        p.outputs[b]->setValue(int((unsigned(one.value) >> b) & 1u));
                    }
                }
            }
            if (poll)
                for (int i = 0; i < r.unconnected; ++i) logPoll(api::kErrorNoSocket, QString(), QString());
            // then runs only after the display has been updated.
            if (then) then();
        });
}

// Packs the spin boxes of the named output port into one value and sends it with the port's mask;
// for example boxes 1, 1, 0 give 3.
void DigitalIoPage::writePort(const QString& name)
{
    for (Port& p : mPorts) {
        // Only an output port with exactly this name is written, and only the first such port.
        if (!p.spec.output || name != p.spec.name) continue;
        std::vector<int> bits;
        for (QSpinBox* s : p.outputs) bits.push_back(s->value());
        const unsigned value = OutputValue(bits);
        const unsigned mask = p.spec.mask;
        const std::string port = p.spec.name;
        RunAction(
            context(), this,
            [port, mask, value](const TaskLog& out) {
                return CallOnConnection(out, kIoTimeout,
                                        [&](int socket) { return api::GPIODigitalSet(socket, port, mask, value); });
            },
            [this, port](int code) {
                // After a failure the edited flag stays set, so the poll still leaves the user's
                // values in the boxes.
                if (code != 0) return;
                for (Port& q : mPorts)
                    if (q.spec.name == port) q.edited = false;
            });
        return;
    }
}

// ---------------------------------------------------------------------------------------------

double AnalogIoPage::TrackToVolts(int position) { return (position - 5000) / 500.0; }

// The slider runs from 0 to 10000, and 500 steps make a volt, with 5000 at 0 V; for example 2.5 V
// gives 6250 and -10 V gives 0.
int AnalogIoPage::VoltsToTrack(double volts) { return int(std::lround(volts * 500.0)) + 5000; }

// Builds the group-name field, eight inputs each with a value field and gain box, four outputs
// each with a slider and a voltage field, and the read and change buttons.
AnalogIoPage::AnalogIoPage(MaintenanceContext& context, QWidget* parent) : MaintenancePage(context, parent)
{
    registerPageTexts();
    setObjectName("TabSheet1");
    auto* top = new QVBoxLayout(this);
    auto* head = new QHBoxLayout;
    head->addWidget(new QLabel("nom du groupe", this));
    mConnector = new QLineEdit(this);
    mConnector->setObjectName("Edit172");
    head->addWidget(mConnector);
    mExtensions = new QCheckBox("Utiliser les extensions", this);
    mExtensions->setObjectName("CheckBox1");
    head->addWidget(mExtensions);
    top->addLayout(head);

    // Object names of the eight gain boxes, in input order.
    static constexpr std::array<const char*, 8> kGainNames{"ComboBox1", "ComboBox2", "ComboBox3", "ComboBox4",
                                                           "ComboBox10", "ComboBox11", "ComboBox12", "ComboBox13"};
    auto* inputs = new QGridLayout;
    for (int i = 0; i < 8; ++i) {
        auto* box = new QGroupBox(QString("Entrée %1").arg(i + 1), this);
        box->setObjectName(QString("GroupBoxADC%1").arg(i + 1));
        auto* l = new QHBoxLayout(box);
        mValues[i] = new QLineEdit(box);
        mValues[i]->setObjectName(QString("EditADC%1").arg(i + 1));
        mValues[i]->setReadOnly(true);
        mGains[i] = new QComboBox(box);
        mGains[i]->setObjectName(kGainNames[i]);
        mGains[i]->setEditable(true);
        // A typed gain is sent; the list keeps offering the four gains only.
        mGains[i]->setInsertPolicy(QComboBox::NoInsert);
        mGains[i]->addItems({"1", "2", "4", "8"});
        mGains[i]->setCurrentIndex(0);
        l->addWidget(mValues[i]);
        l->addWidget(mGains[i]);
        // Inputs 1 to 4 fill the first column and inputs 5 to 8 the second.
        inputs->addWidget(box, i % 4, i / 4);
        mInputBoxes[i] = box;
        // The text last sent or read; starting at "1" means choosing 1 again sends nothing.
        mGainSent[i] = mGains[i]->currentText();
        // Both a choice from the list and the end of typing call gainChanged, which sends nothing
        // when the text has not changed.
        connect(mGains[i], &QComboBox::textActivated, this, [this, i] { gainChanged(i); });
        connect(mGains[i]->lineEdit(), &QLineEdit::editingFinished, this, [this, i] { gainChanged(i); });
    }
    top->addLayout(inputs);

    static constexpr std::array<const char*, 4> kOutputCaptions{"Sortie1", "Sortie 2", "Sortie 3", "Sortie 4"};
    for (int i = 0; i < 4; ++i) {
        auto* box = new QGroupBox(kOutputCaptions[i], this);
        box->setObjectName(QString("GroupBoxDAC%1").arg(i + 1));
        auto* l = new QHBoxLayout(box);
        mTracks[i] = new QSlider(Qt::Horizontal, box);
        mTracks[i]->setObjectName(QString("TrackBar%1").arg(i + 1));
        mTracks[i]->setRange(0, 10000);
        mTracks[i]->setTickInterval(1000);
        mTracks[i]->setTickPosition(QSlider::TicksBelow);
        // Position 5000 matches the field's starting 0.000 V.
        mTracks[i]->setValue(5000);
        mVolts[i] = new QLineEdit("0.000", box);
        mVolts[i]->setObjectName(QString("Edit%1").arg(62 + i));
        l->addWidget(mTracks[i]);
        l->addWidget(mVolts[i]);
        top->addWidget(box);
        // Moving a slider only rewrites its field with three decimals; nothing is sent until
        // Change is clicked.
        connect(mTracks[i], &QSlider::valueChanged, this, [this, i](int p) {
            mVolts[i]->setText(QString::fromStdString(num::fixed(TrackToVolts(p), 3)));
        });
        connect(mVolts[i], &QLineEdit::editingFinished, this, [this, i] { fieldExit(i); });
    }
    auto* buttons = new QHBoxLayout;
    auto* read = new QPushButton("Lire", this);
    read->setObjectName("Button50");
    auto* change = new QPushButton("Changer", this);
    change->setObjectName("Button51");
    buttons->addWidget(read);
    buttons->addWidget(change);
    top->addLayout(buttons);
    top->addStretch();
    connect(read, &QPushButton::clicked, this, &AnalogIoPage::Button50Click);
    connect(change, &QPushButton::clicked, this, &AnalogIoPage::Button51Click);
    connect(mExtensions, &QCheckBox::toggled, this, &AnalogIoPage::showExtensions);
    // Inputs 5 to 8 stay hidden until extensions are used.
    showExtensions(false);
}

bool AnalogIoPage::extensionsUsed() const { return mExtensions->isChecked(); }

void AnalogIoPage::showExtensions(bool on)
{
    for (int i = 4; i < 8; ++i) mInputBoxes[i]->setVisible(on);
}

// Builds a channel name from the group field, the kind and the 1-based number, for example group
// "A" gives "A.ADC3".
QString AnalogIoPage::channel(const char* kind, int n) const
{
    return mConnector->text() + "." + kind + QString::number(n);
}

void AnalogIoPage::pageShown()
{
    context().stopPositionReading();
    // Every show replaces the group field with the name held in the controller state.
    mConnector->setText(QString::fromStdString(context().controller().state().AnalogConnectorName));
}

// For models D and RL the extensions are always used and the check box is hidden; other models
// keep the user's choice.
void AnalogIoPage::windowShown(int model)
{
    const bool always = model == ModelD || model == ModelRL;
    if (always) mExtensions->setChecked(true);
    mExtensions->setVisible(!always);
    if (mConnector->text().isEmpty()) mConnector->setText(QString::fromStdString(context().controller().state().AnalogConnectorName));
}

void AnalogIoPage::loadSettings(IniFile& ini) { mExtensions->setChecked(ReadAnalogExtensions(ini)); }

void AnalogIoPage::saveSettings(IniFile& ini) { WriteAnalogExtensions(ini, mExtensions->isChecked()); }

// Reads the gains, then the input values, then the four output voltages on one connection; a
// failed read is logged and leaves its box as it was.
void AnalogIoPage::Button50Click()
{
    if (mConnector->text().isEmpty()) mConnector->setText(QString::fromStdString(context().controller().state().AnalogConnectorName));
    // Inputs 5 to 8 are read only when extensions are used.
    const int inputs = extensionsUsed() ? 8 : 4;
    std::vector<std::string> adc, dac;
    for (int i = 0; i < inputs; ++i) adc.push_back(channel("ADC", i + 1).toStdString());
    for (int i = 0; i < 4; ++i) dac.push_back(channel("DAC", i + 1).toStdString());
    struct Read {
        std::vector<std::optional<int>> gains;
        std::vector<std::optional<double>> values;
        std::vector<std::optional<double>> outputs;
    };
    RunAction(
        context(), this,
        [adc, dac](const TaskLog& out) {
            Read r;
            WithConnection(out, kIoTimeout, [&](int socket) {
                for (const std::string& name : adc) {
                    std::array<int, 1> gain{0};
                    const int code = api::GPIOAnalogGainGet(socket, name, gain);
                    if (code != 0) out.log(out.errorText(code));
                    r.gains.push_back(code == 0 ? std::optional<int>(gain[0]) : std::nullopt);
                }
                for (const std::string& name : adc) {
                    std::array<double, 1> v{0.0};
                    const int code = api::GPIOAnalogGet(socket, name, v);
                    if (code != 0) out.log(out.errorText(code));
                    r.values.push_back(code == 0 ? std::optional<double>(v[0]) : std::nullopt);
                }
                for (const std::string& name : dac) {
                    std::array<double, 1> v{0.0};
                    const int code = api::GPIOAnalogGet(socket, name, v);
                    if (code != 0) out.log(out.errorText(code));
                    r.outputs.push_back(code == 0 ? std::optional<double>(v[0]) : std::nullopt);
                }
            });
            return r;
        },
        [this](const Read& r) {
            for (std::size_t i = 0; i < r.gains.size() && i < mGains.size(); ++i) {
                if (!r.gains[i]) continue;
                mFilling = true;
                // mFilling makes gainChanged ignore any call while the box is filled, and
                // mGainSent takes the read text so it is not sent back to the controller.
                mGains[i]->setCurrentText(QString::number(*r.gains[i]));
                mGainSent[i] = mGains[i]->currentText();
                mFilling = false;
            }
            for (std::size_t i = 0; i < r.values.size() && i < mValues.size(); ++i)
                if (r.values[i]) mValues[i]->setText(QString::fromStdString(num::fixed(*r.values[i], 8)));
            for (std::size_t i = 0; i < r.outputs.size() && i < mVolts.size(); ++i) {
                if (!r.outputs[i]) continue;
                mVolts[i]->setText(QString::fromStdString(num::fixed(*r.outputs[i], 8)));
                // The clamp keeps the slider in range; for example 12 V gives 11000, which becomes
                // 10000. If the position changes, the slider's handler rewrites the field with
                // three decimals.
                mTracks[i]->setValue(std::clamp(VoltsToTrack(*r.outputs[i]), 0, 10000));
            }
        });
}

// A valid value moves the slider, and the slider's handler then rewrites the field rounded to a
// step of 1/500 V: for example 1.2345 gives 5617 and shows 1.234. Nothing is sent here.
void AnalogIoPage::fieldExit(int output)
{
    const std::optional<double> v = num::parseStrict(mVolts[output]->text().toStdString());
    if (!v || !std::isfinite(*v) || std::fabs(*v) > kMaxVolts) {
        context().log(Text("stringvoltagerange", mVolts[output]->text()));
        // The field goes back to what the bar (and so the last valid value) says.
        mVolts[output]->setText(QString::fromStdString(num::fixed(TrackToVolts(mTracks[output]->value()), 3)));
        return;
    }
    mTracks[output]->setValue(VoltsToTrack(*v));
}

// Sends the four field values as typed, not the slider positions.
void AnalogIoPage::Button51Click()
{
    std::array<double, 4> volts{};
    for (int i = 0; i < 4; ++i) {
        const std::optional<double> v = num::parseStrict(mVolts[i]->text().toStdString());
        if (!v || !std::isfinite(*v) || std::fabs(*v) > kMaxVolts) {
            // No output changes when one value is wrong.
            context().log(Text("stringvoltagerange", mVolts[i]->text()));
            return;
        }
        volts[i] = *v;
    }
    std::vector<std::string> dac;
    for (int i = 0; i < 4; ++i) dac.push_back(channel("DAC", i + 1).toStdString());
    RunAction(
        context(), this,
        [dac, volts](const TaskLog& out) {
            WithConnection(out, kIoTimeout, [&](int socket) {
                for (std::size_t i = 0; i < dac.size(); ++i) {
                    const std::array<double, 1> v{volts[i]};
                    const int code = api::GPIOAnalogSet(socket, dac[i], v);
                    // A failed output is logged and the next outputs are still sent.
                    if (code != 0) out.log(out.errorText(code));
                }
            });
        },
        [] {});
}

// Sent when the box's text changed since it was last entered or read (a change, as the box's
// own change event would say): one entry is one call, or one message when it is no gain.
void AnalogIoPage::gainChanged(int input)
{
    // No call goes out while Button50Click fills the box.
    if (mFilling) return;
    const QString text = mGains[input]->currentText();
    if (text == mGainSent[input]) return;
    // Recorded before the check, so the same wrong text entered again is not logged a second time.
    mGainSent[input] = text;
    const std::optional<long long> g = num::parseIntStrict(text.toStdString());
    // Any whole number from 1 to 8 is sent, including values such as 3 that the list does not
    // offer.
    if (!g || *g < 1 || *g > 8) {
        context().log(Text("stringgainrange", text));
        return;
    }
    const std::array<int, 1> gain{int(*g)};
    const std::string name = channel("ADC", input + 1).toStdString();
    RunAction(
        context(), this,
        [name, gain](const TaskLog& out) {
            // The returned code is not used here.
            CallOnConnection(out, kIoTimeout, [&](int socket) { return api::GPIOAnalogGainSet(socket, name, gain); });
        },
        [] {});
}

// Registers the two digital pages, each with its own port table and button names, and the analog
// page.
void registerIoPages()
{
    registerMaintenancePage("TSIO", [](MaintenanceContext& c, QWidget* p) {
        return new DigitalIoPage(c, p, "TSIO", kTsioPorts, "SpeedButton9", "Button45");
    });
    registerMaintenancePage("TSIOD", [](MaintenanceContext& c, QWidget* p) {
        return new DigitalIoPage(c, p, "TSIOD", kTsiodPorts, "SpeedButton4", "Buttonles");
    });
    registerMaintenancePage("TabSheet1", [](MaintenanceContext& c, QWidget* p) { return new AnalogIoPage(c, p); });
}

}  // namespace mvx::maint
