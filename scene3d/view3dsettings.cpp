/*
 * Maps the 3D view's settings keys to fields of View3DSettings in one table of rows. Each row
 * gives a section, a key, the field it fills, a check and an allowed range. Read hands the whole
 * table to the shared row reader. WriteCamera writes only the seven camera fields, one by one,
 * each found through its row in the same table.
 */
#include "view3dsettings.h"

#include "translator/machineconfig.h"

namespace mvx::view3d {

namespace {

using V = View3DSettings;

// The sizes must be at least 1e-6, so zero and negative sizes are refused. The colour row carries
// no check and no range.
const SettingRow<V> kRows[] = {
    {"NODE", "SIZE", &V::NodeSize, SettingCheck::Strict, 1e-6, kMaxCoordinate},
    {"ARROWS", "SIZE", &V::ArrowsSize, SettingCheck::Strict, 1e-6, kMaxCoordinate},
    {"CONE", "SIZE", &V::ConeSize, SettingCheck::Strict, 1e-6, kMaxCoordinate},
    // The camera as closing stored it; a hand-edited value beyond these (1e999 read as an
    // infinity once, and written back as "INF") is refused and named.
    {"ZOOM", "MAIN", &V::SceneScale, SettingCheck::Strict, kMinSceneScale, kMaxSceneScale},
    {"TARGET CAMERA", "X", &V::TargetX, SettingCheck::Strict, -kMaxCameraCoordinate, kMaxCameraCoordinate},
    {"TARGET CAMERA", "Y", &V::TargetY, SettingCheck::Strict, -kMaxCameraCoordinate, kMaxCameraCoordinate},
    {"TARGET CAMERA", "Z", &V::TargetZ, SettingCheck::Strict, -kMaxCameraCoordinate, kMaxCameraCoordinate},
    {"POSITION CAMERA", "X", &V::PositionX, SettingCheck::Strict, -kMaxCameraCoordinate, kMaxCameraCoordinate},
    {"POSITION CAMERA", "Y", &V::PositionY, SettingCheck::Strict, -kMaxCameraCoordinate, kMaxCameraCoordinate},
    {"POSITION CAMERA", "Z", &V::PositionZ, SettingCheck::Strict, -kMaxCameraCoordinate, kMaxCameraCoordinate},
    {"COLOR", "BACKGROUND", &V::Background},
};

}  // namespace

std::span<const SettingRow<View3DSettings>> View3DSettingRows() { return kRows; }

void View3DSettings::Read(const IniFile& ini, std::vector<std::string>* refused)
{
    ReadSettingRows(ini, View3DSettingRows(), *this, refused);
}

void View3DSettings::WriteCamera(IniFile& ini) const
{
    // The order of this list is the order of writing, scale first. Each field is found through its
    // row in kRows, so every field listed here needs a row there.
    for (double V::*field : {&V::SceneScale, &V::TargetX, &V::TargetY, &V::TargetZ, &V::PositionX, &V::PositionY,
                             &V::PositionZ})
        WriteSettingRow(ini, View3DSettingRows(), *this, field);
}

}  // namespace mvx::view3d
