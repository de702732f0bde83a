// GlRenderer: GL objects, the per-frame passes and the present/readback path.
//
//  1. setup       programs, unit-shape buffers, vertex layouts, font atlas
//  2. targets     the multisampled framebuffer and its resolve target
//  3. passes      meshes (opaque, then see-through), faces, world quads/texts,
//                 particles, UI
//  4. output      resolve, present to the window, readPixels
//
// Per-frame data goes through grow-only stream buffers; the only per-frame GL calls
// are uploads and about a dozen draws (one per shape kind, one per flat layer).
#include "platform/GlRenderer.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>

#include <glm/ext/matrix_clip_space.hpp>

#include "engine/core/Log.h"
#include "platform/Frustum.h"
#include "platform/Shaders.h"
#include "platform/ShapeMeshes.h"
#include "platform/Window.h"

namespace hw {

namespace {

// Turns a RenderFrame into a picture in an offscreen framebuffer, which is then shown in the
// window or copied out. The constructor runs init once, and draw, readPixels and finish give up
// early unless it succeeded. draw sizes the targets, sets the camera and runs the passes, which
// build their geometry on the CPU in the scratch vectors of Gl, upload it and draw. Between passes
// the depth test is on with GL_LESS, depth writes are on and culling is off, so a pass that
// changes one of these puts it back; blending is set by each pass for itself.
constexpr int kShapeKinds = 6;

// Uploaded byte for byte, so the order and types here must match the attribute pointers drawBucket
// sets: four columns of world, three of normal, then the colour.
struct MeshInstance {
    glm::mat4 world;
    glm::mat3 normal;
    glm::vec4 color;
};

// Read by the GPU once per particle through the layout in CreateFlatLayers. rotKind carries the
// rotation in x and the sprite number, as a float, in y.
struct ParticleInstance {
    glm::vec4 posSize;
    glm::vec4 color;
    glm::vec2 rotKind;
};

// A vertex buffer that grows when a frame needs more and is otherwise rewritten in place.
struct StreamBuffer {
    GLuint id = 0;
    GLenum target = GL_ARRAY_BUFFER;
    size_t capacity = 0;

    void create(GLenum t) {
        target = t;
        glGenBuffers(1, &id);
    }
    // Leaves the buffer bound to its target, which callers rely on. An index buffer's binding is
    // stored in the bound vertex array, so that array must be bound before an index upload. Zero
    // bytes only bind.
    void upload(const void* data, size_t bytes) {
        glBindBuffer(target, id);
        if (bytes > capacity) {
            // At least doubles, so a slowly rising load seldom reallocates: from 1000 bytes, a
            // request for 1200 gives 2000 and one for 5000 gives 5000. The buffer keeps its name,
            // so vertex arrays that point at it stay valid.
            capacity = std::max(bytes, capacity * 2);
            glBufferData(target, GLsizeiptr(capacity), nullptr, GL_STREAM_DRAW);
        }
        if (bytes) glBufferSubData(target, 0, GLsizeiptr(bytes), data);
    }
    template <class T>
    void upload(const std::vector<T>& v) {
        upload(v.data(), v.size() * sizeof(T));
    }
};

// Returns 0 on failure, with the shader deleted and the reason in error, so the caller has nothing
// to release. A log longer than the array is cut off.
GLuint CompileShader(GLenum type, const char* source, const char* name, std::string& error) {
    GLuint s = glCreateShader(type);
    glShaderSource(s, 1, &source, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (ok) return s;
    char log[2048] = {};
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    error = std::string("shader '") + name + (type == GL_VERTEX_SHADER ? "' (vertex): " : "' (fragment): ") + log;
    glDeleteShader(s);
    return 0;
}

GLuint LinkProgram(const char* vs, const char* fs, const char* name, std::string& error) {
    GLuint v = CompileShader(GL_VERTEX_SHADER, vs, name, error);
    // The fragment stage is compiled only if the vertex stage succeeded, so error keeps the first
    // failure and f is 0 in both failing cases.
    GLuint f = v ? CompileShader(GL_FRAGMENT_SHADER, fs, name, error) : 0;
    if (!f) {
        if (v) glDeleteShader(v);
        return 0;
    }
    GLuint p = glCreateProgram();
    glAttachShader(p, v);
    glAttachShader(p, f);
    glLinkProgram(p);
    // Deleting an attached shader only marks it; GL frees it when the program goes. Both the
    // success and the failure path below therefore have just the program to care for.
    glDeleteShader(v);
    glDeleteShader(f);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (ok) return p;
    char log[2048] = {};
    glGetProgramInfoLog(p, sizeof log, nullptr, log);
    error = std::string("program '") + name + "': " + log;
    glDeleteProgram(p);
    return 0;
}

// Gives -1 for a name the linked program doesn't use, and GL ignores a uniform set at -1, so a
// uniform the shader compiler dropped does no harm.
GLint U(GLuint program, const char* name) { return glGetUniformLocation(program, name); }

// A float attribute of `count` components at `offset` in interleaved data.
void Attrib(GLuint loc, int count, size_t stride, size_t offset, GLuint divisor = 0) {
    // Records the buffer now bound to GL_ARRAY_BUFFER into the bound vertex array, so both must be
    // bound first. A divisor of 0 steps the attribute per vertex, 1 per instance.
    glEnableVertexAttribArray(loc);
    glVertexAttribPointer(loc, count, GL_FLOAT, GL_FALSE, GLsizei(stride), reinterpret_cast<const void*>(offset));
    glVertexAttribDivisor(loc, divisor);
}

void Blending(bool on) {
    if (!on) {
        glDisable(GL_BLEND);
        return;
    }
    glEnable(GL_BLEND);
    // Colour blends normally; alpha accumulates coverage so readbacks stay opaque.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

}  // namespace

// Owns the GL objects and the scratch memory the passes share. Names start at 0, which the GL
// delete calls ignore, so a setup that stopped halfway can be destroyed like a complete one.
struct GlRenderer::Gl {
    GLuint meshProgram = 0, faceProgram = 0, particleProgram = 0, textProgram = 0, quadProgram = 0, uiProgram = 0;
    struct Shape {
        GLuint vao = 0, vbo = 0, ibo = 0;
        GLsizei indexCount = 0;
    };
    std::array<Shape, kShapeKinds * 2> shapes{};  // [kind * 2 + detail]
    StreamBuffer instances;
    GLuint faceVao = 0, particleVao = 0, cornerVbo = 0, textVao = 0, quadVao = 0, uiVao = 0;
    StreamBuffer faceVbo, faceIbo, particleVbo, textVbo, textIbo, quadVbo, quadIbo, uiVbo, uiIbo;
    GLuint atlas = 0;

    GLuint msFbo = 0, msColor = 0, msDepth = 0;  // drawn into (multisampled)
    GLuint resolveFbo = 0, resolveColor = 0;     // read back and presented
    int samples = 0, targetW = 0, targetH = 0;

    // Both are set by draw before the first pass, and the passes take the camera from here for
    // culling as well as for uniforms, so the two agree.
    glm::mat4 viewProj{1.0f};
    glm::vec3 eye{0.0f};
    // per-frame scratch, kept to avoid reallocating
    std::vector<MeshInstance> meshInstances;
    // Mesh or particle indices in drawing order. depth and, for meshes, detail are indexed by the
    // same numbers, not by position in this list.
    std::vector<uint32_t> order;
    std::vector<float> depth;
    std::vector<uint8_t> detail;
    std::vector<FaceVertex> faceVertices;
    std::vector<uint32_t> faceIndices;
    std::vector<ParticleInstance> particles;
    WorldTextBatch text;
    WorldQuadBatch quads;
    UiBatch ui;

    ~Gl() {
        for (GLuint p : {meshProgram, faceProgram, particleProgram, textProgram, quadProgram, uiProgram})
            if (p) glDeleteProgram(p);
        for (Shape& s : shapes) {
            glDeleteVertexArrays(1, &s.vao);
            glDeleteBuffers(1, &s.vbo);
            glDeleteBuffers(1, &s.ibo);
        }
        for (GLuint* vao : {&faceVao, &particleVao, &textVao, &quadVao, &uiVao}) glDeleteVertexArrays(1, vao);
        for (StreamBuffer* b :
             {&instances, &faceVbo, &faceIbo, &particleVbo, &textVbo, &textIbo, &quadVbo, &quadIbo, &uiVbo, &uiIbo})
            glDeleteBuffers(1, &b->id);
        glDeleteBuffers(1, &cornerVbo);
        glDeleteTextures(1, &atlas);
        deleteTargets();
    }
    // Also zeroes the names and the size, so a second call is harmless and the next ensureTargets
    // can't mistake the old targets for usable ones.
    void deleteTargets() {
        glDeleteFramebuffers(1, &msFbo);
        glDeleteFramebuffers(1, &resolveFbo);
        glDeleteRenderbuffers(1, &msColor);
        glDeleteRenderbuffers(1, &msDepth);
        glDeleteRenderbuffers(1, &resolveColor);
        msFbo = resolveFbo = msColor = msDepth = resolveColor = 0;
        targetW = targetH = 0;
    }
};

// ============================================================================
// 1. setup
// ============================================================================

GlRenderer::GlRenderer(Window* window, const GlRendererDef& def)
    : window_(window), gl_(std::make_unique<Gl>()), present_(def.present), fogDensity_(def.fogDensity) {
    ok_ = init(def);
    if (!ok_ && !fontMissing_) Log::Error("renderer: " + error_);  // the caller says which font
}

GlRenderer::~GlRenderer() {
    // GL names mean something only in their own context, so the window's context is made current
    // before reset runs the destructor of Gl.
    if (window_ && window_->ok()) window_->makeCurrent();
    gl_.reset();
}

namespace {

bool LinkPrograms(GlRenderer::Gl& g, std::string& error);
int ChooseSamples(int wanted);
void CreateShapes(GlRenderer::Gl& g);
void CreateFlatLayers(GlRenderer::Gl& g);
void CreateAtlas(GlRenderer::Gl& g);

}  // namespace

#ifdef NDEBUG
constexpr bool kGlErrorsEveryFrame = false;
#else
constexpr bool kGlErrorsEveryFrame = true;
#endif

// Runs from cheap checks to GL work: the context and the fonts are tested before a GL object is
// made. On failure error_ holds the reason, and whatever was already created stays in Gl for its
// destructor.
bool GlRenderer::init(const GlRendererDef& def) {
    if (window_ && !window_->ok()) {
        error_ = "the window has no GL context: " + window_->error();
        return false;
    }
    if (window_) window_->makeCurrent();
    // glGetString returns null when no context is current. This matters most without a window,
    // where the caller must have made a context current itself.
    if (!glGetString(GL_VERSION)) {
        error_ = "no current OpenGL ES context";
        return false;
    }
    if (!font_.loadFirst(def.fontsRegular, def.fontsBold, error_)) {
        fontMissing_ = true;
        return false;
    }
    Gl& g = *gl_;
    if (!LinkPrograms(g, error_)) return false;
    g.samples = ChooseSamples(def.samples);
    CreateShapes(g);
    CreateFlatLayers(g);
    CreateAtlas(g);
    // glyphs are rendered on first use: a frame lays its texts out, and the rows of the
    // atlas that changed go up before it draws (nothing is rendered ahead of time)
    uploadAtlas();
    // Error flags stay set until they are read, so one query here covers the setup calls above it.
    if (GLenum e = glGetError(); e != GL_NO_ERROR) {
        error_ = "GL error " + std::to_string(e) + " while setting up";
        return false;
    }
    return true;
}

namespace {

bool LinkPrograms(GlRenderer::Gl& g, std::string& error) {
    struct ProgramSource {
        GLuint* out;
        const char *vs, *fs, *name;
    };
    for (const ProgramSource& p :
         {ProgramSource{&g.meshProgram, shaders::kMeshVertex, shaders::kMeshFragment, "mesh"},
          {&g.faceProgram, shaders::kFaceVertex, shaders::kFaceFragment, "face"},
          {&g.particleProgram, shaders::kParticleVertex, shaders::kParticleFragment, "particle"},
          {&g.textProgram, shaders::kWorldTextVertex, shaders::kWorldTextFragment, "world text"},
          {&g.quadProgram, shaders::kWorldQuadVertex, shaders::kUiFragment, "world quad"},
          {&g.uiProgram, shaders::kUiVertex, shaders::kUiFragment, "ui"}}) {
        *p.out = LinkProgram(p.vs, p.fs, p.name, error);
        // Programs linked before the failure stay in g and are deleted with it.
        if (!*p.out) return false;
    }
    return true;
}

// -1 = automatic: 4x on a GPU; none on a software rasteriser, where it doubles a frame.
int ChooseSamples(int wanted) {
    GLint maxSamples = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    const auto* rendererName = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const std::string name = rendererName ? rendererName : "";
    const bool software = name.find("llvmpipe") != std::string::npos || name.find("softpipe") != std::string::npos ||
                          name.find("SwiftShader") != std::string::npos;
    if (wanted < 0) wanted = software ? 0 : 4;
    // Examples: -1 on llvmpipe gives 0, -1 on a GPU gives 4, and 8 where the driver allows 4 gives
    // 4. A result of 1 becomes 0, since ensureTargets builds a multisampled framebuffer only for
    // more than one sample.
    wanted = std::clamp(wanted, 0, int(maxSamples));
    return wanted == 1 ? 0 : wanted;
}

// The unit shapes at both levels of detail; their instance attributes are pointed at
// each draw's bucket (drawBucket).
void CreateShapes(GlRenderer::Gl& g) {
    g.instances.create(GL_ARRAY_BUFFER);
    // k counts kind * 2 + detail, so k = 5 is kind 2 at low detail. BucketOf and drawBucket depend
    // on this numbering.
    for (int k = 0; k < kShapeKinds * 2; ++k) {
        const ShapeMesh mesh = BuildShapeMesh(ShapeKind(k / 2), k % 2 ? ShapeDetail::Low : ShapeDetail::High);
        GlRenderer::Gl::Shape& s = g.shapes[size_t(k)];
        glGenVertexArrays(1, &s.vao);
        glBindVertexArray(s.vao);
        glGenBuffers(1, &s.vbo);
        glBindBuffer(GL_ARRAY_BUFFER, s.vbo);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(mesh.vertices.size() * sizeof(ShapeVertex)), mesh.vertices.data(),
                     GL_STATIC_DRAW);
        Attrib(0, 3, sizeof(ShapeVertex), offsetof(ShapeVertex, position));
        Attrib(1, 3, sizeof(ShapeVertex), offsetof(ShapeVertex, normal));
        glGenBuffers(1, &s.ibo);
        // Bound while the shape's vertex array is bound, so the array remembers it and drawBucket
        // need not bind an index buffer.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, s.ibo);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(mesh.indices.size() * sizeof(uint16_t)), mesh.indices.data(),
                     GL_STATIC_DRAW);
        s.indexCount = GLsizei(mesh.indices.size());
    }
    // Unbinding keeps later index buffer binds from changing the last shape's array.
    glBindVertexArray(0);
}

// A vertex array over a stream vertex buffer and a stream index buffer.
void StreamLayout(GLuint& vao, StreamBuffer& vbo, StreamBuffer& ibo) {
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    vbo.create(GL_ARRAY_BUFFER);
    ibo.create(GL_ELEMENT_ARRAY_BUFFER);
    // An empty upload serves only to bind. The vertex buffer must be the current GL_ARRAY_BUFFER
    // for the Attrib calls that follow StreamLayout, and the index buffer is recorded in the new
    // vertex array.
    vbo.upload(nullptr, 0);
    ibo.upload(nullptr, 0);
}

// Faces, particles, world texts, world quads and the UI.
void CreateFlatLayers(GlRenderer::Gl& g) {
    StreamLayout(g.faceVao, g.faceVbo, g.faceIbo);
    Attrib(0, 3, sizeof(FaceVertex), offsetof(FaceVertex, position));
    Attrib(1, 2, sizeof(FaceVertex), offsetof(FaceVertex, uv));
    Attrib(2, 4, sizeof(FaceVertex), offsetof(FaceVertex, params));
    Attrib(3, 4, sizeof(FaceVertex), offsetof(FaceVertex, color));

    // particles: one corner quad, instanced
    glGenVertexArrays(1, &g.particleVao);
    glBindVertexArray(g.particleVao);
    // The corner order suits a triangle strip: the first three corners make one triangle and the
    // last three the other. These are stepped per vertex, while the attributes from particleVbo
    // below have divisor 1 and step per particle.
    const float corners[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    glGenBuffers(1, &g.cornerVbo);
    glBindBuffer(GL_ARRAY_BUFFER, g.cornerVbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
    Attrib(0, 2, 2 * sizeof(float), 0);
    g.particleVbo.create(GL_ARRAY_BUFFER);
    g.particleVbo.upload(nullptr, 0);
    Attrib(1, 4, sizeof(ParticleInstance), offsetof(ParticleInstance, posSize), 1);
    Attrib(2, 4, sizeof(ParticleInstance), offsetof(ParticleInstance, color), 1);
    Attrib(3, 2, sizeof(ParticleInstance), offsetof(ParticleInstance, rotKind), 1);

    StreamLayout(g.textVao, g.textVbo, g.textIbo);
    Attrib(0, 3, sizeof(WorldTextVertex), offsetof(WorldTextVertex, position));
    Attrib(1, 2, sizeof(WorldTextVertex), offsetof(WorldTextVertex, uv));
    Attrib(2, 4, sizeof(WorldTextVertex), offsetof(WorldTextVertex, color));

    StreamLayout(g.quadVao, g.quadVbo, g.quadIbo);
    Attrib(0, 3, sizeof(WorldQuadVertex), offsetof(WorldQuadVertex, position));
    Attrib(1, 2, sizeof(WorldQuadVertex), offsetof(WorldQuadVertex, local));
    Attrib(2, 4, sizeof(WorldQuadVertex), offsetof(WorldQuadVertex, color));
    Attrib(3, 4, sizeof(WorldQuadVertex), offsetof(WorldQuadVertex, shape));
    Attrib(4, 4, sizeof(WorldQuadVertex), offsetof(WorldQuadVertex, fill));

    StreamLayout(g.uiVao, g.uiVbo, g.uiIbo);
    Attrib(0, 2, sizeof(UiVertex), offsetof(UiVertex, position));
    Attrib(1, 2, sizeof(UiVertex), offsetof(UiVertex, local));
    Attrib(2, 4, sizeof(UiVertex), offsetof(UiVertex, color));
    Attrib(3, 4, sizeof(UiVertex), offsetof(UiVertex, shape));
    Attrib(4, 4, sizeof(UiVertex), offsetof(UiVertex, fill));
    glBindVertexArray(0);
}

void CreateAtlas(GlRenderer::Gl& g) {
    glGenTextures(1, &g.atlas);
    glBindTexture(GL_TEXTURE_2D, g.atlas);
    // Texels are one byte each, so rows are packed without padding. GL's default alignment of 4
    // would expect padded rows for a width that isn't a multiple of four.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, FontAtlas::kSize, FontAtlas::kSize, 0, GL_RED, GL_UNSIGNED_BYTE, nullptr);
    // No mipmaps: averaged distance fields blur small text more than they help.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

}  // namespace

// Sends the changed rows as one band over the full width, so the source pointer moves by whole
// rows: first = 10 and count = 3 update rows 10 to 12. The passes with text call it after layout,
// which may add glyphs, and before their draw.
void GlRenderer::uploadAtlas() {
    int first = 0, count = 0;
    font_.takeDirtyRows(first, count);
    if (count == 0) return;
    glBindTexture(GL_TEXTURE_2D, gl_->atlas);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, first, FontAtlas::kSize, count, GL_RED, GL_UNSIGNED_BYTE,
                    font_.pixels() + size_t(first) * FontAtlas::kSize);
}

// ============================================================================
// 2. targets
// ============================================================================

bool GlRenderer::ensureTargets(int width, int height) {
    Gl& g = *gl_;
    // The usual case: same size as the last frame, nothing to do. A changed size rebuilds the
    // whole set.
    if (g.targetW == width && g.targetH == height && g.resolveFbo) return true;
    g.deleteTargets();
    auto renderbuffer = [&](GLuint& rb, int samples, GLenum format) {
        glGenRenderbuffers(1, &rb);
        glBindRenderbuffer(GL_RENDERBUFFER, rb);
        // Sample counts of 0 and 1 take plain storage, so the same helper serves the resolve
        // target and a depth buffer without multisampling.
        if (samples > 1) glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, format, width, height);
        else glRenderbufferStorage(GL_RENDERBUFFER, format, width, height);
    };
    glGenFramebuffers(1, &g.resolveFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, g.resolveFbo);
    renderbuffer(g.resolveColor, 0, GL_RGBA8);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, g.resolveColor);
    if (g.samples > 1) {
        glGenFramebuffers(1, &g.msFbo);
        // From here the multisampled framebuffer is the bound one, so the depth buffer and the
        // completeness check below apply to it. With no multisampling resolveFbo is still bound
        // and gets the depth buffer instead. Colour and depth share g.samples because a
        // framebuffer with mixed sample counts is incomplete.
        glBindFramebuffer(GL_FRAMEBUFFER, g.msFbo);
        renderbuffer(g.msColor, g.samples, GL_RGBA8);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, g.msColor);
    }
    // Without multisampling the resolve target is drawn into directly.
    renderbuffer(g.msDepth, g.samples, GL_DEPTH_COMPONENT24);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, g.msDepth);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        error_ = "framebuffer " + std::to_string(width) + "x" + std::to_string(height) + " is incomplete";
        Log::Error("renderer: " + error_);
        g.deleteTargets();
        return false;
    }
    // Stored only on success. After a failure the size stays 0 by 0, so the next frame tries
    // again.
    g.targetW = width;
    g.targetH = height;
    return true;
}

// ============================================================================
// 3. passes
// ============================================================================

namespace {

// Leaves the program in use, so callers can set their own uniforms straight after it.
void SetCommonUniforms(GLuint program, const glm::mat4& viewProj, glm::vec3 eye, const RenderFrame& f,
                       float fogDensity) {
    glUseProgram(program);
    glUniformMatrix4fv(U(program, "uViewProj"), 1, GL_FALSE, &viewProj[0][0]);
    glUniform3fv(U(program, "uCameraPos"), 1, &eye[0]);
    glUniform3fv(U(program, "uFogColor"), 1, &f.clearColor[0]);
    glUniform1f(U(program, "uFogDensity"), fogDensity);
}

// Draw buckets: one per shape kind and level of detail, mirrored transforms (which
// wind the other way round) apart. bucket / 2 indexes Gl::shapes.
constexpr int kBuckets = kShapeKinds * 4;

int BucketOf(const MeshDraw& m, uint8_t detail) {
    // A negative determinant means an odd number of flipped axes. Two flips amount to a rotation
    // and keep the winding.
    const bool mirrored = glm::determinant(glm::mat3(m.world)) < 0.0f;
    // Kind 3 at low detail and mirrored gives (3 * 2 + 1) * 2 + 1 = 15. drawBucket undoes it: 15 /
    // 4 is kind 3, 15 / 2 is shape slot 7, and the odd number means mirrored.
    return (int(m.shape) * 2 + detail) * 2 + (mirrored ? 1 : 0);
}

// The view is left-handed, matching the projection in draw, so larger values lie further ahead and
// negative ones behind the camera.
float ViewDepth(const glm::mat4& view, glm::vec3 p) { return (view * glm::vec4(p, 1.0f)).z; }

// Screen pixels per world unit at view depth 1.
float PixelsAtUnitDepth(const RenderFrame& f) {
    // A height of 1000 and a field of view of 90 degrees give 1000 / (2 * tan 45) = 500. The clamp
    // is the one draw uses, so this estimate fits the actual projection.
    return float(f.height) / (2.0f * std::tan(glm::radians(std::clamp(f.fovY, 1.0f, 179.0f)) * 0.5f));
}

// A shape whose bounding sphere covers fewer than kLowDetailPixels of radius.
bool SmallOnScreen(const MeshDraw& m, const glm::mat4& view, float pixelsAtOne) {
    const float depth = ViewDepth(view, glm::vec3(m.world[3]));
    const float scale = std::max(
        {glm::length(glm::vec3(m.world[0])), glm::length(glm::vec3(m.world[1])), glm::length(glm::vec3(m.world[2]))});
    const float radius = UnitShapeRadius(m.shape) * scale;
    // The first test keeps full detail when the camera is inside or close to the sphere, and keeps
    // the division away from zero and negative depths. With 500 pixels at unit depth, a radius of
    // 0.5 at depth 50 covers 5 pixels.
    return depth > radius && radius * pixelsAtOne / depth < kLowDetailPixels;
}

}  // namespace

// The meshes of one pass that the camera can see: opaque ones near to far (hidden
// pixels then fail the depth test before shading), see-through ones far to near.
void GlRenderer::collectMeshes(const RenderFrame& frame, bool transparent) {
    Gl& g = *gl_;
    const Frustum frustum(g.viewProj);
    const float pixelsAtOne = PixelsAtUnitDepth(frame);
    g.order.clear();
    // Entries for meshes skipped below keep old values, so depth and detail may be read only
    // through the indices in order.
    g.depth.resize(frame.meshes.size());
    g.detail.resize(frame.meshes.size());
    for (uint32_t i = 0; i < frame.meshes.size(); ++i) {
        const MeshDraw& m = frame.meshes[i];
        // Alpha of 0.999 and up counts as opaque, and alpha of 0 or less is in neither pass. The
        // two calls from draw therefore never draw a mesh twice.
        if ((m.color.w < 0.999f) != transparent || m.color.w <= 0.0f || !frustum.meshVisible(m)) continue;
        g.order.push_back(i);
        g.depth[i] = ViewDepth(frame.view, glm::vec3(m.world[3]));
        g.detail[i] = SmallOnScreen(m, frame.view, pixelsAtOne) ? 1 : 0;
    }
    // Stable, so meshes at equal depth keep their order in the frame and don't swap places from
    // one frame to the next.
    std::stable_sort(g.order.begin(), g.order.end(), [&](uint32_t a, uint32_t b) {
        return transparent ? g.depth[a] > g.depth[b] : g.depth[a] < g.depth[b];
    });
}

void GlRenderer::drawMeshes(const RenderFrame& frame, bool transparent) {
    Gl& g = *gl_;
    collectMeshes(frame, transparent);
    if (g.order.empty()) return;
    // counting sort into buckets keeps the depth order inside each
    std::array<uint32_t, kBuckets + 1> start{};
    // Each count goes one slot up, so the running sum turns it into start positions. Bucket counts
    // of 2, 0 and 3 become starts 0, 2, 2, 5, and bucket b spans start[b] up to start[b + 1].
    for (uint32_t i : g.order) ++start[size_t(BucketOf(frame.meshes[i], g.detail[i])) + 1];
    std::partial_sum(start.begin(), start.end(), start.begin());
    g.meshInstances.resize(g.order.size());
    // The write cursors move as instances are placed; start must stay as it is because the draw
    // loop below reads ranges from it.
    std::array<uint32_t, kBuckets + 1> next = start;
    std::array<float, kBuckets> nearest;
    // Empty buckets keep this huge depth and sort to the end, where drawBucket returns at once for
    // them.
    nearest.fill(1e30f);
    for (uint32_t i : g.order) {
        const MeshDraw& m = frame.meshes[i];
        const auto b = size_t(BucketOf(m, g.detail[i]));
        nearest[b] = std::min(nearest[b], g.depth[i]);
        // Normals need the inverse transpose to stay perpendicular to the surface under uneven
        // scale. Computing it here spares the shader from doing so per vertex.
        g.meshInstances[next[b]++] = {m.world, glm::transpose(glm::inverse(glm::mat3(m.world))), m.color};
    }
    g.instances.upload(g.meshInstances);
    // opaque buckets holding the nearest shapes go first, for the same reason
    std::array<int, kBuckets> bucketOrder;
    std::iota(bucketOrder.begin(), bucketOrder.end(), 0);
    if (!transparent)
        std::stable_sort(bucketOrder.begin(), bucketOrder.end(),
                         [&](int a, int b) { return nearest[size_t(a)] < nearest[size_t(b)]; });

    // The camera, fog and light uniforms were set in draw; they belong to the program and survive
    // other programs being used in between.
    glUseProgram(g.meshProgram);
    glUniform1f(U(g.meshProgram, "uRoundRadius"), kRoundedBoxRadiusFraction);
    Blending(transparent);
    // See-through shapes test depth but don't write it, so they can't hide blended things drawn
    // after them.
    glDepthMask(transparent ? GL_FALSE : GL_TRUE);
    glEnable(GL_CULL_FACE);
    for (int b : bucketOrder) drawBucket(b, start[size_t(b)], start[size_t(b) + 1] - start[size_t(b)]);
    stats_.meshes += int(g.order.size());
    // Restores the state the other passes expect: their flat geometry is drawn without culling.
    glDisable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
    glDepthMask(GL_TRUE);
}

// One instanced draw; ES 3.0 has no base instance, so the instance attributes are
// pointed at the bucket's first instance instead.
void GlRenderer::drawBucket(int bucket, uint32_t first, uint32_t count) {
    if (count == 0) return;
    Gl& g = *gl_;
    // Dropping the mirrored bit leaves kind * 2 + detail, the slot numbering of CreateShapes.
    const Gl::Shape& s = g.shapes[size_t(bucket / 2)];
    // Unmirrored shapes show their front clockwise in this left-handed setup, and mirrored ones
    // the other way round. With culling on, a wrong choice would show the insides.
    glFrontFace(bucket % 2 ? GL_CCW : GL_CW);
    glUniform1i(U(g.meshProgram, "uRounded"), ShapeKind(bucket / 4) == ShapeKind::RoundedBox ? 1 : 0);
    glBindVertexArray(s.vao);
    // Must come before the Attrib calls, which read the current GL_ARRAY_BUFFER. Binding it
    // doesn't disturb the shape's own vertex buffer, already recorded for locations 0 and 1.
    glBindBuffer(GL_ARRAY_BUFFER, g.instances.id);
    const size_t base = first * sizeof(MeshInstance);
    // A matrix attribute takes one location per column: world fills 2 to 5, normal 6 to 8, and the
    // colour follows at 9. For bucket ranges starting at instance 10, base skips ten whole
    // MeshInstance records.
    for (GLuint c = 0; c < 4; ++c)
        Attrib(2 + c, 4, sizeof(MeshInstance), base + offsetof(MeshInstance, world) + c * sizeof(glm::vec4), 1);
    for (GLuint c = 0; c < 3; ++c)
        Attrib(6 + c, 3, sizeof(MeshInstance), base + offsetof(MeshInstance, normal) + c * sizeof(glm::vec3), 1);
    Attrib(9, 4, sizeof(MeshInstance), base + offsetof(MeshInstance, color), 1);
    glDrawElementsInstanced(GL_TRIANGLES, s.indexCount, GL_UNSIGNED_SHORT, nullptr, GLsizei(count));
    stats_.drawCalls++;
    stats_.triangles += s.indexCount / 3 * int(count);
}

void GlRenderer::drawFaces(const RenderFrame& frame) {
    Gl& g = *gl_;
    // Faces of all visible meshes are gathered into one vertex and index list and drawn with a
    // single call. The culling matches the mesh passes, with faces turned away left out as well.
    g.faceVertices.clear();
    g.faceIndices.clear();
    const Frustum frustum(g.viewProj);
    const float pixelsAtOne = PixelsAtUnitDepth(frame);
    for (const MeshDraw& m : frame.meshes)
        if (m.face && m.color.w > 0.0f && frustum.meshVisible(m) && FaceTowardsCamera(m, g.eye))
            AppendFace(m, g.faceVertices, g.faceIndices, SmallOnScreen(m, frame.view, pixelsAtOne));
    if (g.faceIndices.empty()) return;
    glBindVertexArray(g.faceVao);
    g.faceVbo.upload(g.faceVertices);
    g.faceIbo.upload(g.faceIndices);
    SetCommonUniforms(g.faceProgram, g.viewProj, g.eye, frame, fogDensity_);
    Blending(true);
    glDepthMask(GL_FALSE);
    // Faces lie on shapes already in the depth buffer. Accepting equal depth and pulling the faces
    // slightly towards the camera with a negative offset keeps them from flickering against that
    // surface.
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(-1.0f, -4.0f);
    glDrawElements(GL_TRIANGLES, GLsizei(g.faceIndices.size()), GL_UNSIGNED_INT, nullptr);
    stats_.drawCalls++;
    glDisable(GL_POLYGON_OFFSET_FILL);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
}

// Called twice per frame: once for quads that the scene can hide, and again after the particles
// for those marked onTop, which skip the depth test.
void GlRenderer::drawWorldQuads(const RenderFrame& frame, bool onTop) {
    Gl& g = *gl_;
    g.quads.clear();
    for (const WorldQuadDraw& q : frame.worldQuads)
        if (q.onTop == onTop) AppendWorldQuad(q, g.quads);
    if (g.quads.indices.empty()) return;
    // The vertex array comes first because the index upload binds its buffer into whichever array
    // is current.
    glBindVertexArray(g.quadVao);
    g.quadVbo.upload(g.quads.vertices);
    g.quadIbo.upload(g.quads.indices);
    glUseProgram(g.quadProgram);
    glUniformMatrix4fv(U(g.quadProgram, "uViewProj"), 1, GL_FALSE, &g.viewProj[0][0]);
    Blending(true);
    glDepthMask(GL_FALSE);
    glDepthFunc(GL_LEQUAL);
    if (onTop) glDisable(GL_DEPTH_TEST);
    glDrawElements(GL_TRIANGLES, GLsizei(g.quads.indices.size()), GL_UNSIGNED_INT, nullptr);
    stats_.drawCalls++;
    if (onTop) glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
}

void GlRenderer::drawWorldTexts(const RenderFrame& frame, bool onTop) {
    Gl& g = *gl_;
    // Filled again on each of the two calls; a call with no matching text returns before it
    // touches GL state.
    g.text.clear();
    for (const WorldTextDraw& t : frame.worldTexts)
        if (t.onTop == onTop) AppendWorldText(t, font_, g.text);
    if (g.text.indices.empty()) return;
    uploadAtlas();
    glBindVertexArray(g.textVao);
    g.textVbo.upload(g.text.vertices);
    g.textIbo.upload(g.text.indices);
    glUseProgram(g.textProgram);
    glUniformMatrix4fv(U(g.textProgram, "uViewProj"), 1, GL_FALSE, &g.viewProj[0][0]);
    glUniform1i(U(g.textProgram, "uAtlas"), 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, g.atlas);
    Blending(true);
    glDepthMask(GL_FALSE);
    glDepthFunc(GL_LEQUAL);
    if (onTop) glDisable(GL_DEPTH_TEST);
    glDrawElements(GL_TRIANGLES, GLsizei(g.text.indices.size()), GL_UNSIGNED_INT, nullptr);
    stats_.drawCalls++;
    if (onTop) glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
}

void GlRenderer::drawParticles(const RenderFrame& frame) {
    Gl& g = *gl_;
    if (frame.particles.empty()) return;
    // Reuses the index and depth scratch of the mesh passes, which have finished with it by now.
    g.order.resize(frame.particles.size());
    std::iota(g.order.begin(), g.order.end(), 0u);
    g.depth.resize(frame.particles.size());
    for (size_t i = 0; i < g.depth.size(); ++i) g.depth[i] = ViewDepth(frame.view, frame.particles[i].position);
    // Far to near, as blending needs the things behind to be in the picture already. Particles
    // write no depth, so this order alone decides how they overlap.
    std::stable_sort(g.order.begin(), g.order.end(), [&](uint32_t a, uint32_t b) { return g.depth[a] > g.depth[b]; });
    g.particles.clear();
    for (uint32_t i : g.order) {
        const ParticleDraw& p = frame.particles[i];
        g.particles.push_back({glm::vec4(p.position, p.size), p.color, {p.rotation, float(p.sprite)}});
    }
    glBindVertexArray(g.particleVao);
    g.particleVbo.upload(g.particles);
    SetCommonUniforms(g.particleProgram, g.viewProj, g.eye, frame, fogDensity_);
    // The first two rows of the view's rotation are the camera's right and up axes in world space,
    // so the quads can face the camera. An identity view gives (1, 0, 0) and (0, 1, 0).
    const glm::vec3 right(frame.view[0][0], frame.view[1][0], frame.view[2][0]);
    const glm::vec3 up(frame.view[0][1], frame.view[1][1], frame.view[2][1]);
    glUniform3fv(U(g.particleProgram, "uRight"), 1, &right[0]);
    glUniform3fv(U(g.particleProgram, "uUp"), 1, &up[0]);
    Blending(true);
    glDepthMask(GL_FALSE);
    glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, GLsizei(g.particles.size()));
    stats_.drawCalls++;
    glDepthMask(GL_TRUE);
}

void GlRenderer::drawUi(const RenderFrame& frame) {
    Gl& g = *gl_;
    g.ui.clear();
    // Items are appended in list order and drawn without a depth test, so later ones cover earlier
    // ones.
    for (const UiDraw& d : frame.ui) AppendUi(d, font_, g.ui);
    if (g.ui.indices.empty()) return;
    uploadAtlas();
    glBindVertexArray(g.uiVao);
    g.uiVbo.upload(g.ui.vertices);
    g.uiIbo.upload(g.ui.indices);
    glUseProgram(g.uiProgram);
    // The size of the frame, not of the window: UI positions are in frame pixels, and present
    // scales the finished picture.
    glUniform2f(U(g.uiProgram, "uScreen"), float(frame.width), float(frame.height));
    glUniform1i(U(g.uiProgram, "uAtlas"), 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, g.atlas);
    glDisable(GL_DEPTH_TEST);
    Blending(true);
    glDrawElements(GL_TRIANGLES, GLsizei(g.ui.indices.size()), GL_UNSIGNED_INT, nullptr);
    stats_.drawCalls++;
    glEnable(GL_DEPTH_TEST);
}

void GlRenderer::draw(const RenderFrame& frame) {
    // Cleared before the early return, so a frame that can't be drawn reports zero work instead of
    // the previous numbers.
    stats_ = {};
    if (!ok_ || frame.width <= 0 || frame.height <= 0) return;
    if (window_) window_->makeCurrent();
    if (!ensureTargets(frame.width, frame.height)) return;
    Gl& g = *gl_;
    glBindFramebuffer(GL_FRAMEBUFFER, g.msFbo ? g.msFbo : g.resolveFbo);
    glViewport(0, 0, frame.width, frame.height);
    // glClear obeys the depth mask, so with writes off the old depth values would stay.
    glDepthMask(GL_TRUE);
    glClearColor(frame.clearColor.x, frame.clearColor.y, frame.clearColor.z, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);

    // A camera with unusable settings still gives a sane picture rather than NaNs.
    const float aspect = float(frame.width) / float(frame.height);
    const float fov = glm::radians(std::clamp(frame.fovY, 1.0f, 179.0f));
    // Near and far of 0 become 0.001 and 0.002, which keeps the projection's division by far -
    // near away from zero.
    const float nearPlane = std::max(frame.nearPlane, 1e-3f);
    const float farPlane = std::max(frame.farPlane, nearPlane * 2.0f);
    // Left-handed with clip depth from -1 to 1, the range Frustum assumes when it takes its planes
    // from viewProj.
    const glm::mat4 proj = glm::perspectiveLH_NO(fov, aspect, nearPlane, farPlane);
    g.viewProj = proj * frame.view;
    // The eye (fog, highlights, faces turned away) comes from the view itself, so it can
    // never disagree with what is drawn; frame.cameraPosition is not needed here.
    g.eye = glm::vec3(glm::inverse(frame.view)[3]);
    SetCommonUniforms(g.meshProgram, g.viewProj, g.eye, frame, fogDensity_);
    glUniform3fv(U(g.meshProgram, "uLightDir"), 1, &frame.lightDirection[0]);
    glUniform3fv(U(g.meshProgram, "uLightColor"), 1, &frame.lightColor[0]);
    glUniform3fv(U(g.meshProgram, "uAmbient"), 1, &frame.ambient[0]);

    // Opaque shapes go first to fill the depth buffer that the blended layers then test against.
    // The onTop layers follow the particles so that nothing in the world covers them, and the UI
    // is painted last over everything.
    drawMeshes(frame, false);
    drawMeshes(frame, true);
    drawFaces(frame);
    drawWorldQuads(frame, false);
    drawWorldTexts(frame, false);
    drawParticles(frame);
    drawWorldQuads(frame, true);
    drawWorldTexts(frame, true);
    drawUi(frame);
    glBindVertexArray(0);

    if (g.msFbo) {  // resolve the multisampled picture
        // A multisample resolve needs equal source and target rectangles, so this copy is one to
        // one; any scaling waits until present.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, g.msFbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, g.resolveFbo);
        glBlitFramebuffer(0, 0, frame.width, frame.height, 0, 0, frame.width, frame.height, GL_COLOR_BUFFER_BIT,
                          GL_NEAREST);
    }
    // Set once the resolve target holds the picture, since present and readPixels take its size
    // from these.
    width_ = frame.width;
    height_ = frame.height;
    haveFrame_ = true;
    if (present_ && window_ && !window_->hidden()) present();
    // glGetError waits for the GPU (in a browser, a round trip to its GPU process): a debug
    // build asks after every frame, a release build after a renderer's first frame only
    // (start-up, and the new renderer after a lost context comes back)
    const bool checkErrors = kGlErrorsEveryFrame || !drewFirstFrame_;
    drewFirstFrame_ = true;
    // When no check is due, glGetError isn't called and an error stays pending, which is why
    // readPixels clears old errors before its own check.
    if (GLenum e = checkErrors ? glGetError() : GLenum(GL_NO_ERROR); e != GL_NO_ERROR && !reportedGlError_) {
        reportedGlError_ = true;  // once: a broken state would flood the log every frame
        Log::Error("renderer: GL error " + std::to_string(e) + " while drawing a frame");
    }
}

// ============================================================================
// 4. output
// ============================================================================

// Copies the frame to the window, letterboxed if the window's shape differs.
void GlRenderer::present() {
    const int ww = window_->width(), wh = window_->height();
    if (ww <= 0 || wh <= 0) return;
    // The smaller ratio makes the whole frame fit. A frame of 800 by 600 in a window of 1920 by
    // 1080 gets scale 1.8, so it becomes 1440 by 1080 with bars of 240 pixels left and right.
    const float scale = std::min(float(ww) / float(width_), float(wh) / float(height_));
    const int dw = int(float(width_) * scale + 0.5f), dh = int(float(height_) * scale + 0.5f);
    const int dx = (ww - dw) / 2, dy = (wh - dh) / 2;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, gl_->resolveFbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glViewport(0, 0, ww, wh);
    // The blit covers only the picture's rectangle, so the bars need this clear to be black.
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glBlitFramebuffer(0, 0, width_, height_, dx, dy, dx + dw, dy + dh, GL_COLOR_BUFFER_BIT,
                      dw == width_ && dh == height_ ? GL_NEAREST : GL_LINEAR);
    window_->swap();
}

// Returns the last drawn frame as tightly packed RGBA, top row first. If nothing has been drawn
// yet it returns false and leaves the outputs untouched.
bool GlRenderer::readPixels(std::vector<uint8_t>& rgba, int& width, int& height) {
    if (!ok_ || !haveFrame_) return false;
    if (window_) window_->makeCurrent();
    width = width_;
    height = height_;
    const size_t row = size_t(width) * 4;
    rgba.resize(row * size_t(height));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, gl_->resolveFbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Empties the error flags, so that the check at the end speaks only for this read.
    while (glGetError() != GL_NO_ERROR) {}  // draw() has reported its own
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    // GL's first row is the bottom one.
    std::vector<uint8_t> tmp(row);
    // Swaps rows from the outside in. With a height of 5, rows 0 and 4 and rows 1 and 3 change
    // places, and the middle row stays.
    for (int y = 0; y < height / 2; ++y) {
        uint8_t* a = rgba.data() + size_t(y) * row;
        uint8_t* b = rgba.data() + size_t(height - 1 - y) * row;
        std::copy_n(a, row, tmp.data());
        std::copy_n(b, row, a);
        std::copy_n(tmp.data(), row, b);
    }
    return glGetError() == GL_NO_ERROR;
}

// Blocks until the GPU has completed the commands issued so far, for callers that need the work
// done and not merely queued.
void GlRenderer::finish() {
    if (!ok_) return;
    if (window_) window_->makeCurrent();
    glFinish();
}

}  // namespace hw
