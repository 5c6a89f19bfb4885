# Sourced by the build scripts: sets `launcher` to the CMake options that put
# ccache in front of the compilers, when ccache is installed (else empty).
# Expects `root`, the tree's top folder.
launcher=()
if command -v ccache >/dev/null; then
  # Paths below the parent folder hash as relative ones, so work trees side by
  # side share their compiled objects.
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(dirname "$root")}
  # Sources compiled with a precompiled header are cached only with these:
  # the header is newer than the run that made it, and it holds the macros.
  export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
  # The debug information names the tree as ".", so the build folder's own
  # path is left out of the hash too and a clean clone anywhere gets hits.
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache
    "-DCMAKE_CXX_FLAGS=-fdebug-prefix-map=$root=.")
fi
