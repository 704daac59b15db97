#include "pvtpage.h"

#include "jobconversion.h"
#include "jobroad.h"
#include "tfmain_util.h"

#include "core/fileutil.h"
#include "tasks/background.h"

#include <QMetaObject>

#include <utility>

namespace mvx {

using mainui::guarded;
using mainui::readWholeFile;

PvtPage::PvtPage(JobView& view, std::function<std::string()> folder, std::function<int()> mode)
    : mView(view), mFolder(std::move(folder)), mMode(std::move(mode))
{
    mAlive->Page = this;
}

PvtPage::~PvtPage()
{
    // A text on its way is dropped, and its search ends.
    if (mCancel) mCancel->store(true);
    std::lock_guard lock(mAlive->Mutex);
    mAlive->Page = nullptr;
}

void PvtPage::setText(const std::string* text)
{
    mLoading = true;
    if (text) mView.JobSetText(JobTextView::Pvt, *text);
    else mView.JobClearText(JobTextView::Pvt);
    mLoading = false;
}

void PvtPage::clear()
{
    setText(nullptr);
    mEdited = false;
}

void PvtPage::forget()
{
    if (mCancel) mCancel->store(true);
    mCancel.reset();
    // The source may be the last to hold a list of millions of elements, and a run's pieces
    // may be millions too: a worker frees them.
    mPlanName.clear();
    if (mSource || mPlan)
        ReleaseInBackground([source = std::exchange(mSource, nullptr), plan = std::exchange(mPlan, nullptr)]() mutable {
            source.reset();
            plan.reset();
        });
}

void PvtPage::converted(gcode::LineList names, std::optional<PvtRunPlan> firstPlan, const MachineConfig& config,
                        std::shared_ptr<const PvtViewSource> source)
{
    forget();
    if (firstPlan) {
        mPlanName = "TRJ1.PVT";
        mPlan = std::make_shared<const PvtRunPlan>(std::move(*firstPlan));
    }
    mPlanConfig = config;
    mSource = std::move(source);
    mLoading = true;
    mView.JobPvtFiles(std::move(names));
    mLoading = false;
}

void PvtPage::show(const std::string& name)
{
    auto data = std::make_shared<std::string>();
    const bool read = !name.empty() && readWholeFile(mFolder() + name, *data);
    setText(read ? data.get() : nullptr);
    mEdited = false;
    mShownName = name;
    if (read) showComments(name, std::move(data));
}

void PvtPage::offerSave(const std::function<void(const std::string&)>& report)
{
    if (!mEdited || mShownName.empty()) return;
    mEdited = false;
    if (!mView.JobConfirm(mShownName + " modified. Save-it ?")) return;
    std::string err;
    // The view's comment rows are not the file's: only its rows are written.
    if (!WriteFileAtomic(mFolder() + mShownName, PvtFileRows(mView.JobViewText(JobTextView::Pvt)), &err)) report(err);
}

void PvtPage::choose(const std::string& name, const std::function<void(const std::string&)>& report)
{
    offerSave(report);
    show(name);
}

void PvtPage::textEdited()
{
    if (!mLoading) mEdited = true;
}

void PvtPage::showComments(const std::string& name, std::shared_ptr<const std::string> fileText)
{
    if (mCancel) mCancel->store(true);
    mCancel.reset();
    std::shared_ptr<const PvtRunPlan> plan;
    if (mPlan && mPlanName == name) plan = mPlan;
    if (!plan && !mSource) return;
    const auto cancel = std::make_shared<std::atomic<bool>>(false);
    mCancel = cancel;
    const int ticket = ++mTicket;
    std::shared_ptr<const PvtViewSource> source = mSource;
    const MachineConfig config = source ? source->Config : mPlanConfig;
    const int mode = source ? source->Mode : mMode();
    // A run may be a file of many megabytes, and finding it means converting up to it: the
    // text is made off the window's thread and shown when it comes, if the view still shows
    // the file unchanged.
    RunInBackground([alive = mAlive, cancel, ticket, name, fileText = std::move(fileText), source, config, mode,
                     plan = std::move(plan)]() mutable {
        if (!plan && source)
            if (std::optional<PvtRunPlan> found = FindPvtRunPlan(*source, name, *cancel))
                plan = std::make_shared<const PvtRunPlan>(std::move(*found));
        if (!plan || cancel->load()) return;
        auto text = std::make_shared<std::string>(PvtViewText(*plan, config, mode));
        // Shown only when its rows are the file's (a file saved from an edited view is not).
        if (cancel->load() || PvtFileRows(*text) != *fileText) return;
        std::lock_guard lock(alive->Mutex);
        if (!alive->Page) return;
        PvtPage* page = alive->Page;
        QMetaObject::invokeMethod(
            page,
            [page, ticket, name, text, plan]() mutable {
                guarded([&] { page->showText(ticket, name, *text, std::move(plan)); });
            },
            Qt::QueuedConnection);
    });
}

void PvtPage::showText(int ticket, const std::string& name, const std::string& text,
                       std::shared_ptr<const PvtRunPlan> plan)
{
    if (ticket != mTicket || name != mShownName || mEdited) return;
    // Kept for the next time this file is chosen; the pieces it replaces go on a worker.
    if (mPlan != plan) ReleaseInBackground([old = std::exchange(mPlan, std::move(plan))]() mutable { old.reset(); });
    mPlanName = name;
    setText(&text);
}

}  // namespace mvx
