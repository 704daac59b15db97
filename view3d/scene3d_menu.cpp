/*
 * Carries out the 3D view's pop-up commands on a Scene3D, leaving a command to the host where the
 * host supplies a function for it and otherwise acting on the scene itself. The erasing commands
 * put a status text up, call the scene, then empty the status again. The centring commands keep
 * the camera's offset from its target, so the view moves without turning. The three size questions
 * fill the input query with the current value, store a number answer in the settings file when
 * there is one, then apply it.
 */
#include "scene3d_menu.h"

#include "scene3d/scene3d.h"

#include "app/dialogs.h"
#include "core/inifile.h"
#include "scene3d/view3dsettings.h"
#include "base/numtext.h"
#include "base/texts.h"

namespace mvx::view3d {

PopupActions::PopupActions(Scene3D& scene, PopupHost host) : mScene(scene), mHost(std::move(host))
{
    RegisterView3DTexts();
}

void PopupActions::status(const std::string& text)
{
    if (mHost.StatusText) mHost.StatusText(text);
}

IniFile* PopupActions::settings() const { return mHost.Settings ? mHost.Settings() : nullptr; }

void PopupActions::eraseExecuted()
{
    status(texts::get("Stringeffacementinuse"));
    mScene.clearExecutedPath();
    status("");
}

void PopupActions::eraseSct()
{
    // A host erase function takes over the whole command, status texts included.
    if (mHost.EraseSct) {
        mHost.EraseSct();
        return;
    }
    status(texts::get("Stringeffacementinuse"));
    mScene.eraseAllSctItems();
    status("");
}

void PopupActions::eraseSkeletons()
{
    status(texts::get("Stringeffacementinuse"));
    mScene.clearSkeletons();
    status("");
}

void PopupActions::drawSct()
{
    if (mHost.DrawSct) mHost.DrawSct();
}

void PopupActions::centreOrigin()
{
    // A camera at (10,0,5) looking at (2,0,1) keeps its offset (8,0,4), so it ends at (8,0,4)
    // looking at (0,0,0).
    mScene.changeCamera([](Camera& c) {
        const Vec3 offset = c.Position - c.Target;
        c.Target = {};
        c.Position = offset;
    });
}

bool PopupActions::centreCurrent()
{
    // With no host function, or no known position as in simulation, the camera is left alone and
    // false is returned.
    const std::optional<Vec3> p = mHost.CurrentPosition ? mHost.CurrentPosition() : std::nullopt;
    if (!p) return false;
    mScene.changeCamera([&p](Camera& c) {
        const Vec3 offset = c.Position - c.Target;
        c.Target = *p;
        c.Position = *p + offset;
    });
    return true;
}

bool PopupActions::centreOn(const std::array<std::string, 3>& xyz)
{
    std::array<double, 3> v{};
    // All three texts must parse before the camera changes; one non-number returns false with the
    // camera untouched.
    for (int i = 0; i < 3; ++i) {
        const std::optional<double> d = num::parseStrict(xyz[i]);
        if (!d) return false;
        v[i] = *d;
    }
    mScene.changeCamera([&v](Camera& c) {
        const Vec3 offset = c.Position - c.Target;
        c.Target = Vec3::from(v);
        c.Position = c.Target + offset;
    });
    return true;
}

bool PopupActions::centreAsk()
{
    if (!mHost.AskCentre) return false;
    const auto answer = mHost.AskCentre();
    // False for a missing handler, a cancelled question or any text that is not a number.
    return answer && centreOn(*answer);
}

void PopupActions::toggleZ() { mScene.toggleZTimes10(); }

void PopupActions::showXY()
{
    mScene.changeCamera([](Camera& c) { c.showXY(); });
}

double PopupActions::NodeSizeFromAnswer(const std::string& answer, bool* isNumber)
{
    const std::optional<double> v = num::parseStrict(answer);
    // isNumber lets the caller store only a real number; the 0.02 fallback is still applied to the
    // scene.
    if (isNumber) *isNumber = v.has_value();
    return v ? *v : 0.02;
}

void PopupActions::askNodeSize()
{
    std::string value = num::fixed(mScene.nodeSize(), 3);
    if (!InputQueryDialog(texts::get("stringnode"), "size (mm)", value)) return;
    bool isNumber = false;
    const double size = NodeSizeFromAnswer(value, &isNumber);
    if (isNumber)
        if (IniFile* ini = settings()) View3DSettings::Store(*ini, &View3DSettings::NodeSize, size);
    mScene.setNodeSize(size);
    if (mHost.RedrawSct) mHost.RedrawSct();
}

void PopupActions::askArrowSize()
{
    std::string value = num::fixed(mScene.arrowSize(), 6);
    if (!InputQueryDialog(texts::get("stringarrows"), "size ?", value)) return;
    const std::optional<double> v = num::parseStrict(value);
    // Unlike the node size, an answer that is not a number changes nothing here.
    if (!v) return;
    if (IniFile* ini = settings()) View3DSettings::Store(*ini, &View3DSettings::ArrowsSize, *v);
    mScene.setArrowSize(*v);
    if (mHost.LegendChanged) mHost.LegendChanged();
}

void PopupActions::askConeSize()
{
    std::string value = num::fixed(mScene.coneSize(), 3);
    if (!InputQueryDialog(texts::get("stringtargetcone"), "size : ", value)) return;
    const std::optional<double> v = num::parseStrict(value);
    // No host function is called after the cone size changes.
    if (!v) return;
    if (IniFile* ini = settings()) View3DSettings::Store(*ini, &View3DSettings::ConeSize, *v);
    mScene.setConeSize(*v);
}

}  // namespace mvx::view3d
