// One render tick of the video window's renderer on a 1920x1080 picture
// (three plane uploads, the draw, glFinish) against glTexSubImage2D of the
// same three planes alone. Needs an X server (DISPLAY), such as
// xvfb-run -a -s '-screen 0 1920x1080x24' bench/bench_qlinkwindow.

#include "qlinkpicture.h"
#include "videorenderer.h"
#include "videowindow.h"

#include <benchmark/benchmark.h>

#include <epoxy/gl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Compares a renderer's full tick with the bare cost of uploading the same planes to textures.
// Both benchmarks draw their input from picture(), which makes a new YUV 4:2:0 frame for each
// iteration, and both call window() first, since it makes the GL context current that the later GL
// calls need. Each iteration ends with glFinish, so the time covers work the driver has queued and
// not just the calls that queue it.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

qlink::Picture *picture(int frame)
{
    const int strides[3] = {kWidth, kWidth / 2, kWidth / 2};
    const int rows[3] = {kHeight, kHeight / 2, kHeight / 2};
    // A full-size plane plus two quarter-size ones: 2073600 + 2 * 518400 = 3110400 bytes.
    const std::size_t bytes = std::size_t(kWidth) * kHeight * 3 / 2;
    auto *p = static_cast<qlink::Picture *>(std::calloc(1, sizeof(qlink::Picture)));
    p->buffer = static_cast<std::uint8_t *>(std::malloc(bytes));
    p->format = qlink::kPictureYuv420pSeparate;
    p->width = kWidth;
    p->height = kHeight;
    std::uint8_t *at = p->buffer;
    for (int i = 0; i < 3; ++i) {
        // The planes point into the one buffer and lie back to back, with no allocation of their
        // own.
        p->planes[i] = {at, strides[i]};
        // Each plane gets a single grey value that moves by 7 per frame: frame 1, plane 2 is 7 +
        // 100 = 107.
        std::memset(at, (frame * 7 + i * 50) & 0xFF, std::size_t(strides[i]) * rows[i]);
        at += std::size_t(strides[i]) * rows[i];
    }
    return p;
}

// One window for the whole run (the benchmark functions run several times).
GlWindow::VideoWindow *window()
{
    static std::unique_ptr<GlWindow::VideoWindow> w;
    if (!w) {
        std::string error;
        w = GlWindow::VideoWindow::create(kWidth, kHeight, "bench", &error);
        if (!w) {
            // Without a window nothing here can be measured, so the whole program ends.
            std::fprintf(stderr, "bench_qlinkwindow: %s\n", error.c_str());
            std::exit(1);
        }
        w->show();
    }
    // Done on each call and not only at creation, so every benchmark starts with the context
    // current and the same viewport.
    w->makeCurrent();
    glViewport(0, 0, kWidth, kHeight);
    return w.get();
}

void BM_RenderTick1080p(benchmark::State &state)
{
    auto w = window();
    qlink::VideoRenderer renderer(w);
    // Has to follow window(), which made the context current.
    renderer.build();
    int frame = 0;
    for (auto _ : state) {
        // Allocating and filling the picture is kept out of the measured time.
        state.PauseTiming();
        qlink::Picture *p = picture(frame++);
        state.ResumeTiming();
        renderer.show(p);
        w->flush();
        glFinish();
    }
    // GL objects are released while the context is still current, before the renderer goes out of
    // scope.
    renderer.releaseGl();
}
BENCHMARK(BM_RenderTick1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlaneUploadsAlone1080p(benchmark::State &state)
{
    window();
    GLuint textures[3];
    glGenTextures(3, textures);
    const int sizes[3][2] = {{kWidth, kHeight}, {kWidth / 2, kHeight / 2}, {kWidth / 2, kHeight / 2}};
    for (int i = 0; i < 3; ++i) {
        glBindTexture(GL_TEXTURE_2D, textures[i]);
        // Allocates the storage without data, so the loop below only replaces contents and never
        // resizes a texture.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, sizes[i][0], sizes[i][1], 0, GL_LUMINANCE, GL_UNSIGNED_BYTE,
                     nullptr);
    }
    int frame = 0;
    for (auto _ : state) {
        state.PauseTiming();
        qlink::Picture *p = picture(frame++);
        state.ResumeTiming();
        for (int i = 0; i < 3; ++i) {
            glBindTexture(GL_TEXTURE_2D, textures[i]);
            // Rows of 1920 and 960 bytes are multiples of four, so they fit GL's default unpack
            // alignment without padding.
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, sizes[i][0], sizes[i][1], GL_LUMINANCE, GL_UNSIGNED_BYTE,
                            p->planes[i].data);
        }
        glFinish();
        state.PauseTiming();
        qlink::freePicture(p);
        state.ResumeTiming();
    }
    glDeleteTextures(3, textures);
}
BENCHMARK(BM_PlaneUploadsAlone1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
