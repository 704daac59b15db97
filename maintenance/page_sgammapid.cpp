/*
 * Two maintenance pages for tuning one positioner. The SGamma page reads and writes four
 * motion-profile numbers: velocity, acceleration, minimum jerk and maximum jerk. The PID page
 * reads the positioner's corrector type, shows the group of fields for that corrector and writes
 * them back. Each button passes RunAction two lambdas: the first makes the controller calls
 * through a connection, and the second takes its result to update the page. The PID page remembers
 * the positioner and corrector kind of its last successful read, and a write re-reads the type and
 * refuses unless both still match. registerTuningPages makes both pages available under their
 * object names.
 */
#include "page_sgammapid.h"

#include "pagecalls.h"
#include "link/api.h"
#include "base/numtext.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace mvx::maint {

namespace {
// The timeout given to every connection call made from these two pages.
constexpr double kTuningTimeout = 1.0;

// Corrector values are shown through num::fixed, while the SGamma fields are filled with
// num::general.
QString paramText(double v) { return QString::fromStdString(num::fixed(v, 6, 12)); }

// Adds one label and edit row to the form. When labels is given, the label and the edit are both
// appended to it, so the caller can show or hide the whole row later, as PidPage does with
// mDualOnly.
QLineEdit* addField(QFormLayout* form, const char* name, const QString& label, QWidget* parent,
                    std::vector<QWidget*>* labels = nullptr)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    auto* l = new QLabel(label, parent);
    form->addRow(l, e);
    if (labels) {
        labels->push_back(l);
        labels->push_back(e);
    }
    return e;
}

// WriteCorrector turns index k (1..4) into CorrectorKind(k), so entry k must name the corrector of
// that enum value. Entry 0 is skipped by that loop.
const char* const kTypeNames[] = {"", "PositionerCorrectorPIDDualFFVoltage", "PositionerCorrectorPIPosition",
                                  "PositionerCorrectorPIDFFVelocity", "PositionerCorrectorPIDFFAcceleration"};
}  // namespace

// ---------------------------------------------------------------------------------------------

SGammaPage::SGammaPage(MaintenanceContext& context, QWidget* parent) : MaintenancePage(context, parent)
{
    registerPageTexts();
    setObjectName("TSVAJ");
    auto* top = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    mAxis = new QComboBox(this);
    mAxis->setObjectName("ComboBox7");
    form->addRow("Axe", mAxis);
    mFields[0] = addField(form, "Edit_velocity", "Vitesse", this);
    mFields[1] = addField(form, "Edit_acceleration", "Acceleration", this);
    mFields[2] = addField(form, "Edit_jerk_min", "\"Jerk\" min", this);
    mFields[3] = addField(form, "Edit_jerk_max", "\"Jerk\" max", this);
    top->addLayout(form);
    auto* buttons = new QHBoxLayout;
    auto* read = new QPushButton("Lire", this);
    read->setObjectName("Button54");
    auto* change = new QPushButton("Changer", this);
    change->setObjectName("Button55");
    buttons->addWidget(read);
    buttons->addWidget(change);
    top->addLayout(buttons);
    top->addStretch();
    connect(read, &QPushButton::clicked, this, &SGammaPage::Button54Click);
    connect(change, &QPushButton::clicked, this, &SGammaPage::Button55Click);
    // Changing the axis only passes the group name to the context. The four fields keep their text
    // until "Lire" is pressed again.
    connect(mAxis, &QComboBox::currentTextChanged, this,
            [this](const QString& t) { this->context().setThreadGroupName(t.toStdString()); });
}

void SGammaPage::pageShown()
{
    {
        // The blocker keeps the refill and the selection of index 0 from firing currentTextChanged
        // for each item. The group name is then set once, below, for the axis finally shown.
        const QSignalBlocker block(mAxis);
        context().FillPositionerList(mAxis);
        if (mAxis->count() > 0) mAxis->setCurrentIndex(0);
    }
    context().setThreadGroupName(mAxis->currentText().toStdString());
    context().stopPositionReading();
}

void SGammaPage::Button54Click()
{
    const std::string p = mAxis->currentText().toStdString();
    // The call's code and the four values, in the order of mFields: velocity, acceleration,
    // minimum jerk, maximum jerk.
    struct Read {
        int code = api::kErrorNoSocket;
        std::array<double, 4> v{};
    };
    RunAction(
        context(), this,
        [p](const TaskLog& out) {
            Read r;
            r.code = CallOnConnection(out, kTuningTimeout, [&](int s) {
                return api::PositionerSGammaParametersGet(s, p, r.v[0], r.v[1], r.v[2], r.v[3]);
            });
            return r;
        },
        [this](const Read& r) {
            // On any nonzero code the fields keep their previous text, so stale values are not
            // overwritten with zeros.
            if (r.code != 0) return;
            for (int i = 0; i < 4; ++i) mFields[i]->setText(QString::fromStdString(num::general(r.v[i])));
        });
}

void SGammaPage::Button55Click()
{
    // One message per field, indexed like mFields, naming the field that refused the change.
    static constexpr const char* kMessages[4] = {"StringPbSpeed", "stringpbaccel", "stringpbjerk", "stringpbmaxjerk"};
    double v[4];
    // The first field that is not a strict number, or is infinite or NaN, logs its message and
    // ends the click with nothing sent. For example, "abc" in the maximum jerk field logs
    // stringpbmaxjerk, and no call is made.
    for (int i = 0; i < 4; ++i) {
        const std::optional<double> d = num::parseStrict(mFields[i]->text().toStdString());
        if (!d || !std::isfinite(*d)) {
            context().log(Text(kMessages[i]));
            return;
        }
        v[i] = *d;
    }
    const std::string p = mAxis->currentText().toStdString();
    const std::array<double, 4> values{v[0], v[1], v[2], v[3]};
    RunAction(
        context(), this,
        [p, values](const TaskLog& out) {
            CallOnConnection(out, kTuningTimeout, [&](int s) {
                return api::PositionerSGammaParametersSet(s, p, values[0], values[1], values[2], values[3]);
            });
        },
        [] {});
}

// ---------------------------------------------------------------------------------------------

CorrectorKind CorrectorKindOf(const std::string& typeName)
{
    // Skips the 19 characters of the shared "PositionerCorrector" prefix, upper-cases the rest and
    // searches in a fixed order. For example, "PositionerCorrectorPIDFFVelocity" gives
    // "PIDFFVELOCITY", which matches FFVELOC. A name of 19 characters or fewer yields Unknown.
    // Matching is loose here, while WriteCorrector compares exact names.
    std::string rest = typeName.size() > 19 ? typeName.substr(19) : std::string();
    for (char& c : rest) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (rest.find("DUALFFVOLT") != std::string::npos) return CorrectorKind::DualFFVoltage;
    if (rest.find("POSIT") != std::string::npos) return CorrectorKind::PIPosition;
    if (rest.find("FFVELOC") != std::string::npos) return CorrectorKind::FFVelocity;
    if (rest.find("FFACCEL") != std::string::npos) return CorrectorKind::FFAcceleration;
    return CorrectorKind::Unknown;
}

PidPage::PidPage(MaintenanceContext& context, QWidget* parent) : MaintenancePage(context, parent)
{
    registerPageTexts();
    setObjectName("TSPID");
    auto* top = new QVBoxLayout(this);
    auto* head = new QFormLayout;
    mAxis = new QComboBox(this);
    mAxis->setObjectName("ComboBox6");
    head->addRow("Axe", mAxis);
    top->addLayout(head);
    mType = new QLabel(Text("stringcorrectortype"), this);
    mType->setObjectName("Label89");
    top->addWidget(mType);
    mClosedLoop = new QCheckBox("Boucle fermée", this);
    mClosedLoop->setObjectName("CheckBox2");
    // Stays hidden until a read succeeds for the positioner still selected, because only then does
    // its state reflect the controller.
    mClosedLoop->setVisible(false);
    top->addWidget(mClosedLoop);

    mPiBox = new QGroupBox(this);
    mPiBox->setObjectName("GroupBox18");
    auto* piForm = new QFormLayout(mPiBox);
    mPiFields.push_back(addField(piForm, "Edit71", "KP", mPiBox));
    mPiFields.push_back(addField(piForm, "Edit73", "KI", mPiBox));
    mPiFields.push_back(addField(piForm, "Edit72", "Temps Int.", mPiBox));
    mPiBox->setVisible(false);
    top->addWidget(mPiBox);

    mPidBox = new QGroupBox(this);
    mPidBox->setObjectName("GroupBox19");
    auto* pidForm = new QFormLayout(mPidBox);
    mPidFields.push_back(addField(pidForm, "Edit77", "KP", mPidBox));
    mPidFields.push_back(addField(pidForm, "Edit78", "KI", mPidBox));
    mPidFields.push_back(addField(pidForm, "Edit80", "KD", mPidBox));
    mPidFields.push_back(addField(pidForm, "Edit81", "KS", mPidBox));
    mPidFields.push_back(addField(pidForm, "Edit79", "Temps integ", mPidBox));
    mPidFields.push_back(addField(pidForm, "Edit82", "Fréq C.O.", mPidBox));
    mPidFields.push_back(addField(pidForm, "Edit74", "GKP", mPidBox));
    mPidFields.push_back(addField(pidForm, "Edit76", "GKI", mPidBox));
    mPidFields.push_back(addField(pidForm, "Edit75", "GKD", mPidBox));
    mPidFields.push_back(addField(pidForm, "Edit83", "KForm", mPidBox));
    mPidFields.push_back(addField(pidForm, "Edit84", "FFGV", mPidBox));
    // The last two PID fields, indices 11 and 12, exist only for the DualFFVoltage corrector. They
    // are the ones beyond the 11 values used by the FF correctors.
    mPidFields.push_back(addField(pidForm, "Edit85", "FFGA", mPidBox, &mDualOnly));
    mPidFields.push_back(addField(pidForm, "Edit86", "Friction", mPidBox, &mDualOnly));
    mPidBox->setVisible(false);
    top->addWidget(mPidBox);

    auto* buttons = new QHBoxLayout;
    auto* read = new QPushButton("Lire", this);
    read->setObjectName("Button52");
    auto* change = new QPushButton("Changer", this);
    change->setObjectName("Button53");
    buttons->addWidget(read);
    buttons->addWidget(change);
    top->addLayout(buttons);
    top->addStretch();
    connect(read, &QPushButton::clicked, this, &PidPage::ReadCorrector);
    connect(change, &QPushButton::clicked, this, &PidPage::WriteCorrector);
    // Unlike the SGamma page, changing the axis here re-reads the corrector at once.
    connect(mAxis, &QComboBox::currentTextChanged, this, [this](const QString& t) {
        this->context().setThreadGroupName(t.toStdString());
        ReadCorrector();
    });
}

std::string PidPage::positioner() const { return mAxis->currentText().toStdString(); }

void PidPage::pageShown()
{
    context().stopPositionReading();
    {
        // Blocking the combo keeps the currentTextChanged lambda from starting a read for each
        // item added. The single read comes at the end of this method.
        const QSignalBlocker block(mAxis);
        context().FillPositionerList(mAxis);
        if (mAxis->count() > 0) mAxis->setCurrentIndex(0);
    }
    context().setThreadGroupName(positioner());
    ReadCorrector();
}

void PidPage::showFields(const std::vector<QLineEdit*>& fields, const double* values, std::size_t n)
{
    // Writes at most as many fields as exist: extra values are dropped, and fields beyond n keep
    // their text.
    for (std::size_t i = 0; i < n && i < fields.size(); ++i) fields[i]->setText(paramText(values[i]));
}

void PidPage::showBigBox(bool visible, const QString& caption, bool withDual)
{
    mPidBox->setTitle(caption);
    mPidBox->setVisible(visible);
    // Shows the dual-only rows only for the DualFFVoltage corrector. Their text is kept while
    // hidden.
    for (QWidget* w : mDualOnly) w->setVisible(withDual);
}

namespace {
// What a read of the corrector brought.
struct CorrectorRead {
    bool typeRead = false;
    std::string type;
    CorrectorKind kind = CorrectorKind::Unknown;
    int code = api::kErrorNoSocket;
    bool closed = false;
    std::vector<double> values;
};

// The fields' numbers; at the first that is not a number it is said and nothing is returned.
std::optional<std::vector<double>> FieldValues(const TaskLog& out, const QStringList& texts)
{
    std::vector<double> values;
    for (const QString& t : texts) {
        const std::optional<double> v = num::parseStrict(t.toStdString());
        if (!v || !std::isfinite(*v)) {
            out.log(Text("stringpidbadfield", t));
            return std::nullopt;
        }
        values.push_back(*v);
    }
    return values;
}

// The first n texts, or fewer if the list is shorter.
QStringList TextsOf(const std::vector<QLineEdit*>& fields, std::size_t n)
{
    QStringList texts;
    for (std::size_t i = 0; i < n && i < fields.size(); ++i) texts << fields[i]->text();
    return texts;
}
}  // namespace

void PidPage::ReadCorrector()
{
    const std::string p = positioner();
    // Forgetting the last read first means a "Changer" pressed while this read runs, or after it
    // fails, is refused.
    mReadFor.clear();
    mReadKind = CorrectorKind::Unknown;
    mClosedLoop->setVisible(false);
    RunAction(
        context(), this,
        [p](const TaskLog& out) {
            CorrectorRead r;
            WithConnection(out, kTuningTimeout, [&](int s) {
                int code = api::PositionerCorrectorTypeGet(s, p, r.type);
                if (code != 0) {
                    out.log(out.errorText(code));
                    return;
                }
                r.typeRead = true;
                r.kind = CorrectorKindOf(r.type);
                switch (r.kind) {
                case CorrectorKind::DualFFVoltage: {
                    std::array<double, 13> v{};
                    code = api::PositionerCorrectorPIDDualFFVoltageGet(s, p, r.closed, v);
                    r.values.assign(v.begin(), v.end());
                    break;
                }
                case CorrectorKind::PIPosition: {
                    std::array<double, 3> v{};
                    code = api::PositionerCorrectorPIPositionGet(s, p, r.closed, v);
                    r.values.assign(v.begin(), v.end());
                    break;
                }
                case CorrectorKind::FFVelocity:
                case CorrectorKind::FFAcceleration: {
                    std::array<double, 11> v{};
                    code = r.kind == CorrectorKind::FFVelocity ? api::PositionerCorrectorPIDFFVelocityGet(s, p, r.closed, v)
                                                               : api::PositionerCorrectorPIDFFAccelerationGet(s, p, r.closed, v);
                    r.values.assign(v.begin(), v.end());
                    break;
                }
                case CorrectorKind::Unknown:
                    out.log(Text("stringunknowncorrector", QString::fromStdString(r.type)));
                    return;
                }
                r.code = code;
                if (code != 0) out.log(out.errorText(code));
            });
            return r;
        },
        [this, p](const CorrectorRead& r) {
            // When the type get failed, the label and the boxes are left as they were.
            if (!r.typeRead) return;
            mType->setText(Text("stringcorrectortype") + " " + QString::fromStdString(r.type));
            // Both boxes are hidden first so only the one for this kind ends up visible.
            mPiBox->setVisible(false);
            mPidBox->setVisible(false);
            switch (r.kind) {
            case CorrectorKind::DualFFVoltage:
                showBigBox(true, "PID: PIDDualFFVoltage", true);
                if (r.code == 0) showFields(mPidFields, r.values.data(), r.values.size());
                break;
            case CorrectorKind::PIPosition:
                mPiBox->setTitle("PID: PIPosition");
                mPiBox->setVisible(true);
                if (r.code == 0) showFields(mPiFields, r.values.data(), r.values.size());
                break;
            case CorrectorKind::FFVelocity:
            case CorrectorKind::FFAcceleration:
                // The acceleration corrector's values are shown too: hidden fields could not be
                // checked before "Changer" writes them back.
                showBigBox(true, r.kind == CorrectorKind::FFVelocity ? "PID: FFVelocity" : "PID: FFAcceleration", false);
                if (r.code == 0) showFields(mPidFields, r.values.data(), r.values.size());
                break;
            case CorrectorKind::Unknown: return;
            }
            if (r.code != 0) return;
            // Only a read that is still the last one asked for says what the fields hold.
            if (p != positioner()) return;
            // Reached only for a successful read of the positioner still selected. Recording it
            // here is what later lets WriteCorrector send these fields.
            mClosedLoop->setVisible(true);
            mClosedLoop->setChecked(r.closed);
            mReadFor = p;
            mReadKind = r.kind;
        });
}

void PidPage::WriteCorrector()
{
    const std::string p = positioner();
    // Everything the task needs is copied on the page side before it starts, so later edits cannot
    // change what is written. The PI group always yields 3 texts and the PID group 13.
    const std::string readFor = mReadFor;
    const CorrectorKind readKind = mReadKind;
    const bool closed = mClosedLoop->isChecked();
    const QStringList pi = TextsOf(mPiFields, 3);
    const QStringList pid = TextsOf(mPidFields, 13);
    RunAction(
        context(), this,
        [p, readFor, readKind, closed, pi, pid](const TaskLog& out) {
            std::optional<std::string> shownType;
            WithConnection(out, kTuningTimeout, [&](int s) {
                std::string type;
                int code = api::PositionerCorrectorTypeGet(s, p, type);
                if (code != 0) {
                    out.log(out.errorText(code));
                    return;
                }
                shownType = type;
                CorrectorKind kind = CorrectorKind::Unknown;
                // Exact comparison with kTypeNames. A type that CorrectorKindOf accepted loosely
                // can still be rejected here as unknown.
                for (int k = 1; k <= 4; ++k)
                    if (type == kTypeNames[k]) kind = CorrectorKind(k);
                if (kind == CorrectorKind::Unknown) {
                    out.log(Text("stringunknowncorrector", QString::fromStdString(type)));
                    return;
                }
                // The fields must hold this positioner's values of this corrector, else another
                // positioner's (or stale) values would be written.
                if (readFor != p || readKind != kind) {
                    out.log(Text("stringpidnotread"));
                    return;
                }
                switch (kind) {
                case CorrectorKind::DualFFVoltage: {
                    // All 13 PID texts must be numbers, including the two dual-only ones.
                    const auto v = FieldValues(out, pid);
                    if (!v) return;
                    std::array<double, 13> a{};
                    std::copy(v->begin(), v->begin() + 13, a.begin());
                    code = api::PositionerCorrectorPIDDualFFVoltageSet(s, p, closed, a);
                    break;
                }
                case CorrectorKind::PIPosition: {
                    const auto v = FieldValues(out, pi);
                    if (!v) return;
                    std::array<double, 3> a{};
                    std::copy(v->begin(), v->begin() + 3, a.begin());
                    code = api::PositionerCorrectorPIPositionSet(s, p, closed, a);
                    break;
                }
                case CorrectorKind::FFVelocity:
                case CorrectorKind::FFAcceleration: {
                    // Only the first 11 texts are checked and sent. The dual-only fields are
                    // ignored, whatever they hold.
                    const auto v = FieldValues(out, pid.mid(0, 11));
                    if (!v) return;
                    std::array<double, 11> a{};
                    std::copy(v->begin(), v->begin() + 11, a.begin());
                    code = kind == CorrectorKind::FFVelocity ? api::PositionerCorrectorPIDFFVelocitySet(s, p, closed, a)
                                                             : api::PositionerCorrectorPIDFFAccelerationSet(s, p, closed, a);
                    break;
                }
                case CorrectorKind::Unknown: return;
                }
                if (code != 0) out.log(out.errorText(code));
            });
            // The type is returned whenever it was read, even if the write was refused or failed,
            // so the type label still refreshes.
            return shownType;
        },
        [this](const std::optional<std::string>& type) {
            if (type) mType->setText(Text("stringcorrectortype") + " " + QString::fromStdString(*type));
        });
}

void registerTuningPages()
{
    // The names match the object names set in each constructor.
    registerMaintenancePage("TSVAJ", [](MaintenanceContext& c, QWidget* p) { return new SGammaPage(c, p); });
    registerMaintenancePage("TSPID", [](MaintenanceContext& c, QWidget* p) { return new PidPage(c, p); });
}

}  // namespace mvx::maint
