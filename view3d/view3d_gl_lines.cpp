/*
 * Spreads the drawing of line strips over helper GL contexts on their own threads and lays their
 * results over the view's frame. Make builds a compose program for the helper count and starts one
 * thread per helper, each with a context sharing the view's buffers. draw splits the batches into
 * parts of near equal piece counts, wakes the helpers by raising a frame counter under the shared
 * mutex, and waits until Pending counts down to zero. Each helper draws its part into its own
 * colour and depth textures, which the view then samples in one full-screen pass. stop, run from
 * the destructor, sets Quit and joins the threads before deleting their contexts.
 */
#include "view3d_gl_lines.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <tuple>

namespace mvx {

using namespace view3d;

namespace {
// Dashes of the line pattern (factor 1), one bit per pixel along the piece's major axis,
// counted in window coordinates: a strip of pieces far shorter than a pixel is dashed as one
// line, as the fixed-function stipple dashes a line strip. The flat value (a vertex of the
// piece) tells the major axis.
const char* const kDashVertex = R"(#version 130
uniform vec2 viewport;
flat out vec2 corner;
void main()
{
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
    corner = (gl_Position.xy / gl_Position.w * 0.5 + 0.5) * viewport;
}
)";
const char* const kDashFragment = R"(#version 130
uniform vec4 colour;
uniform int pattern;
flat in vec2 corner;
void main()
{
    vec2 d = abs(gl_FragCoord.xy - corner);
    int bit = int(d.x >= d.y ? gl_FragCoord.x : gl_FragCoord.y) & 15;
    if (((pattern >> bit) & 1) == 0) discard;
    gl_FragColor = colour;
}
)";
// The layers over the whole frame in one pass: at each pixel the nearest fragment, the later
// layer's where depths tie (as the later line wins in one context); pixels no line reached (depth
// and alpha as cleared) let the frame through.
const char* const kComposeVertex = R"(#version 130
void main()
{
    gl_Position = gl_Vertex;
}
)";

// Builds the compose shader for `layers` layers, with one colour and one depth sampler each,
// tested in index order with `d <= best` so a later layer wins a tie. Example with two layers at
// one pixel: layer 0 at depth 0.4 and layer 1 at depth 0.4 give layer 1's colour, while a layer at
// depth 1.0 with alpha 0 is skipped as untouched. best starts at 2.0, above any stored depth, so a
// pixel no layer reached keeps 2.0 and is discarded.
std::string composeFragment(int layers)
{
    std::string s = "#version 130\n";
    for (int i = 0; i < layers; ++i) {
        const std::string n = std::to_string(i);
        s += "uniform sampler2D colour" + n + ";\nuniform sampler2D depth" + n + ";\n";
    }
    s += "void main()\n{\n    ivec2 p = ivec2(gl_FragCoord.xy);\n    float best = 2.0;\n    vec4 colour = vec4(0.0);\n"
         "    float d;\n    vec4 c;\n";
    for (int i = 0; i < layers; ++i) {
        const std::string n = std::to_string(i);
        s += "    d = texelFetch(depth" + n + ", p, 0).r;\n    c = texelFetch(colour" + n + ", p, 0);\n"
             "    if ((d < 1.0 || c.a > 0.0) && d <= best) {\n        best = d;\n        colour = c;\n    }\n";
    }
    s += "    if (best > 1.0) discard;\n    gl_FragDepth = best;\n    gl_FragColor = colour;\n}\n";
    return s;
}
// Internal format given to each helper's depth texture in drawPart.
constexpr GLenum kDepthComponent24 = 0x81A6;

// Matches the renderer string by substring against software rasterizer names; a null string counts
// as not software, so Make makes no helpers.
bool softwareRenderer(QOpenGLContext& context)
{
    const auto* name = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    if (!name) return false;
    for (const char* soft : {"llvmpipe", "softpipe", "swrast"})
        if (std::strstr(name, soft)) return true;
    return false;
}
}  // namespace

// The surface and the new context take the view's format so the context can be made current on
// that surface; a null shareContext() after create() means the platform refused the sharing, and
// the helpers need the view's buffers.
std::unique_ptr<QOpenGLContext> MakeSharedContext(QOpenGLContext& view, QOffscreenSurface& surface)
{
    surface.setFormat(view.format());
    surface.create();
    if (!surface.isValid()) return nullptr;
    auto context = std::make_unique<QOpenGLContext>();
    context->setFormat(view.format());
    context->setShareContext(&view);
    if (!context->create() || !context->shareContext()) return nullptr;
    return context;
}

// Null when either stage fails to compile or the link fails; the partly built program is destroyed
// with its unique_ptr.
std::unique_ptr<QOpenGLShaderProgram> MakeProgram(const char* vertex, const char* fragment)
{
    auto p = std::make_unique<QOpenGLShaderProgram>();
    if (!p->addShaderFromSourceCode(QOpenGLShader::Vertex, vertex) ||
        !p->addShaderFromSourceCode(QOpenGLShader::Fragment, fragment) || !p->link())
        return nullptr;
    return p;
}

// A strip of n vertices has n - 1 pieces, and strips of 0 or 1 vertex count as none: counts {3, 1,
// 0} give 2.
std::size_t LineBatch::pieces() const
{
    std::size_t n = 0;
    for (GLsizei c : Counts) n += static_cast<std::size_t>(std::max(c - 1, 0));
    return n;
}

// The dash shaders need GLSL 1.30, so below 3.0 this gives null and DrawLineBatch falls back to
// fixed-function stipple.
std::unique_ptr<QOpenGLShaderProgram> MakeDashProgram(const QOpenGLContext& context)
{
    if (context.format().version() < qMakePair(3, 0)) return nullptr;
    return MakeProgram(kDashVertex, kDashFragment);
}

// Vertices come from offset 0 of the batch's buffer as three tightly packed floats each, and each
// (first, count) pair is one strip. Dashed batches use the dash program when it binds and
// glLineStipple otherwise; solid ones draw with the fixed pipeline.
void DrawLineBatch(QOpenGLFunctions_2_1& gl, QOpenGLShaderProgram* dashes, const LineBatch& batch, int width, int height)
{
    if (batch.Firsts.empty()) return;
    const Rgba& c = batch.Colour;
    const bool dashed = batch.Pattern != 0xFFFF;
    // bind() is tried only for dashed batches, so a solid batch never runs the shader.
    const bool shaded = dashed && dashes && dashes->bind();
    if (shaded) {
        // Clamped to at least 1 for an empty window.
        dashes->setUniformValue("viewport", static_cast<GLfloat>(std::max(1, width)), static_cast<GLfloat>(std::max(1, height)));
        dashes->setUniformValue("colour", c.r, c.g, c.b, c.a);
        dashes->setUniformValue("pattern", static_cast<GLint>(batch.Pattern));
    } else if (dashed) {
        gl.glEnable(GL_LINE_STIPPLE);
        gl.glLineStipple(1, batch.Pattern);
    }
    gl.glColor4f(c.r, c.g, c.b, c.a);
    gl.glBindBuffer(GL_ARRAY_BUFFER, batch.Buffer);
    gl.glEnableClientState(GL_VERTEX_ARRAY);
    gl.glVertexPointer(3, GL_FLOAT, 0, nullptr);
    gl.glMultiDrawArrays(GL_LINE_STRIP, batch.Firsts.data(), batch.Counts.data(), static_cast<GLsizei>(batch.Firsts.size()));
    gl.glDisableClientState(GL_VERTEX_ARRAY);
    gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
    if (shaded) dashes->release();
    // Disabled on every path, so no stipple state carries over into the next batch.
    gl.glDisable(GL_LINE_STIPPLE);
}

// What the view and its helpers hand each other, under the mutex.
struct LineLayers::Shared {
    std::mutex Mutex;
    std::condition_variable Wake, Done;
    // Raised once per frame by draw; a helper draws only when this differs from the last value it
    // saw, so a wake-up without a new frame waits again.
    std::uint64_t Frame = 0;
    // Helpers yet to answer the current frame; draw waits on Done until it reaches zero.
    int Pending = 0;
    bool Quit = false;
    Mat4 Projection{}, ModelView{};
    int Width = 0, Height = 0;
};

struct LineLayers::Helper {
    QOffscreenSurface Surface;
    // Owned raw: released from its unique_ptr in Make and deleted in stop once the thread has
    // ended and moved it back.
    QOpenGLContext* Context = nullptr;
    std::unique_ptr<QThread> Thread;
    // Written by the view while no frame is pending; read by the helper during one.
    std::vector<LineBatch> Part;
    // This helper's layer, made on its first frame and sampled by the view in draw's compose pass.
    GLuint Colour = 0, Depth = 0;
    // Result of the last frame, written under the mutex; Failed sticks once any frame fails, and
    // draw then refuses every later frame.
    bool Drawn = false;
    bool Failed = false;

    void run(Shared& shared, QThread* home);

private:
    bool drawPart(QOpenGLFunctions_2_1& gl, QOpenGLFunctions& f, QOpenGLShaderProgram* dashes, const Mat4& projection,
                  const Mat4& modelView, int width, int height);
    // The layer's framebuffer and the size its textures were last allocated at; a new size
    // reallocates them.
    GLuint mFbo = 0;
    int mWidth = 0, mHeight = 0;
};

// Makes the context current on this thread once, then loops: waits for a new frame or Quit, copies
// matrices and size under the lock, draws outside it, and reports under the lock before notifying
// Done. Every frame gets an answer even when setup failed, so draw's wait ends.
void LineLayers::Helper::run(Shared& shared, QThread* home)
{
    QOpenGLFunctions_2_1 gl;
    bool ready = Context->makeCurrent(&Surface);
    QOpenGLFunctions* f = ready ? Context->functions() : nullptr;
    std::unique_ptr<QOpenGLShaderProgram> dashes;
    try {
        ready = ready && gl.initializeOpenGLFunctions();
        if (ready) dashes = MakeDashProgram(*Context);
    } catch (...) {
        ready = false;  // answers every frame with "not drawn"
    }
    // Frame also starts at 0, so a helper waits until the first draw raises it.
    std::uint64_t seen = 0;
    for (;;) {
        Mat4 projection, modelView;
        int width = 0, height = 0;
        {
            std::unique_lock lock(shared.Mutex);
            shared.Wake.wait(lock, [&] { return shared.Quit || shared.Frame != seen; });
            if (shared.Quit) break;
            seen = shared.Frame;
            projection = shared.Projection;
            modelView = shared.ModelView;
            width = shared.Width;
            height = shared.Height;
        }
        bool drawn = false;
        try {
            drawn = ready && drawPart(gl, *f, dashes.get(), projection, modelView, width, height);
        } catch (...) {
            drawn = false;
        }
        {
            std::lock_guard lock(shared.Mutex);
            Drawn = drawn;
            Failed = Failed || !drawn;
            --shared.Pending;
        }
        shared.Done.notify_all();
    }
    // f is set only when the context became current, which deleting GL objects needs.
    if (f) {
        dashes.reset();
        if (mFbo) f->glDeleteFramebuffers(1, &mFbo);
        const GLuint textures[2] = {Colour, Depth};
        f->glDeleteTextures(2, textures);
        Context->doneCurrent();
    }
    // Moved back to the thread that made it, so stop can delete it there.
    Context->moveToThread(home);
}

// Allocates the layer when there is none or the size changed, clears colour to transparent and
// depth to 1, and draws this helper's part. A pixel no piece reached thus holds depth 1.0 and
// alpha 0, which the compose shader skips.
bool LineLayers::Helper::drawPart(QOpenGLFunctions_2_1& gl, QOpenGLFunctions& f, QOpenGLShaderProgram* dashes,
                                  const Mat4& projection, const Mat4& modelView, int width, int height)
{
    if (!mFbo || width != mWidth || height != mHeight) {
        if (!mFbo) {
            f.glGenFramebuffers(1, &mFbo);
            f.glGenTextures(1, &Colour);
            f.glGenTextures(1, &Depth);
        }
        for (const auto& [texture, internal, format, type] :
             {std::tuple{Colour, GLint{GL_RGBA8}, GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE}},
              std::tuple{Depth, GLint{kDepthComponent24}, GLenum{GL_DEPTH_COMPONENT}, GLenum{GL_UNSIGNED_INT}}}) {
            f.glBindTexture(GL_TEXTURE_2D, texture);
            f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            f.glTexImage2D(GL_TEXTURE_2D, 0, internal, width, height, 0, format, type, nullptr);
        }
        f.glBindTexture(GL_TEXTURE_2D, 0);
        f.glBindFramebuffer(GL_FRAMEBUFFER, mFbo);
        f.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, Colour, 0);
        f.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, Depth, 0);
        mWidth = width;
        mHeight = height;
        // An incomplete framebuffer fails this frame, which marks the helper Failed.
        if (f.glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
    }
    f.glBindFramebuffer(GL_FRAMEBUFFER, mFbo);
    gl.glViewport(0, 0, width, height);
    gl.glClearColor(0.f, 0.f, 0.f, 0.f);
    gl.glClearDepth(1.0);
    gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gl.glEnable(GL_DEPTH_TEST);
    // LEQUAL lets a later piece at equal depth overwrite an earlier one within the part, matching
    // the tie rule across parts.
    gl.glDepthFunc(GL_LEQUAL);
    gl.glMatrixMode(GL_PROJECTION);
    gl.glLoadMatrixd(projection.data());
    gl.glMatrixMode(GL_MODELVIEW);
    gl.glLoadMatrixd(modelView.data());
    for (const LineBatch& batch : Part) DrawLineBatch(gl, dashes, batch, width, height);
    // The view reads the layer from its own context next.
    gl.glFinish();
    return true;
}

// Helpers are made only for desktop GL 3.0 or later on a software renderer, and only when at least
// two fit.
std::unique_ptr<LineLayers> LineLayers::Make(QOpenGLContext& view)
{
    if (view.isOpenGLES() || view.format().version() < qMakePair(3, 0) || !softwareRenderer(view)) return nullptr;
    // The renderer's own threads rasterize: half the cores set up lines, at most four (more
    // gain little, each layer costs its share of laying them over the frame).
    const int count = std::min(QThread::idealThreadCount() / 2, 4);
    // With 3 ideal threads count is 1 and no layers are made; with 16 it is capped at 4.
    if (count < 2) return nullptr;
    std::unique_ptr<LineLayers> layers(new LineLayers);
    layers->mShared = std::make_shared<Shared>();
    // Built for exactly count layers, on the view's context, where draw binds it.
    layers->mCompose = MakeProgram(kComposeVertex, composeFragment(count).c_str());
    if (!layers->mCompose) return nullptr;
    for (int i = 0; i < count; ++i) {
        auto helper = std::make_unique<Helper>();
        std::unique_ptr<QOpenGLContext> context = MakeSharedContext(view, helper->Surface);
        // Returning here destroys layers, whose destructor stops the helpers already started.
        if (!context) return nullptr;
        helper->Context = context.release();
        Helper& h = *helper;
        Shared& shared = *layers->mShared;
        QThread* home = QThread::currentThread();
        // The lambda holds references to the Helper and Shared, which mHelpers and mShared keep
        // alive until stop has joined the thread.
        helper->Thread.reset(QThread::create([&h, &shared, home] { h.run(shared, home); }));
        // Moved before the thread starts, since run makes the context current there.
        helper->Context->moveToThread(helper->Thread.get());
        layers->mHelpers.push_back(std::move(helper));
        layers->mHelpers.back()->Thread->start();
    }
    return layers;
}

LineLayers::~LineLayers() { stop(); }

// Quit is set under the lock so no helper misses it between its check and its wait; each thread is
// joined before its context is deleted.
void LineLayers::stop()
{
    if (mShared) {
        {
            std::lock_guard lock(mShared->Mutex);
            mShared->Quit = true;
        }
        mShared->Wake.notify_all();
    }
    for (std::unique_ptr<Helper>& h : mHelpers) {
        if (h->Thread) h->Thread->wait();
        delete h->Context;  // back on this thread once its helper has ended
        h->Context = nullptr;
    }
    mHelpers.clear();
}

bool LineLayers::draw(QOpenGLFunctions_2_1& gl, const std::vector<LineBatch>& batches, const Mat4& projection,
                      const Mat4& modelView, int width, int height)
{
    if (mHelpers.empty()) return false;
    for (const std::unique_ptr<Helper>& h : mHelpers)
        if (!h->Thread->isRunning()) return false;  // a thread the system would not start never answers
    std::size_t total = 0;
    for (const LineBatch& b : batches) total += b.pieces();
    // Nothing to draw; true keeps the caller from drawing the batches again.
    if (total == 0) return true;
    {
        std::lock_guard lock(mShared->Mutex);
        for (const std::unique_ptr<Helper>& h : mHelpers)
            if (h->Failed) return false;
    }
    // Parts of equal numbers of pieces, in drawing order; a strip may end in one part and go
    // on in the next from the same point.
    const std::size_t share = (total + mHelpers.size() - 1) / mHelpers.size();
    std::size_t helper = 0, room = share;
    for (const std::unique_ptr<Helper>& h : mHelpers) h->Part.clear();
    for (const LineBatch& b : batches) {
        bool opened = false;  // the current helper's part holds a batch of `b`
        for (std::size_t s = 0; s < b.Firsts.size(); ++s) {
            GLint first = b.Firsts[s];
            std::size_t left = static_cast<std::size_t>(std::max(b.Counts[s] - 1, 0));
            while (left > 0) {
                // Moves on once the current part is full; the last helper never moves on and takes
                // whatever is left.
                if (room == 0 && helper + 1 < mHelpers.size()) {
                    ++helper;
                    room = share;
                    opened = false;
                }
                std::vector<LineBatch>& part = mHelpers[helper]->Part;
                // Each part opens its own copy of b's buffer, colour and pattern the first time
                // b's strips reach it.
                if (!opened) part.push_back({b.Buffer, b.Colour, b.Pattern, {}, {}});
                opened = true;
                const std::size_t take = helper + 1 < mHelpers.size() ? std::min(left, room) : left;
                part.back().Firsts.push_back(first);
                // take pieces need take + 1 vertices, and the next part starts at the shared
                // vertex. A strip at 0 with 8 vertices and a share of 3 becomes (0,4), (3,4) and
                // (6,2) across three helpers.
                part.back().Counts.push_back(static_cast<GLsizei>(take + 1));
                first += static_cast<GLint>(take);
                left -= take;
                // min keeps room at 0 when the last helper takes more than its share.
                room -= std::min(room, take);
            }
        }
    }
    // The helpers read the view's buffers: what this context wrote to them must be there.
    gl.glFlush();
    {
        std::unique_lock lock(mShared->Mutex);
        // Pending is set under the same lock as the new frame number, so no helper can count it
        // down before it is set.
        ++mShared->Frame;
        mShared->Pending = static_cast<int>(mHelpers.size());
        mShared->Projection = projection;
        mShared->ModelView = modelView;
        mShared->Width = width;
        mShared->Height = height;
        mShared->Wake.notify_all();
        // wait releases the lock while the helpers draw.
        mShared->Done.wait(lock, [&] { return mShared->Pending == 0; });
        // Any helper that did not draw fails the whole frame, and the caller draws the batches
        // itself.
        for (const std::unique_ptr<Helper>& h : mHelpers)
            if (!h->Drawn) return false;
    }
    if (!mCompose->bind()) return false;
    // Layer i's colour goes on unit 2i and its depth on unit 2i + 1, matching the sampler
    // uniforms.
    GLenum unit = GL_TEXTURE0;
    for (std::size_t i = 0; i < mHelpers.size(); ++i) {
        const std::string n = std::to_string(i);
        mCompose->setUniformValue(("colour" + n).c_str(), static_cast<GLint>(2 * i));
        mCompose->setUniformValue(("depth" + n).c_str(), static_cast<GLint>(2 * i + 1));
        gl.glActiveTexture(unit++);
        gl.glBindTexture(GL_TEXTURE_2D, mHelpers[i]->Colour);
        gl.glActiveTexture(unit++);
        gl.glBindTexture(GL_TEXTURE_2D, mHelpers[i]->Depth);
    }
    // A quad over all of clip space; the compose vertex shader passes gl_Vertex through, so every
    // window pixel runs the fragment shader once.
    gl.glBegin(GL_QUADS);
    gl.glVertex2f(-1.f, -1.f);
    gl.glVertex2f(1.f, -1.f);
    gl.glVertex2f(1.f, 1.f);
    gl.glVertex2f(-1.f, 1.f);
    gl.glEnd();
    // Unbinds every unit used, leaving GL_TEXTURE0 active.
    while (unit-- > GL_TEXTURE0) {
        gl.glActiveTexture(unit);
        gl.glBindTexture(GL_TEXTURE_2D, 0);
    }
    mCompose->release();
    return true;
}

}  // namespace mvx
