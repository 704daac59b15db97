#pragma once
// The PVT page of the job road: which file it shows, whether its user edited it, and the comment
// rows (each element's origin) found for the file shown, made off the window's thread.
//
// Thread: GUI thread only; the comment rows are made by a background worker and handed back by a
// queued call, dropped when the page is gone or shows something else by then.

#include "translator/gcodelines.h"
#include "translator/machineconfig.h"
#include "translator/pvtrun.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace mvx {

class JobView;
struct PvtViewSource;

class PvtPage : public QObject {
public:
    // `folder`: where the files are (the output folder); `mode`: the road's mode now.
    PvtPage(JobView& view, std::function<std::string()> folder, std::function<int()> mode);
    ~PvtPage() override;

    // The view emptied; no edit pending.
    void clear();
    // The files' pieces and their source are no longer the page's (a new read or conversion);
    // they are freed on a worker.
    void forget();
    // A conversion made `names`: what the page needs to show their comment rows (the first
    // file's pieces, and what made the files to find the others' again), and the file choice.
    void converted(gcode::LineList names, std::optional<PvtRunPlan> firstPlan, const MachineConfig& config,
                   std::shared_ptr<const PvtViewSource> source);
    // The file `name` shown (its comment rows follow when they are found).
    void show(const std::string& name);
    // An edited file offered for saving (`report` says a failed save).
    void offerSave(const std::function<void(const std::string&)>& report);
    // The user chose `name`: an edited file is offered for saving first (`report` says a
    // failed save), then `name` is shown.
    void choose(const std::string& name, const std::function<void(const std::string&)>& report);
    // The view's text was changed by its user (not by the page).
    void textEdited();

private:
    void showComments(const std::string& name, std::shared_ptr<const std::string> fileText);
    void showText(int ticket, const std::string& name, const std::string& text, std::shared_ptr<const PvtRunPlan> plan);
    void setText(const std::string* text);

    JobView& mView;
    std::function<std::string()> mFolder;
    std::function<int()> mMode;
    std::string mShownName;
    bool mEdited = false;
    bool mLoading = false;  // the page itself changes the text: no edit
    std::shared_ptr<const PvtViewSource> mSource;
    std::string mPlanName;
    std::shared_ptr<const PvtRunPlan> mPlan;
    MachineConfig mPlanConfig;
    std::shared_ptr<std::atomic<bool>> mCancel;
    int mTicket = 0;
    // Background work hands its text back only while the page lives.
    struct Alive {
        std::mutex Mutex;
        PvtPage* Page = nullptr;
    };
    std::shared_ptr<Alive> mAlive = std::make_shared<Alive>();
};

}  // namespace mvx
