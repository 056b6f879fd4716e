# The effect chain's render step with four kit effects against the same maths
# as plain C++, and the stereo-separation processor against a plain FFTW loop.
pkg_check_modules(BENCH_CVLFX_FFTW REQUIRED IMPORTED_TARGET fftw3f)
practyx_bench(bench_cvlfx
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/cvlfx.cpp
  DEPS CVLFX pf_dsp pf_audio PkgConfig::BENCH_CVLFX_FFTW)
