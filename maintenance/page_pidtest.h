#pragma once
// "Test PID" page (TSAdjPID): a step-response test of one positioner with data gathering of the
// setpoint, the current position and the following error, their derivatives and spectra, and
// the PID-test log (save and load).
//
// A test runs whole as one task on the window's worker, its waits there; the window stays live,
// the "Test" button cancels it meanwhile, and closing the window ends it.

#include "maintenancecontext.h"
#include "pidtestlog.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>

class QAbstractAxis;
class QChart;
class QChartView;
class QComboBox;
class QLabel;
class QLineEdit;
class QLineSeries;
class QLogValueAxis;
class QPushButton;
class QRadioButton;
class QValueAxis;

namespace mvx::maint {

class Tfparamfft;

inline constexpr int kPidTestMaxPoints = 4000;

// The longest the return to the start position may take (seconds) for its length and the
// positioner's own velocity, acceleration and maximum jerk time.
double PidReturnLimitSeconds(double length, double velocity, double acceleration, double maximumJerkTime);

// What a running test shares between the page and its task.
struct PidTestRun {
    std::atomic<bool> abort{false};
    std::atomic<bool> cancelled{false};
    std::atomic<bool> moving{false};  // a move or trajectory of the test may be running
};

class PidTestPage : public MaintenancePage {
    Q_OBJECT
public:
    PidTestPage(MaintenanceContext& context, QWidget* parent);
    ~PidTestPage() override;

    void pageShown() override { TSAdjPIDShow(); }
    void pageHidden() override { TSAdjPIDExit(); }
    void positionsChanged(std::span<const double> positions) override;
    void loadSettings(IniFile& ini) override;
    bool saveCheckedSettings(IniFile& ini) override;
    // A running test ends, and what it set moving stops.
    void windowClosing() override;

    void TSAdjPIDShow();
    void TSAdjPIDExit();
    void ComboBox5Change();
    void RadioGroup1Click();
    void Edit_lenghtChange();
    void Edit_durationChange();
    void Button96Click();
    void BitBtn7Click();
    // Starts the test; false when a field refuses it (the reason is in the log pane) and
    // nothing is sent. While it runs, its button ("Arrêter") cancels it: cancelTest. Its end:
    // testEnded (false when it stopped before plotting, the reason in the log pane).
    bool BitBtn2Click();
    void cancelTest();
    bool running() const { return mRunning; }
    bool lastTestPlotted() const { return mLastPlotted; }
    // Spectra being computed for the curves shown.
    bool spectraPending() const { return mSpectraPending > 0; }
    void SB_valid_theoricalClick();
    bool BitBtn_loadClick();
    bool BitBtn5Click();
    void BitBtn4Click();

    // Injected file dialogs (tests): the chosen path, empty for cancel.
    std::function<QString()> openFileDialog;
    std::function<QString()> saveFileDialog;

    bool loadLog(const std::string& path);
    bool saveLog(const std::string& path);

    // Fields and series for tests.
    QComboBox* axisBox() const { return mComboBox5; }
    QLineEdit* startEdit() const { return mStart; }
    QLineEdit* periodEdit() const { return mPeriod; }
    QLineEdit* durationEdit() const { return mDuration; }
    QLineEdit* pointsEdit() const { return mPoints; }
    QLineEdit* lengthEdit() const { return mLength; }
    QLineEdit* speedEdit() const { return mSpeed; }
    QLineEdit* pvtEdit() const { return mEdit164; }
    QRadioButton* complexButton() const { return mComplex; }
    QLineSeries* series(int index) const { return mSeries[index]; }  // 1..11 as Series1..Series11
    QChartView* spectrumView() const { return mSpectrumView; }
    bool spectrumLogarithmic() const { return mLogarithmic; }
    int pidTestDelay() const { return mDelayMs; }
    void setLogarithmic(bool on);

private:
    void clearSeries();
    void plot(const std::vector<PidSample>& samples, double period);
    // The five numbers in their order, then the mode; stops at the first field that is not a
    // number (reported): false.
    bool writeTestSettings(IniFile& ini);

    QComboBox* mComboBox5 = nullptr;
    QLineEdit* mEdit66 = nullptr;
    QLineEdit *mStart = nullptr, *mPeriod = nullptr, *mDuration = nullptr, *mPoints = nullptr;
    QLineEdit *mEdit164 = nullptr, *mLength = nullptr, *mSpeed = nullptr;
    QLabel *mLengthLabel = nullptr, *mSpeedLabel = nullptr;
    QRadioButton *mSimple = nullptr, *mComplex = nullptr;
    QPushButton *mButton96 = nullptr, *mTest = nullptr, *mLoad = nullptr;
    QPushButton *mTheorical = nullptr, *mMeasured = nullptr, *mError = nullptr, *mFft = nullptr, *mSpeedView = nullptr;
    QChart *mChart1 = nullptr, *mChart2 = nullptr;
    QChartView *mSignalView = nullptr, *mSpectrumView = nullptr;
    QValueAxis *mSignalAxisX = nullptr, *mSignalAxisY = nullptr, *mSpectrumAxisX = nullptr, *mSpectrumAxisY = nullptr;
    QLogValueAxis* mSpectrumLogAxis = nullptr;
    std::array<QLineSeries*, 12> mSeries{};
    Tfparamfft* mParam = nullptr;

    std::vector<PidSample> mSamples;
    bool mSkipFirstOnSave = true;  // after a test the first sample (x = 0) is not saved
    double mPidTestPeriod = 0.05;
    int mDelayMs = 50;
    bool mLogarithmic = true;
    bool mRunning = false;
    bool mLastPlotted = false;
    std::shared_ptr<PidTestRun> mRun;
    std::string mMotionGroup;  // the group of the positioner under test
    int mPlotGeneration = 0;
    int mSpectraPending = 0;

signals:
    void testEnded(bool plotted);
};

// Registers the page under "TSAdjPID" and its texts.
void registerPidTestTexts();

}  // namespace mvx::maint
