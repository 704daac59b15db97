#include "linkreporter.h"

#include "app/dialogs.h"
#include "link/apiwire.h"

#include <QApplication>
#include <QMetaObject>
#include <QPointer>
#include <QProgressBar>

namespace mvx::linkui {

DialogReporter::DialogReporter(std::function<bool()> unattended, std::function<void(const std::string&)> quiet)
    : mUnattended(std::move(unattended)), mQuiet(std::move(quiet))
{
}

bool DialogReporter::unattended() const { return mUnattended && mUnattended(); }

void DialogReporter::message(const std::string& text)
{
    if (unattended() && mQuiet) mQuiet(text);
    else if (!unattended()) ShowMsg(text);
}

void DialogReporter::timedMessage(const std::string& text, unsigned ms)
{
    if (unattended() && mQuiet) mQuiet(text);
    else if (!unattended()) MsgDialogTimedOk(text, ms);
}

bool DialogReporter::ask(const std::string& question)
{
    // Nobody is there to answer: the careful answer.
    if (unattended()) {
        if (mQuiet) mQuiet(question);
        return false;
    }
    return MsgDialog(question, 0, MbYes | MbNo) == MrYes;
}

void DialogReporter::notice(const std::string& text) { ShowNotice(text); }

LinkServices::LinkServices(link::Controller& controller, std::function<bool()> unattended,
                           std::function<void(const std::string&)> quiet)
    : mController(controller), mReporter(std::move(unattended), std::move(quiet))
{
    mController.setReporter(&mReporter);
}

LinkServices::~LinkServices()
{
    // Also answers No to every worker still waiting for one of this object's dialogs.
    mController.setReporter(nullptr);
}

link::RebootProgress BarProgress(QProgressBar* bar)
{
    link::RebootProgress p;
    if (!bar) return p;
    // The reboot runs on a worker: the bar is reached on the GUI thread, in order, while it lives.
    QPointer<QProgressBar> guard(bar);
    auto onBar = [guard](std::function<void(QProgressBar&)> call) {
        QMetaObject::invokeMethod(
            qApp,
            [guard, call = std::move(call)] {
                if (guard) call(*guard);
            },
            Qt::QueuedConnection);
    };
    p.show = [onBar](bool visible) {
        onBar([visible](QProgressBar& b) {
            if (visible) b.setValue(0);
            b.setVisible(visible);
        });
    };
    p.set = [onBar](int percent) { onBar([percent](QProgressBar& b) { b.setValue(percent); }); };
    return p;
}

}  // namespace mvx::linkui
