/*
 * Draws three-plane YUV pictures as a textured quad in the current OpenGL context. build must come
 * first: it makes the program, the plane textures and the vertex buffer. After that, show swaps in
 * a picture and draw uploads its planes and lets the fragment shader turn them into RGB. If the
 * program fails to build, drawing falls back to a black clear. The destructor frees just the
 * picture, so releaseGl has to run earlier, with the context current, for the GL objects to be
 * deleted.
 */
#include "videorenderer.h"

#include "qlinkpicture.h"

#include <epoxy/gl.h>

namespace qlink {

namespace {

// Texture coordinates, then the quad's corners, as a triangle strip.
const float kVertices[16] = {0, 1, 1, 1, 0, 0, 1, 0, -1, -1, 1, -1, -1, 1, 1, 1};
static_assert(sizeof kVertices == 64, "the vertex buffer is 64 bytes");
// Four corners with two texture coordinates each take 8 * 4 = 32 bytes, and the positions follow.
// Texture point (0, 1) pairs with corner (-1, -1), so the last uploaded row lands at the bottom
// and the picture stands upright.
constexpr std::intptr_t kPositionsOffset = 32;

} // namespace

const char *const VideoRenderer::kVertexShader = "attribute vec4 vertex_screen;\n"
                                                 "attribute vec2 vertex_tex;\n"
                                                 "varying vec2 texture_pos;\n"
                                                 "void main()\n"
                                                 "{\n"
                                                 "    gl_Position = vertex_screen;\n"
                                                 "    texture_pos = vertex_tex;\n"
                                                 "}\n";

const char *const VideoRenderer::kFragmentShader =
    "varying vec2 texture_pos;\n"
    "uniform sampler2D tex_y;\n"
    "uniform sampler2D tex_u;\n"
    "uniform sampler2D tex_v;\n"
    "void main()\n"
    "{\n"
    "    vec3 yuv;\n"
    "    yuv.x = texture2D(tex_y, texture_pos).r;\n"
    "    yuv.y = texture2D(tex_u, texture_pos).r - 0.5;\n"
    "    yuv.z = texture2D(tex_v, texture_pos).r - 0.5;\n"
    "    vec3 rgb = mat3(1.0, 1.0, 1.0, 0.0, -0.39465, 2.03211, 1.13983, -0.58060, 0.0) * yuv;\n"
    "    gl_FragColor = vec4(rgb, 1.0);\n"
    "}\n";

// Just the pointer to the shader text is kept, so a caller's own text must stay valid until build
// has run. Null selects the built-in shader.
VideoRenderer::VideoRenderer(const void *home, const char *fragmentShader)
    : m_home(home), m_fragmentSource(fragmentShader ? fragmentShader : kFragmentShader)
{
}

// Makes no GL calls, so it may run on a thread without a context.
VideoRenderer::~VideoRenderer()
{
    releaseCpu();
}

void VideoRenderer::buildProgram()
{
    const char *sources[2] = {kVertexShader, m_fragmentSource};
    const GLenum kinds[2] = {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER};
    m_program = glCreateProgram();
    bool built = m_program != 0;
    // Stops at the first shader that does not compile. Names not yet created are still 0, which
    // lets deleteProgram clean up from whatever point was reached.
    for (int i = 0; i < 2 && built; ++i) {
        m_shaders[i] = glCreateShader(kinds[i]);
        glShaderSource(m_shaders[i], 1, &sources[i], nullptr);
        glCompileShader(m_shaders[i]);
        GLint compiled = GL_FALSE;
        glGetShaderiv(m_shaders[i], GL_COMPILE_STATUS, &compiled);
        built = compiled == GL_TRUE;
        if (built)
            glAttachShader(m_program, m_shaders[i]);
    }
    if (built) {
        glLinkProgram(m_program);
        GLint linked = GL_FALSE;
        glGetProgramiv(m_program, GL_LINK_STATUS, &linked);
        built = linked == GL_TRUE;
    }
    if (!built) {
        deleteProgram();
        m_programState = kProgramFailed;
        return;
    }
    m_programState = kProgramBuilt;
}

// Zeroing the names makes a repeated call do nothing. A shader that is still attached is merely
// marked by glDeleteShader and goes when its program is deleted.
void VideoRenderer::deleteProgram()
{
    for (unsigned &shader : m_shaders) {
        if (shader)
            glDeleteShader(shader);
        shader = 0;
    }
    if (m_program)
        glDeleteProgram(m_program);
    m_program = 0;
}

void VideoRenderer::build()
{
    buildProgram();
    if (m_programState == kProgramBuilt) {
        glUseProgram(m_program);
        // A name the linked shader does not use yields -1, and glUniform1i silently ignores that
        // location.
        m_samplers[0] = glGetUniformLocation(m_program, "tex_y");
        m_samplers[1] = glGetUniformLocation(m_program, "tex_u");
        m_samplers[2] = glGetUniformLocation(m_program, "tex_v");
        m_vertexScreen = glGetAttribLocation(m_program, "vertex_screen");
        m_vertexTex = glGetAttribLocation(m_program, "vertex_tex");
        glUseProgram(0);
    }
    for (PlaneTexture &plane : m_planes)
        createTexture(plane);
    glGenBuffers(1, &m_vertexBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof kVertices, kVertices, GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// Leaves the new texture bound to the active unit, which setTextureSize relies on when it
// allocates storage. The linear minification filter is needed because OpenGL's default one expects
// mipmaps, and without them the texture would be incomplete.
void VideoRenderer::createTexture(PlaneTexture &texture)
{
    GLuint name = 0;
    glGenTextures(1, &name);
    if (!name)
        return;
    texture.name = name;
    texture.state = 8;
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

// Keeps the storage while the size is unchanged, so a stream of equal pictures allocates once. A
// new size replaces the whole texture, and the reset in between ensures that a failed creation
// leaves no old name or size behind.
void VideoRenderer::setTextureSize(PlaneTexture &texture, int width, int height)
{
    if (texture.state == 8 && texture.width == width && texture.height == height)
        return;
    if (texture.state == 8)
        glDeleteTextures(1, &texture.name);
    texture = PlaneTexture();
    createTexture(texture);
    if (texture.state != 8)
        return;
    texture.width = width;
    texture.height = height;
    // The null pointer reserves storage without filling it; uploadPlane copies the pixels in
    // afterwards.
    if (width > 0 && height > 0)
        glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, width, height, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, nullptr);
}

// Texture unit, plane and sampler go together: unit 1 carries the second plane and is written to
// tex_u. glUniform1i acts on the program in use, so draw selects the program before calling this.
void VideoRenderer::uploadPlane(int unit, PlaneTexture &texture, int width, int height, const std::uint8_t *data,
                                int sampler)
{
    glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    setTextureSize(texture, width, height);
    if (texture.state != 8)
        return;
    // Needed when setTextureSize returned early, since nothing was bound to this unit in that
    // case.
    glBindTexture(GL_TEXTURE_2D, texture.name);
    if (width > 0 && height > 0)
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_LUMINANCE, GL_UNSIGNED_BYTE, data);
    if (m_programState == kProgramBuilt)
        glUniform1i(sampler, unit);
}

// Takes ownership of the picture. Passing the current one again redraws it without freeing it, and
// null frees the old one and draws nothing.
void VideoRenderer::show(Picture *picture)
{
    if (picture != m_picture) {
        freePicture(m_picture);
        m_picture = picture;
    }
    m_newPicture = picture != nullptr;
    draw();
}

void VideoRenderer::draw()
{
    if (!m_newPicture || !m_picture)
        return;
    // Clearing the flag ties each drawing to one call of show.
    m_newPicture = false;
    if (m_programState != kProgramBuilt) {
        // No program, no picture: opaque black rather than undefined colours.
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        return;
    }
    const Picture &p = *m_picture;
    glUseProgram(m_program);
    glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
    // Two floats make a stride of 8 bytes. With a buffer bound, the last argument is a byte offset
    // into it, so nullptr below means the start, where the texture coordinates lie.
    glVertexAttribPointer(GLuint(m_vertexScreen), 2, GL_FLOAT, GL_FALSE, 8,
                          reinterpret_cast<const void *>(kPositionsOffset));
    glVertexAttribPointer(GLuint(m_vertexTex), 2, GL_FLOAT, GL_FALSE, 8, nullptr);
    glEnableVertexAttribArray(GLuint(m_vertexScreen));
    glEnableVertexAttribArray(GLuint(m_vertexTex));
    // The U and V planes have half the rows: a height of 1080 gives 1080, 540 and 540. Each
    // texture is as wide as its plane's stride, so the rows upload in one piece.
    const int heights[3] = {p.height, p.height / 2, p.height / 2};
    for (int i = 0; i < 3; ++i)
        uploadPlane(i, m_planes[i], p.planes[i].stride, heights[i], p.planes[i].data, m_samplers[i]);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glValidateProgram(m_program);
}

// Asks OpenGL instead of returning the stored numbers, and puts the earlier binding back so that a
// query does not disturb the caller's state.
bool VideoRenderer::textureSize(int plane, int *width, int *height) const
{
    if (plane < 0 || plane > 2 || m_planes[plane].state != 8)
        return false;
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, m_planes[plane].name);
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    glBindTexture(GL_TEXTURE_2D, GLuint(previous));
    *width = w;
    *height = h;
    return true;
}

void VideoRenderer::releaseGl()
{
    // Stands before the check so that a repeated call still frees a picture taken in the meantime,
    // while the GL part runs once.
    releaseCpu();
    if (m_released)
        return;
    m_released = true;
    for (PlaneTexture &plane : m_planes) {
        if (plane.state == 8)
            glDeleteTextures(1, &plane.name);
        plane = PlaneTexture();
    }
    if (m_vertexBuffer)
        glDeleteBuffers(1, &m_vertexBuffer);
    m_vertexBuffer = 0;
    deleteProgram();
}

void VideoRenderer::releaseCpu()
{
    freePicture(m_picture);
    m_picture = nullptr;
    m_newPicture = false;
}

} // namespace qlink
