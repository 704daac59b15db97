/*
 * Draws the scene model with OpenGL 2.1 compatibility calls and keeps its GL buffers in step with
 * the scene's revision counters. Each paint clears the frame, calls syncBuffers, sets the camera
 * matrices with the Z scale, then draws arrows, lines, nodes, the current SCT markers, executed
 * points and the tool cone in that order. syncBuffers first collects finished worker builds, then
 * rebuilds only the parts whose revision or skeleton object changed. Big drawings pass through
 * LodMail, a mutex-guarded mailbox shared with workers: a result is kept only while its slot still
 * waits for its ticket. The destructor nulls the mailbox's View first, so late results are dropped
 * instead of posted.
 */
#include "view3d_gl.h"

#include "tasks/background.h"

#include <QMetaObject>
#include <QOpenGLContext>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <utility>

namespace mvx {

using namespace view3d;

// What the renderer and the workers building its drawings share. A build's result is kept only
// when its ticket is still the one its slot waits for; a renderer that is gone takes none.
struct View3DGL::LodMail {
    // Guards every field below; the window thread, the build workers and the uploader callback all
    // lock it.
    std::mutex Mutex;
    View3DGL* View = nullptr;  // null once the renderer is being destroyed
    // Tickets come from mLastTicket, which only rises, so a newer build of a slot never matches an
    // older worker's ticket.
    std::array<std::uint64_t, kSlots> Wanted{};  // 0: nothing awaited
    // Worker results waiting for takeFinishedBuilds to collect on the window thread.
    std::array<std::optional<LineLod>, kSlots> Ready;
    // Built and handed to the uploader: its buffer (0: the points, which it could not upload).
    struct Upload {
        GLuint Buffer = 0;
        LineLod Lod;
        std::vector<Point3f> Points;
    };
    // Filled by the uploader callback; takeFinishedBuilds installs it on the next paint and then
    // clears the slot's ticket.
    std::array<std::optional<Upload>, kSlots> Uploaded;
};

namespace {
constexpr double kPi = 3.14159265358979323846;
// Drawings up to this many pieces are built on the window's thread (a few milliseconds).
constexpr std::size_t kInlinePieces = 50000;

// Big vertex arrays are freed on a worker: millions of points cost the window's thread.
template <class T>
void dropLater(T data)
{
    // The shared_ptr holds the one vector while the lambda is copied around; reset() inside the
    // task frees it where the task runs, not on the caller.
    ReleaseInBackground([data = std::make_shared<T>(std::move(data))]() mutable { data.reset(); });
}

void vertex(QOpenGLFunctions_2_1& f, const Vec3& v) { f.glVertex3d(v.x, v.y, v.z); }

// Round nodes of a size in scene units (the size falls with the eye distance, 1 to 64 pixels)
// with a soft one-pixel edge.
const char* const kNodeVertex = R"(#version 130
uniform float unitPixels;
flat out float diameter;
void main()
{
    vec4 eye = gl_ModelViewMatrix * gl_Vertex;
    gl_Position = gl_ProjectionMatrix * eye;
    diameter = clamp(unitPixels / max(length(eye.xyz), 1e-6), 1.0, 64.0);
    gl_PointSize = diameter;
}
)";
// edge is 1 inside the disc and falls to 0 over the last pixel. With diameter 10: 1 at the centre,
// 0.5 at the radius, 0 (discarded) half a pixel beyond it.
const char* const kNodeFragment = R"(#version 130
uniform vec4 colour;
flat in float diameter;
void main()
{
    float edge = clamp(0.5 * diameter - length(gl_PointCoord - vec2(0.5)) * diameter + 0.5, 0.0, 1.0);
    if (edge <= 0.0) discard;
    gl_FragColor = vec4(colour.rgb, colour.a * edge);
}
)";

// Two unit vectors orthogonal to `d` (unit).
void basis(const Vec3& d, Vec3& u, Vec3& w)
{
    // The helper axis must be far from d, or the cross product nears zero: z is used unless |d.z|
    // is 0.9 or more (within about 26 degrees of the Z axis); then x is used.
    const Vec3 a = std::abs(d.z) < 0.9 ? Vec3{0, 0, 1} : Vec3{1, 0, 0};
    u = normalized(cross(d, a));
    // No normalising is needed, since d and u are orthogonal unit vectors.
    w = cross(d, u);
}
}  // namespace

View3DGL::View3DGL(Scene3D& scene, QWidget* parent)
    : QOpenGLWidget(parent), mScene(scene), mMail(std::make_shared<LodMail>())
{
    // Workers reach the widget only through this pointer, read under the mutex.
    mMail->View = this;
    setObjectName("GLSceneViewer1");
    // The same format the availability test tries, so a passed test means this widget gets a
    // usable context.
    setFormat(RequestedFormat());
    setMinimumSize(50, 50);
}

View3DGL::~View3DGL()
{
    // Results are moved out under the lock and freed after it, so the lock is not held while large
    // arrays are released.
    std::array<std::optional<LineLod>, kSlots> unused;
    std::array<std::optional<LodMail::Upload>, kSlots> uploaded;
    {
        // From here on no worker posts to this object; what it finishes it drops itself.
        std::lock_guard lock(mMail->Mutex);
        // A worker or uploader callback that locks after this sees null and returns without
        // posting; the mailbox itself lives on in their captured shared_ptr.
        mMail->View = nullptr;
        mMail->Wanted.fill(0);
        unused = std::exchange(mMail->Ready, {});
        uploaded = std::exchange(mMail->Uploaded, {});
    }
    for (std::optional<LineLod>& lod : unused)
        if (lod) dropLater(std::move(*lod));
    // GL names can only be deleted with the context current. When initializeGL failed, mReady is
    // false and no buffers were made.
    if (mReady && context()) {
        makeCurrent();
        releaseBuffers();
        for (std::optional<LodMail::Upload>& u : uploaded)
            if (u && u->Buffer) glDeleteBuffers(1, &u->Buffer);
        doneCurrent();
    }
}

QSurfaceFormat View3DGL::RequestedFormat()
{
    QSurfaceFormat f;
    f.setRenderableType(QSurfaceFormat::OpenGL);
    f.setVersion(2, 1);
    f.setProfile(QSurfaceFormat::CompatibilityProfile);
    f.setDepthBufferSize(24);
    return f;
}

void View3DGL::initializeGL()
{
    // GLES contexts are refused because the fixed-function calls used here are desktop only.
    // mReady false makes paintGL draw nothing.
    mReady = context() && !context()->isOpenGLES() && initializeOpenGLFunctions();
    if (!mReady) return;
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    makeShaders();
    // Each helper's failure only nulls its pointer: drawLines and takeFinishedBuilds then fall
    // back to this context.
    try {
        mLayers = LineLayers::Make(*context());
    } catch (...) {
        mLayers.reset();  // no threads or memory for helpers: the view draws alone
    }
    try {
        if (!mUploader) mUploader = VertexUploader::Make(*context());
    } catch (...) {
        mUploader.reset();
    }
    // Revisions at all-ones and empty weak pointers match nothing, so the next syncBuffers
    // rebuilds every part in this context.
    mBuilt = {~0ull, ~0ull, ~0ull, ~0ull, ~0ull};
    mBuiltInit.reset();
    mBuiltEnd.reset();
}

void View3DGL::makeShaders()
{
    mDashes = MakeDashProgram(*context());
    mNodes.reset();
    // The node shader is GLSL 1.30 and needs version 3.0. Below that, mNodes stays null and
    // drawNodes uses attenuated fixed-function points.
    if (context()->format().version() >= qMakePair(3, 0)) mNodes = MakeProgram(kNodeVertex, kNodeFragment);
}

bool View3DGL::buildsPending() const
{
    std::lock_guard lock(mMail->Mutex);
    // Inline builds use ticket 0, so only worker builds and uploads still running count as
    // pending.
    return std::any_of(mMail->Wanted.begin(), mMail->Wanted.end(), [](std::uint64_t t) { return t != 0; });
}

// The viewport is set every frame in paintScene from the size in device pixels, so nothing is kept
// here.
void View3DGL::resizeGL(int w, int h) { (void)w, (void)h; }

// Needs the current context. Resetting the programs and helpers here frees their GL objects while
// the context still exists.
void View3DGL::releaseBuffers()
{
    for (Buffer* b : {&mJobA, &mJobB}) {
        if (b->Id) glDeleteBuffers(1, &b->Id);
        *b = {};
    }
    for (LodBuffer& b : mLods) {
        if (b.Id) glDeleteBuffers(1, &b.Id);
        b = {};
    }
    mDashes.reset();
    mNodes.reset();
    mLayers.reset();
    mUploader.reset();
}

void View3DGL::upload(Buffer& b, const std::vector<Point3f>& points)
{
    // The name is made once and reused. glBufferData replaces both size and contents; an empty
    // vector gives a zero-size store.
    if (!b.Id) glGenBuffers(1, &b.Id);
    glBindBuffer(GL_ARRAY_BUFFER, b.Id);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(points.size() * sizeof(Point3f)),
                 points.empty() ? nullptr : points.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // drawPoints skips the buffer when this is 0.
    b.Count = static_cast<GLsizei>(points.size());
}

void View3DGL::upload(LodBuffer& b, LineLod lod)
{
    // The vertices leave the LineLod. The LodBuffer keeps only its chunks and strips; the points
    // exist only in the GL buffer.
    std::vector<Point3f> vertices = lod.takeVertices();
    install(b, std::move(lod), 0, std::move(vertices));
}

void View3DGL::install(LodBuffer& b, LineLod lod, GLuint buffer, std::vector<Point3f> points)
{
    // No uploader buffer: the points go into the slot's existing GL name on this thread.
    if (!buffer) {
        Buffer plain{b.Id, 0};
        upload(plain, points);
        buffer = plain.Id;
        // For example, 150000 points are freed on a worker; smaller arrays are freed here on
        // return.
        if (points.size() > 2 * kInlinePieces) dropLater(std::move(points));
    } else if (b.Id && b.Id != buffer) {
        // The uploader made a fresh name, so the slot's old buffer is deleted before the new name
        // replaces it.
        glDeleteBuffers(1, &b.Id);
    }
    b.Id = buffer;
    b.Lod = std::move(lod);
}

void View3DGL::build(Slot slot, std::size_t pieces, std::function<LineLod()> make, bool keepPicture)
{
    const bool here = pieces <= kInlinePieces;
    // For example, 50000 pieces build inline with ticket 0, while 50001 take the next ticket.
    // Ticket 0 also means nothing awaited, so an inline build cancels any worker build of the
    // slot.
    const std::uint64_t ticket = here ? 0 : ++mLastTicket;
    std::optional<LineLod> stale;
    std::optional<LodMail::Upload> staleUpload;
    {
        std::lock_guard lock(mMail->Mutex);
        // Setting the ticket before anything else makes every older worker or upload for this slot
        // fail its ticket check.
        mMail->Wanted[slot] = ticket;
        stale = std::exchange(mMail->Ready[slot], std::nullopt);
        // Results already posted for an older ticket are taken out and discarded below.
        staleUpload = std::exchange(mMail->Uploaded[slot], std::nullopt);
    }
    if (stale) dropLater(std::move(*stale));
    if (staleUpload) {
        // This runs from paintGL, with the context current, so the uploader's buffer can be
        // deleted here.
        if (staleUpload->Buffer) glDeleteBuffers(1, &staleUpload->Buffer);
        dropLater(std::move(staleUpload->Lod));
        dropLater(std::move(staleUpload->Points));
    }
    if (here) {
        upload(mLods[slot], make());
        return;
    }
    // The old picture's memory goes before the new one is made.
    if (!keepPicture) upload(mLods[slot], LineLod{});
    try {
        // Captures the mailbox, not this, so the task stays valid if the widget is destroyed
        // first.
        RunInBackground([mail = mMail, slot, ticket, make = std::move(make)] {
            LineLod lod;
            try {
                lod = make();
            } catch (...) {
                // Out of memory: the drawing stays empty rather than awaited for ever.
            }
            std::lock_guard lock(mail->Mutex);
            if (!mail->View || mail->Wanted[slot] != ticket) return;  // superseded: dropped here
            mail->Ready[slot] = std::move(lod);
            // Queued to the widget's thread. View was checked non-null under the same lock the
            // destructor takes.
            QMetaObject::invokeMethod(mail->View, [view = mail->View] { view->update(); }, Qt::QueuedConnection);
        });
    } catch (...) {
        std::lock_guard lock(mMail->Mutex);
        // A task that could not start must not leave the slot pending for ever. The rethrow
        // reaches paintGL's catch.
        mMail->Wanted[slot] = 0;
        throw;
    }
}

void View3DGL::takeFinishedBuilds()
{
    std::array<std::optional<LineLod>, kSlots> ready;
    std::array<std::optional<LodMail::Upload>, kSlots> uploaded;
    std::array<std::uint64_t, kSlots> tickets{};
    {
        std::lock_guard lock(mMail->Mutex);
        for (std::size_t s = 0; s < kSlots; ++s) {
            // An installed upload completes the slot's build, so its ticket is cleared.
            if (mMail->Uploaded[s]) {
                uploaded[s] = std::exchange(mMail->Uploaded[s], std::nullopt);
                mMail->Wanted[s] = 0;
            }
            if (!mMail->Ready[s]) continue;
            ready[s] = std::exchange(mMail->Ready[s], std::nullopt);
            // Still awaited while its points go to the GL on the uploader's thread.
            tickets[s] = mMail->Wanted[s];
            // Without an uploader the points go to the GL on this thread below, so the build ends
            // now. With one, the ticket stays set until the callback delivers.
            if (!mUploader) mMail->Wanted[s] = 0;
        }
    }
    for (std::size_t s = 0; s < kSlots; ++s) {
        if (uploaded[s]) install(mLods[s], std::move(uploaded[s]->Lod), uploaded[s]->Buffer, std::move(uploaded[s]->Points));
        if (!ready[s]) continue;
        if (!mUploader) {
            upload(mLods[s], std::move(*ready[s]));
            continue;
        }
        // The LineLod rides in the callback while its points travel separately to the uploader.
        auto lod = std::make_shared<LineLod>(std::move(*ready[s]));
        std::vector<Point3f> points = lod->takeVertices();
        const auto slot = s;
        const std::uint64_t ticket = tickets[s];
        try {
            mUploader->upload(std::move(points), [mail = mMail, slot, ticket, lod](GLuint buffer, std::vector<Point3f>&& back) {
                std::lock_guard lock(mail->Mutex);
                if (!mail->View || mail->Wanted[slot] != ticket) return false;  // superseded: dropped here
                mail->Uploaded[slot] = LodMail::Upload{buffer, std::move(*lod), std::move(back)};
                QMetaObject::invokeMethod(mail->View, [view = mail->View] { view->update(); }, Qt::QueuedConnection);
                return true;
            });
        } catch (...) {
            // Out of memory: the drawing stays empty rather than awaited for ever.
            std::lock_guard lock(mMail->Mutex);
            // Cleared only if no newer build has taken the slot meanwhile.
            if (mMail->Wanted[s] == ticket) mMail->Wanted[s] = 0;
            throw;
        }
    }
}

void View3DGL::syncSkeleton(Slot slot, std::weak_ptr<const LineStrips>& built, const std::shared_ptr<const LineStrips>& strips)
{
    // Strips are never changed in place: the same object is the same drawing (a new node size
    // needs no new buffers).
    if (!built.owner_before(strips) && !strips.owner_before(built)) return;
    // keepPicture false: a changed skeleton clears its slot instead of showing the old one.
    build(slot, strips->pieceCount(), [strips] { return LineLod::FromStrips(*strips); }, false);
    built = strips;
}

void View3DGL::syncBuffers()
{
    // Finished results are collected before the revision checks below may start newer builds.
    takeFinishedBuilds();
    const Scene3D::Revisions& r = mScene.revisions();
    if (r.Sct != mBuilt.Sct) {
        LineStrips lines;
        std::vector<Point3f> markers;
        const auto& pts = mScene.sctPoints();
        for (const SctItem& item : mScene.sctItems()) {
            if (item.Count == 0) continue;
            markers.push_back(pts[item.First]);
            // Each element gets markers at its first and last point. Count 1 gives one marker and
            // no line; Count 4 gives two markers and three pieces.
            if (item.Count > 1) markers.push_back(pts[item.First + item.Count - 1]);
            for (std::uint32_t i = 1; i < item.Count; ++i) lines.addPiece(pts[item.First + i - 1], pts[item.First + i]);
        }
        // The element highlighted changes the drawing too: the one before stays until then.
        const std::size_t pieces = lines.pieceCount(), nodes = markers.size();
        // The counts were read before these lambdas take the lines and markers by move.
        build(kSctLines, pieces, [lines = std::move(lines)] { return LineLod::FromStrips(lines); }, true);
        build(kSctMarkers, nodes, [markers = std::move(markers)] { return LineLod::FromPoints(markers); }, true);
        mBuilt.Sct = r.Sct;
    }
    if (r.Skeleton != mBuilt.Skeleton) {
        syncSkeleton(kInitLines, mBuiltInit, mScene.skeletonPositioning().Shared);
        syncSkeleton(kEndLines, mBuiltEnd, mScene.skeletonWorking().Shared);
        mBuilt.Skeleton = r.Skeleton;
    }
    if (r.Executed != mBuilt.Executed) {
        // Executed points have no coarse copies; each change re-uploads both buffers.
        upload(mJobA, mScene.executedActive().Points);
        upload(mJobB, mScene.executedInactive().Points);
        mBuilt.Executed = r.Executed;
    }
}

double View3DGL::pixelsPerUnitAtUnitDistance() const
{
    // The floor of 1 keeps the result positive for a zero-height widget.
    const double h = std::max(1.0, height() * devicePixelRatioF());
    // For example, 800 device pixels high with a 90-degree vertical field (tan 45° = 1) gives 400
    // px per unit at distance 1.
    return h / (2.0 * mScene.camera().tanHalfFovY());
}

void View3DGL::drawRanges(const LodBuffer& b, GLenum mode)
{
    // Draws the ranges drawNodes left in mFirsts and mCounts, all in a single glMultiDrawArrays
    // call.
    if (mFirsts.empty()) return;
    glBindBuffer(GL_ARRAY_BUFFER, b.Id);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, nullptr);
    glMultiDrawArrays(mode, mFirsts.data(), mCounts.data(), static_cast<GLsizei>(mFirsts.size()));
    glDisableClientState(GL_VERTEX_ARRAY);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void View3DGL::collectLines(const LodBuffer& b, const Rgba& c, std::uint16_t pattern, const LodSelector& view, LineBatch& batch)
{
    // The batch is reused each frame: clear keeps the vectors' capacity.
    batch.Buffer = b.Id;
    batch.Colour = c;
    batch.Pattern = pattern;
    batch.Firsts.clear();
    batch.Counts.clear();
    const std::vector<VertexRange>& strips = b.Lod.strips();
    for (const LineLod::Chunk& chunk : b.Lod.chunks()) {
        if (!view.visible(chunk)) continue;
        // The selector picks each visible chunk's level; that level's range indexes the strip
        // list, not the vertices.
        const VertexRange r = chunk.Levels[static_cast<std::size_t>(view.level(chunk))];
        for (std::uint32_t s = r.First; s < r.First + r.Count; ++s) {
            batch.Firsts.push_back(static_cast<GLint>(strips[s].First));
            batch.Counts.push_back(static_cast<GLsizei>(strips[s].Count));
        }
    }
}

void View3DGL::drawLines(const LodSelector& view, const Mat4& projection, const Mat4& modelView, int width, int height)
{
    const NodedLine& init = mScene.skeletonPositioning();
    const NodedLine& end = mScene.skeletonWorking();
    mBatches.resize(3);
    collectLines(mLods[kSctLines], Scene3D::kSctLine, 0xFFFF, view, mBatches[0]);
    collectLines(mLods[kInitLines], init.LineColor, init.Pattern, view, mBatches[1]);
    collectLines(mLods[kEndLines], end.LineColor, end.Pattern, view, mBatches[2]);
    std::size_t pieces = 0;
    for (const LineBatch& b : mBatches) pieces += b.pieces();
    // Helper contexts draw only frames of at least kMinPieces, and only when their draw succeeds.
    // Otherwise this context draws each batch.
    if (mLayers && pieces >= LineLayers::kMinPieces && mLayers->draw(*this, mBatches, projection, modelView, width, height))
        return;
    for (const LineBatch& b : mBatches) DrawLineBatch(*this, mDashes.get(), b, width, height);
}

void View3DGL::drawNodes(const LodBuffer& b, const Rgba& c, double size, const LodSelector& view)
{
    // Written as !(size > 0) so NaN is rejected too.
    if (!(size > 0.0)) return;
    mFirsts.clear();
    mCounts.clear();
    // Nodes under about a pixel add nothing to the lines through them. Each point of the
    // drawing is a node; strips that follow each other in the buffer are one range.
    const std::vector<VertexRange>& strips = b.Lod.strips();
    for (const LineLod::Chunk& chunk : b.Lod.chunks()) {
        if (!view.visible(chunk) || view.pixels(chunk, size) < 1.5) continue;
        // Level 0 is the full drawing, since every point is a node.
        const VertexRange r = chunk.Levels[0];
        for (std::uint32_t s = r.First; s < r.First + r.Count; ++s) {
            const auto first = static_cast<GLint>(strips[s].First);
            const auto count = static_cast<GLsizei>(strips[s].Count);
            // For example, strips (0,5) and (5,3) merge into (0,8), while (0,5) and (6,3) stay two
            // ranges.
            if (!mFirsts.empty() && mFirsts.back() + mCounts.back() == first)
                mCounts.back() += count;
            else {
                mFirsts.push_back(first);
                mCounts.push_back(count);
            }
        }
    }
    if (mFirsts.empty()) return;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if (mNodes && mNodes->bind()) {
        // kProgramPointSize lets the shader's gl_PointSize apply, and kPointSprite supplies
        // gl_PointCoord to the fragment shader.
        constexpr GLenum kProgramPointSize = 0x8642, kPointSprite = 0x8861;
        glEnable(kProgramPointSize);
        glEnable(kPointSprite);
        mNodes->setUniformValue("unitPixels", static_cast<GLfloat>(size * pixelsPerUnitAtUnitDistance()));
        mNodes->setUniformValue("colour", c.r, c.g, c.b, c.a);
        drawRanges(b, GL_POINTS);
        mNodes->release();
        glDisable(kPointSprite);
        glDisable(kProgramPointSize);
        glDisable(GL_BLEND);
        return;
    }
    // Nodes keep their size in scene units: the point size falls with the eye distance.
    const GLfloat attenuation[3] = {0.f, 0.f, 1.f};
    // With coefficients {0,0,1} the size is divided by the eye distance, as in the shader, within
    // the 1 to 64 limits set next.
    glPointParameterfv(GL_POINT_DISTANCE_ATTENUATION, attenuation);
    glPointParameterf(GL_POINT_SIZE_MIN, 1.f);
    glPointParameterf(GL_POINT_SIZE_MAX, 64.f);
    glPointSize(static_cast<GLfloat>(size * pixelsPerUnitAtUnitDistance()));
    glEnable(GL_POINT_SMOOTH);
    glColor4f(c.r, c.g, c.b, c.a);
    drawRanges(b, GL_POINTS);
    glDisable(GL_BLEND);
    glDisable(GL_POINT_SMOOTH);
    const GLfloat none[3] = {1.f, 0.f, 0.f};
    // Restores the default so later points (drawPoints) are not attenuated.
    glPointParameterfv(GL_POINT_DISTANCE_ATTENUATION, none);
}

void View3DGL::drawPoints(const Buffer& b, const Rgba& c, float size)
{
    if (b.Count < 1) return;
    // Smooth additive points, not sorted, no depth write.
    glPointSize(size);
    glEnable(GL_POINT_SMOOTH);
    glEnable(GL_BLEND);
    // Additive blending brightens where points overlap. With depth writes off they do not hide
    // each other, so their order does not matter.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glDepthMask(GL_FALSE);
    glColor4f(c.r, c.g, c.b, c.a);
    glBindBuffer(GL_ARRAY_BUFFER, b.Id);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, nullptr);
    glDrawArrays(GL_POINTS, 0, b.Count);
    glDisableClientState(GL_VERTEX_ARRAY);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glDisable(GL_POINT_SMOOTH);
}

void View3DGL::drawCurrentSctMarkers()
{
    // Drawn last and larger, so its highlight is on top.
    const int current = mScene.currentSctItem();
    if (current < 0) return;
    // The index is non-negative here and comes from the scene's own item list.
    const SctItem& item = mScene.sctItems()[static_cast<std::size_t>(current)];
    if (item.Count == 0) return;
    const auto& pts = mScene.sctPoints();
    const double size = mScene.nodeSize() * Scene3D::kCurrentNodeScale;
    const GLfloat attenuation[3] = {0.f, 0.f, 1.f};
    glPointParameterfv(GL_POINT_DISTANCE_ATTENUATION, attenuation);
    // Always fixed-function, even when mNodes exists.
    glPointSize(static_cast<GLfloat>(size * pixelsPerUnitAtUnitDistance()));
    glEnable(GL_POINT_SMOOTH);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    const Rgba c = Scene3D::kSctCurrentMarker;
    glColor4f(c.r, c.g, c.b, c.a);
    glBegin(GL_POINTS);
    const Point3f& a = pts[item.First];
    // With Count 1 the same point is drawn twice.
    const Point3f& b = pts[item.First + item.Count - 1];
    glVertex3f(a[0], a[1], a[2]);
    glVertex3f(b[0], b[1], b[2]);
    glEnd();
    glDisable(GL_BLEND);
    glDisable(GL_POINT_SMOOTH);
    const GLfloat none[3] = {1.f, 0.f, 0.f};
    glPointParameterfv(GL_POINT_DISTANCE_ATTENUATION, none);
}

void View3DGL::drawArrows()
{
    glLineWidth(2.f);
    for (const Arrow& a : mScene.arrows()) {
        // Shaft from the origin to the arrow's length along its axis, then a cone head.
        const double length = a.Scale.z;
        const Vec3 tip = a.Direction * length;
        const Vec3 headBase = a.Direction * (length * 0.8);
        const double radius = a.Scale.x * 0.15;
        glColor4f(a.Color.r, a.Color.g, a.Color.b, 1.f);
        glBegin(GL_LINES);
        vertex(*this, {});
        vertex(*this, headBase);
        glEnd();
        Vec3 u, w;
        basis(a.Direction, u, w);
        glBegin(GL_TRIANGLE_FAN);
        vertex(*this, tip);
        // i runs to 16, repeating the first rim vertex to close the fan.
        for (int i = 0; i <= 16; ++i) {
            const double t = 2.0 * kPi * i / 16;
            vertex(*this, headBase + u * (radius * std::cos(t)) + w * (radius * std::sin(t)));
        }
        glEnd();
    }
    glLineWidth(1.f);
}

void View3DGL::drawCone()
{
    const ToolCone& c = mScene.cone();
    if (!c.Visible || !(c.Height > 0.0)) return;
    // The base sits Height above the tip in Z, so the cone points down at the tip, with a base
    // radius of a fifth of its height.
    const double r = c.Height / 5.0;
    const Vec3 base = c.Tip + Vec3{0, 0, c.Height};
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);  // additive
    glColor4f(c.Emission.r, c.Emission.g, c.Emission.b, 0.8f);
    glBegin(GL_TRIANGLE_FAN);
    vertex(*this, c.Tip);
    for (int i = 0; i <= 24; ++i) {
        const double t = 2.0 * kPi * i / 24;
        vertex(*this, base + Vec3{r * std::cos(t), r * std::sin(t), 0});
    }
    glEnd();
    glBegin(GL_TRIANGLE_FAN);
    vertex(*this, base);
    // Reversed order gives the base cap the opposite winding to the side fan.
    for (int i = 24; i >= 0; --i) {
        const double t = 2.0 * kPi * i / 24;
        vertex(*this, base + Vec3{r * std::cos(t), r * std::sin(t), 0});
    }
    glEnd();
    glDisable(GL_BLEND);
}

void View3DGL::paintGL()
{
    if (!mReady) return;
    // Exceptions from building or uploading must not leave paintGL.
    try {
        paintScene();
    } catch (...) {
        // A failed buffer build (out of memory) leaves the picture as it is.
    }
}

void View3DGL::paintScene()
{
    const Rgba bg = ColorFromStored(mScene.background());
    glClearColor(bg.r, bg.g, bg.b, 1.f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    syncBuffers();

    // Device pixels, floored at 1 so the aspect ratio never divides by zero.
    const double w = std::max(1.0, width() * devicePixelRatioF());
    const double h = std::max(1.0, height() * devicePixelRatioF());
    glViewport(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h));
    glMatrixMode(GL_PROJECTION);
    const Mat4 p = mScene.camera().projectionMatrix(w / h);
    glLoadMatrixd(p.data());
    glMatrixMode(GL_MODELVIEW);
    const Mat4 v = mScene.camera().viewMatrix();
    glLoadMatrixd(v.data());
    // Everything hangs under the origin, whose Z scale is 1 or 10.
    glScaled(1.0, 1.0, mScene.zScale());

    Mat4 scaled = v;
    // glLoadMatrixd takes column-major data, so elements 8 to 11 are the third column. Scaling it
    // equals the glScaled above; zScale 10 multiplies each Z by 10.
    for (int i = 8; i < 12; ++i) scaled[static_cast<std::size_t>(i)] *= mScene.zScale();
    // The selector gets the same full transform as the drawing, so chunk visibility and level
    // match what is drawn.
    const LodSelector view(multiply(p, scaled), mScene.camera().Position, pixelsPerUnitAtUnitDistance(), mScene.zScale());

    drawArrows();
    drawLines(view, p, scaled, static_cast<int>(w), static_cast<int>(h));
    const NodedLine& init = mScene.skeletonPositioning();
    const NodedLine& end = mScene.skeletonWorking();
    drawNodes(mLods[kInitLines], init.NodeColor, init.NodeSize, view);
    drawNodes(mLods[kEndLines], end.NodeColor, end.NodeSize, view);
    drawNodes(mLods[kSctMarkers], Scene3D::kSctMarker, mScene.nodeSize(), view);
    // Drawn after the other SCT markers so the highlight is not covered.
    drawCurrentSctMarkers();
    drawPoints(mJobA, mScene.executedActive().Color, mScene.executedActive().Size);
    drawPoints(mJobB, mScene.executedInactive().Color, mScene.executedInactive().Size);
    drawCone();
}

}  // namespace mvx
