# Quality demosaic methods against LibRaw, OpenCV's VNG and our bilinear.
find_path(TV_BENCH_LIBRAW_INCLUDE libraw/libraw.h)
find_library(TV_BENCH_LIBRAW raw)
find_path(TV_BENCH_VNG_OPENCV_INCLUDE opencv2/core.hpp PATH_SUFFIXES opencv4)
find_library(TV_BENCH_VNG_OPENCV_core opencv_core)
find_library(TV_BENCH_VNG_OPENCV_imgproc opencv_imgproc)
if(TV_BENCH_LIBRAW_INCLUDE AND TV_BENCH_LIBRAW AND TV_BENCH_VNG_OPENCV_INCLUDE AND TV_BENCH_VNG_OPENCV_core
   AND TV_BENCH_VNG_OPENCV_imgproc)
  add_executable(bench_demosaic_quality bench_demosaic_quality.cpp)
  target_include_directories(bench_demosaic_quality PRIVATE ${TV_BENCH_LIBRAW_INCLUDE} ${TV_BENCH_VNG_OPENCV_INCLUDE})
  target_link_libraries(bench_demosaic_quality PRIVATE orvikcam_kernels benchmark::benchmark ${TV_BENCH_LIBRAW}
    ${TV_BENCH_VNG_OPENCV_core} ${TV_BENCH_VNG_OPENCV_imgproc})
  set_target_properties(bench_demosaic_quality PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
