/*
 * Keeps the 3D view's scene state and turns each edit into a revision bump plus one listener call.
 * Every mutator ends in changed(), which increments the counter of the part it touched and goes
 * through notify(). While a Hold is alive, notify() only records that a call is pending, and the
 * last Hold's destructor delivers it. Skeleton geometry is built as strips by SkeletonBuilder or
 * MakeSkeleton, then frozen into shared immutable LineStrips by setSkeleton. SCT items share one
 * point store, each owning the range First to First + Capacity, which moves to the end when it
 * must grow and is packed once garbage dominates.
 */
#include "scene3d.h"

#include "core/inifile.h"
#include "view3dsettings.h"
#include "base/numtext.h"
#include "translator/observer.h"
#include "base/texts.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace mvx::view3d {

namespace {
constexpr texts::Builtin kViewTexts[] = {
    {"StringAxesColors", "X:Red Y:Blue Z:Green   Size="},
    {"stringnode", "Node"},
    {"stringarrows", "Arrows"},
    {"stringtargetcone", "target cone"},
    {"Stringeffacementinuse", "Erasing in progress"},
};
}  // namespace

void RegisterView3DTexts()
{
    // A function-local static runs its initialiser only on the first call, so the texts are added
    // once however often this is called.
    static const bool done = [] {
        texts::add(texts::Family::Translator, kViewTexts);
        return true;
    }();
    (void)done;
}

namespace {

Point3f toPoint(const Vec3& v)
{
    return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}
Point3f toPoint(const std::array<double, 3>& a)
{
    return {static_cast<float>(a[0]), static_cast<float>(a[1]), static_cast<float>(a[2])};
}

// The first point of an empty extent sets both corners. An extent that never receives a point
// stays Empty, and largestSpan then returns 0.
void grow(Extent& e, const Point3f& p)
{
    const Vec3 v{p[0], p[1], p[2]};
    if (e.Empty) {
        e.Min = e.Max = v;
        e.Empty = false;
        return;
    }
    e.Min = {std::min(e.Min.x, v.x), std::min(e.Min.y, v.y), std::min(e.Min.z, v.z)};
    e.Max = {std::max(e.Max.x, v.x), std::max(e.Max.y, v.y), std::max(e.Max.z, v.z)};
}

}  // namespace

Rgba ColorFromStored(long long bgr)
{
    // Each channel is one byte: red in bits 0-7, green in 8-15, blue in 16-23. For example,
    // 0xFF0000 gives r = 0, g = 0, b = 1. Higher bits are ignored and alpha is always 1.
    const auto byte = [bgr](int shift) { return static_cast<float>((bgr >> shift) & 0xFF) / 255.f; };
    return {byte(0), byte(8), byte(16), 1.f};
}

double Extent::largestSpan() const
{
    if (Empty) return 0.0;
    return std::max({Max.x - Min.x, Max.y - Min.y, Max.z - Min.z});
}

Vec3 DrawingStart(bool simulation, const std::array<double, 3>& currentPosition)
{
    // If any coordinate is still the poll's sentinel or is not finite, the origin is used rather
    // than a partial reading.
    if (simulation) return {};
    for (double c : currentPosition)
        if (c == kUnreadPosition || !std::isfinite(c)) return {};
    return Vec3::from(currentPosition);
}

std::string LegendText(double arrowSize, int nbDigit)
{
    RegisterView3DTexts();
    // Registering first ensures the key is present before it is looked up, even if no other view
    // code has run.
    return "    " + texts::get("StringAxesColors") + " " + num::fixed(arrowSize, nbDigit);
}

Scene3D::Scene3D()
{
    // Colours and stipples for the executed path and the two skeleton lines. The skeleton node
    // sizes start equal to mNodeSize; setNodeSize and readSettings keep them in step.
    mJobA.Color = kWhite;
    mJobB.Color = kGreen;
    mLinesInit.Pattern = 0x5555;
    mLinesEnd.Pattern = 0xAAAA;
    mLinesInit.LineColor = mLinesInit.NodeColor = kYellow;
    mLinesEnd.LineColor = mLinesEnd.NodeColor = kOrange;
    mLinesInit.NodeSize = mLinesEnd.NodeSize = mNodeSize;
}

void Scene3D::changed(std::uint64_t Revisions::*part)
{
    // part points to one counter inside Revisions, so this one function bumps whichever part the
    // caller names, for example &Revisions::Decor.
    ++(mRev.*part);
    notify();
}

void Scene3D::notify()
{
    // Inside a Hold this only sets the pending flag. The listener runs later from the last Hold's
    // destructor, so a burst of changes produces one call.
    if (mHolds > 0) {
        mPending = true;
        return;
    }
    mPending = false;
    if (mListener) mListener();
}

Scene3D::Hold::~Hold()
{
    // Only the outermost hold's end notifies, and only if something changed while it was held;
    // nested holds just decrement.
    if (--mScene.mHolds == 0 && mScene.mPending) mScene.notify();
}

void Scene3D::changeCamera(const std::function<void(Camera&)>& change)
{
    // The callback edits the camera in place. The Camera revision is bumped after it returns,
    // whether or not anything changed.
    change(mCamera);
    changed(&Revisions::Camera);
}

void Scene3D::setNodeSize(double size)
{
    mNodeSize = size;
    mLinesInit.NodeSize = mLinesEnd.NodeSize = size;
    // Both skeleton lines and the SCT markers are drawn at node size, so both parts are marked.
    // Each changed() notifies, so outside a Hold the listener runs twice.
    changed(&Revisions::Skeleton);
    changed(&Revisions::Sct);
}

void Scene3D::setArrowSize(double size)
{
    mArrowSize = size;
    changed(&Revisions::Decor);
}

void Scene3D::setConeSize(double height)
{
    mCone.Height = height;
    changed(&Revisions::Decor);
}

void Scene3D::setBackground(long long storedBgr)
{
    // Only the low 24 bits, the 0x00BBGGRR colour, are kept.
    mBackground = storedBgr & 0xFFFFFF;
    changed(&Revisions::Decor);
}

void Scene3D::toggleZTimes10()
{
    // Any value other than exactly 1.0 goes back to 1.0.
    mZScale = mZScale == 1.0 ? 10.0 : 1.0;
    changed(&Revisions::Decor);
}

std::array<Arrow, 3> Scene3D::arrows() const
{
    // For s = 2, each arrow has scale (0.8, 0.8, 2) and sits 0.8 along its own axis: X red, Y
    // blue, Z green, matching the legend text.
    const double s = mArrowSize;
    const Vec3 scale{0.4 * s, 0.4 * s, s};
    return {Arrow{{0.4 * s, 0, 0}, scale, {1, 0, 0}, kRed},
            Arrow{{0, 0.4 * s, 0}, scale, {0, 1, 0}, kBlue},
            Arrow{{0, 0, 0.4 * s}, scale, {0, 0, 1}, kGreen}};
}

void Scene3D::addExecutedPoint(const Vec3& p, bool toolActive)
{
    (toolActive ? mJobA : mJobB).Points.push_back(toPoint(p));
    // The two-slot history shifts left, with the newest entry in slot 1. The count saturates at 2,
    // so keepLastTwoExecutedPoints knows how many slots are valid. The cone is red while the tool
    // is active and green otherwise.
    mLastExecuted[0] = mLastExecuted[1];
    mLastExecuted[1] = toolActive;
    mLastExecutedCount = std::min(mLastExecutedCount + 1, 2);
    mCone.Emission = toolActive ? kRed : kGreen;
    changed(&Revisions::Executed);
}

void Scene3D::clearExecutedPath()
{
    mJobA.Points.clear();
    mJobB.Points.clear();
    mLastExecutedCount = 0;
    changed(&Revisions::Executed);
}

void Scene3D::keepLastTwoExecutedPoints()
{
    std::size_t keepA = 0, keepB = 0;
    // Counts, over the valid history slots only, how many of the last points went to each set. For
    // example, with count 2 and history {true, false}, keepA = 1 and keepB = 1.
    for (int i = 2 - mLastExecutedCount; i < 2; ++i) ++(mLastExecuted[static_cast<std::size_t>(i)] ? keepA : keepB);
    auto keepLast = [](std::vector<Point3f>& points, std::size_t n) {
        if (points.size() > n) points.erase(points.begin(), points.end() - static_cast<std::ptrdiff_t>(n));
    };
    // Each set keeps only its last n points. The min caps n at the set's size, so a set holding
    // fewer points than its share is left whole.
    keepLast(mJobA.Points, std::min(keepA, mJobA.Points.size()));
    keepLast(mJobB.Points, std::min(keepB, mJobB.Points.size()));
    changed(&Revisions::Executed);
}

void LineStrips::addPiece(const Point3f& start, const Point3f& end)
{
    // A piece continues the current strip only if its start exactly equals the last stored point;
    // otherwise its start opens a new strip. Pieces A→B, B→C, D→E give Points A, B, C, D, E and
    // Starts 0, 3.
    if (Points.empty() || Points.back() != start) {
        Starts.push_back(Points.size());
        Points.push_back(start);
    }
    Points.push_back(end);
}

void LineStrips::clear() noexcept
{
    // The memory goes too: a skeleton can hold millions of points.
    std::vector<Point3f>().swap(Points);
    std::vector<std::size_t>().swap(Starts);
}

SkeletonBuilder::SkeletonBuilder(const Vec3& start, std::size_t working, std::size_t positioning) : mStart(start)
{
    // A strip holds a point more than its pieces: as many strips as pieces at worst.
    mNodes.End.Points.reserve(2 * working);
    // The extra two points cover the approach move from the tool's position, which Add puts into
    // Init.
    mNodes.Init.Points.reserve(2 * positioning + 2);
}

// Only the first segment after construction or Take can add the approach move, and only when it
// starts away from mStart; std::exchange clears the flag in the same test. Working segments go to
// End, all others to Init.
void SkeletonBuilder::Add(const PathSegment& s)
{
    // The move from where the tool stands to the start of the path.
    if (std::exchange(mFirst, false) && !(Vec3::from(s.Start) == mStart)) mNodes.Init.addPiece(toPoint(mStart), toPoint(s.Start));
    (s.Working ? mNodes.End : mNodes.Init).addPiece(toPoint(s.Start), toPoint(s.End));
}

SkeletonNodes SkeletonBuilder::Take()
{
    // Resets the first-segment flag and leaves empty nodes behind, so the builder can start
    // another path.
    mFirst = true;
    return std::exchange(mNodes, SkeletonNodes{});
}

SkeletonNodes MakeSkeleton(const std::vector<PathSegment>& segments, const Vec3& start)
{
    // Counting working segments first lets the builder reserve both point vectors before any piece
    // is added.
    std::size_t working = 0;
    for (const PathSegment& s : segments) working += s.Working ? 1 : 0;
    SkeletonBuilder b(start, working, segments.size() - working);
    for (const PathSegment& s : segments) b.Add(s);
    return b.Take();
}

void Scene3D::setSkeleton(const std::vector<PathSegment>& segments, const Vec3& start)
{
    setSkeleton(MakeSkeleton(segments, start));
}

const std::shared_ptr<const LineStrips>& NodedLine::NoStrips()
{
    // One shared empty instance means a NodedLine never holds null, and clearing the skeletons
    // allocates nothing.
    static const std::shared_ptr<const LineStrips> none = std::make_shared<const LineStrips>();
    return none;
}

void Scene3D::setSkeleton(SkeletonNodes nodes)
{
    // New shared objects replace the old ones rather than editing them, so any holder of the
    // previous pointer still sees complete, unchanged strips.
    mLinesInit.Shared = std::make_shared<const LineStrips>(std::move(nodes.Init));
    mLinesEnd.Shared = std::make_shared<const LineStrips>(std::move(nodes.End));
    changed(&Revisions::Skeleton);
}

void Scene3D::clearSkeletons()
{
    mLinesInit.Shared = NodedLine::NoStrips();
    mLinesEnd.Shared = NodedLine::NoStrips();
    changed(&Revisions::Skeleton);
}

int Scene3D::addSctItem()
{
    // A new item has no points and no room until drawSctItem gives it some. The returned id is its
    // index in mSct, and it stays valid until clearSct.
    SctItem item;
    item.Used = true;
    mSct.push_back(item);
    return static_cast<int>(mSct.size()) - 1;
}

void Scene3D::drawSctItem(int id, const std::vector<Vec3>& path, bool current)
{
    // An out-of-range id is ignored, with no notification.
    if (id < 0 || static_cast<std::size_t>(id) >= mSct.size()) return;
    SctItem& item = mSct[id];
    // The point count is capped at half the 32-bit range, so it fits the uint32 fields.
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(path.size(), std::numeric_limits<std::uint32_t>::max() / 2));
    // Room only grows: a path no longer than Capacity is written in place. For example, with
    // capacity 4, a 6-point path turns the old 4 places into garbage and appends 6 new ones.
    if (n > item.Capacity) {
        // Rebuilt at the end of the store; the old place becomes garbage.
        mSctGarbage += item.Capacity;
        item.First = static_cast<std::uint32_t>(mSctPoints.size());
        item.Capacity = n;
        mSctPoints.resize(mSctPoints.size() + n);
    }
    item.Count = n;
    item.Used = true;
    for (std::uint32_t i = 0; i < n; ++i) mSctPoints[item.First + i] = toPoint(path[i]);
    // At most one item is current. Marking this one clears the previous current item; unmarking
    // the current item leaves none.
    if (current && mCurrentSct >= 0 && mCurrentSct != id) mSct[static_cast<std::size_t>(mCurrentSct)].Current = false;
    if (current) mCurrentSct = id;
    else if (mCurrentSct == id) mCurrentSct = -1;
    item.Current = current;
    // Compaction waits until garbage exceeds both 1024 points and half the store, which keeps it
    // rare.
    if (mSctGarbage > 1024 && mSctGarbage > mSctPoints.size() / 2) compactSct();
    changed(&Revisions::Sct);
}

void Scene3D::eraseAllSctItems()
{
    for (SctItem& item : mSct) {
        // Count goes to zero but First and Capacity stay, so the next draw of the item reuses its
        // room.
        item.Count = 0;
        item.Current = false;
    }
    mCurrentSct = -1;
    changed(&Revisions::Sct);
}

void Scene3D::clearSct()
{
    mSct.clear();
    mSctPoints.clear();
    mSctGarbage = 0;
    mCurrentSct = -1;
    changed(&Revisions::Sct);
}

void Scene3D::compactSct()
{
    std::vector<Point3f> packed;
    packed.reserve(mSctPoints.size() - mSctGarbage);
    for (SctItem& item : mSct) {
        const auto first = static_cast<std::uint32_t>(packed.size());
        // Each item's whole Capacity is copied, not just Count, so items keep their spare room and
        // only abandoned regions are dropped.
        packed.insert(packed.end(), mSctPoints.begin() + item.First, mSctPoints.begin() + item.First + item.Capacity);
        item.First = first;
    }
    mSctPoints = std::move(packed);
    mSctGarbage = 0;
}

void Scene3D::setToolPosition(const Vec3& p, bool visible)
{
    mCone.Tip = p;
    mCone.Visible = visible;
    changed(&Revisions::Decor);
}

Extent Scene3D::drawingExtent() const
{
    Extent e;
    // Only the first Count points of each SCT item are real; the skeletons and both executed sets
    // contribute all their points. Z is taken as stored, without mZScale.
    for (const SctItem& item : mSct)
        for (std::uint32_t i = 0; i < item.Count; ++i) grow(e, mSctPoints[item.First + i]);
    for (const NodedLine* line : {&mLinesInit, &mLinesEnd})
        for (const Point3f& p : line->strips().Points) grow(e, p);
    for (const PointSet* set : {&mJobA, &mJobB})
        for (const Point3f& p : set->Points) grow(e, p);
    return e;
}

void Scene3D::readSettings(const IniFile& ini)
{
    // The current camera and background go into the settings before Read; afterwards the scene
    // takes back whatever the settings hold.
    View3DSettings set;
    set.SceneScale = mCamera.SceneScale;
    set.TargetX = mCamera.Target.x, set.TargetY = mCamera.Target.y, set.TargetZ = mCamera.Target.z;
    set.PositionX = mCamera.Position.x, set.PositionY = mCamera.Position.y, set.PositionZ = mCamera.Position.z;
    set.Background = mBackground;
    set.Read(ini);
    mNodeSize = set.NodeSize;
    mLinesInit.NodeSize = mLinesEnd.NodeSize = mNodeSize;
    mArrowSize = set.ArrowsSize;
    mCone.Height = set.ConeSize;
    mCamera.SceneScale = set.SceneScale;
    // A scale that is zero, negative or NaN falls back to the design scale; the negated test also
    // catches NaN.
    if (!(mCamera.SceneScale > 0.0)) mCamera.SceneScale = Camera::kDesignSceneScale;
    mCamera.Target = Vec3{set.TargetX, set.TargetY, set.TargetZ};
    const Vec3 position{set.PositionX, set.PositionY, set.PositionZ};
    // A camera stored on its target would have no line of sight.
    if ((position - mCamera.Target).length() > 0.0) mCamera.Position = position;
    mBackground = set.Background & 0xFFFFFF;
    // The other parts are bumped directly, so the whole read notifies only once, through the final
    // changed().
    ++mRev.Sct;
    ++mRev.Skeleton;
    ++mRev.Decor;
    changed(&Revisions::Camera);
}

void Scene3D::writeCameraSettings(IniFile& ini) const
{
    View3DSettings set;
    set.SceneScale = mCamera.SceneScale;
    set.TargetX = mCamera.Target.x, set.TargetY = mCamera.Target.y, set.TargetZ = mCamera.Target.z;
    set.PositionX = mCamera.Position.x, set.PositionY = mCamera.Position.y, set.PositionZ = mCamera.Position.z;
    set.WriteCamera(ini);
}

}  // namespace mvx::view3d
