/*
 * Gives the program a shared look and keeps its windows within their screen. A proxy style widens
 * labelled push buttons beyond the platform style's size, and the fixed-pitch system font serves
 * the code views. A sizing step clamps a window between the free area of its screen and its own
 * minimum size.
 */
#include "appearance.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QProxyStyle>
#include <QScreen>
#include <QStyleOptionButton>
#include <QWidget>

#include <algorithm>

namespace mvx {
namespace {

class ProgramStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    // Only push buttons that carry text get the margin on both sides, so a 60-pixel button becomes
    // 70. Icon-only buttons keep the base style's size.
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                           const QWidget* widget) const override
    {
        QSize size = QProxyStyle::sizeFromContents(type, option, contents, widget);
        if (type == CT_PushButton)
            if (const auto* b = qstyleoption_cast<const QStyleOptionButton*>(option); b && !b->text.isEmpty())
                size.rwidth() += 2 * kLabelMargin;
        return size;
    }

private:
    static constexpr int kLabelMargin = 5;
};

}  // namespace

QFont CodeFont() { return QFontDatabase::systemFont(QFontDatabase::FixedFont); }

// The proxy wraps a style created from the current style's name, and setStyle hands it to the
// application, which owns it.
void InstallProgramStyle(QApplication& app) { app.setStyle(new ProgramStyle(app.style()->name())); }

void FitWindowToScreen(QWidget* window)
{
    if (!window) return;
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect free = screen->availableGeometry();
    // Before the first show the frame is not known yet: a usual title bar is allowed for.
    const int frameW = std::max(0, window->frameGeometry().width() - window->width());
    int frameH = window->frameGeometry().height() - window->height();
    // A zero or negative difference means the window manager has not framed the window yet, so the
    // title-bar allowance from the header is used.
    if (frameH <= 0) frameH = kTitleBarAllowance;
    const QSize room(free.width() - frameW, free.height() - frameH);
    // A window that needs more than the screen keeps what its layout needs.
    const QSize least = window->minimumSize().expandedTo(window->minimumSizeHint());
    // On a 1920x1040 free area with an 8-pixel frame width and an unknown frame height (32
    // allowed), room is 1912x1008. A 2000x900 window becomes 1912x900, or stays larger if its
    // minimum needs it.
    const QSize size = window->size().boundedTo(room).expandedTo(least);
    // Only the size changes; the window keeps its position.
    if (size != window->size()) window->resize(size);
}

}  // namespace mvx
