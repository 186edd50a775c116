#pragma once

// The renderer of one decoder a video window shows: a shader program that
// turns three luminance textures (Y, U, V planes of pictures in format 6)
// into RGB, the quad's 64-byte vertex buffer, and the picture on show.
// Every call but releaseCpu runs on the window's thread with its context
// current.

#include <cstdint>

namespace qlink {

struct Picture;

class VideoRenderer
{
public:
    enum ProgramState { kProgramNone = 0, kProgramBuilt = 1, kProgramFailed = 2 };

    static const char *const kVertexShader;
    static const char *const kFragmentShader;

    // home: the window the renderer belongs to (only compared, never read).
    explicit VideoRenderer(const void *home, const char *fragmentShader = kFragmentShader);
    ~VideoRenderer();
    VideoRenderer(const VideoRenderer &) = delete;
    VideoRenderer &operator=(const VideoRenderer &) = delete;

    // Builds program, textures and vertex buffer; the program state tells
    // whether the shaders built.
    void build();
    int programState() const { return m_programState; }
    const void *home() const { return m_home; }

    // Takes the picture (format 6) as the current one, freeing the old one,
    // and draws it.
    void show(Picture *picture);
    // Deletes the GL objects and frees the picture.
    void releaseGl();
    // Frees the picture only (the GL objects went with their context).
    void releaseCpu();

    // A plane texture's size as OpenGL reports it; false when it has none.
    bool textureSize(int plane, int *width, int *height) const;

private:
    struct PlaneTexture {
        int state = 0; // 8 when a texture exists
        unsigned name = 0;
        int width = 0;
        int height = 0;
    };

    void buildProgram();
    void deleteProgram();
    void createTexture(PlaneTexture &texture);
    void setTextureSize(PlaneTexture &texture, int width, int height);
    void uploadPlane(int unit, PlaneTexture &texture, int width, int height, const std::uint8_t *data, int sampler);
    void draw();

    const void *m_home;
    const char *m_fragmentSource;
    int m_programState = kProgramNone;
    unsigned m_program = 0;
    unsigned m_shaders[2] = {};
    int m_samplers[3] = {-1, -1, -1}; // tex_y, tex_u, tex_v
    int m_vertexScreen = -1;
    int m_vertexTex = -1;
    unsigned m_vertexBuffer = 0;
    PlaneTexture m_planes[3];
    Picture *m_picture = nullptr;
    bool m_newPicture = false;
    bool m_released = false;
};

} // namespace qlink
