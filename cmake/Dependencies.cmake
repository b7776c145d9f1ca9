# Every library the build uses, found once, here; each as an imported or
# interface target that the layers link by name.
#
# What the two programs need at run time is required always. What only tests,
# development tools and benchmarks need is looked for only when they are
# built, so `-DVIEWER_TESTS=OFF` builds and installs without them.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET GLOBAL sdl2)
pkg_check_modules(EPOXY REQUIRED IMPORTED_TARGET GLOBAL epoxy)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET GLOBAL freetype2)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET GLOBAL fontconfig)
pkg_check_modules(ZLIB_PC REQUIRED IMPORTED_TARGET GLOBAL zlib)
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET GLOBAL libdeflate)
pkg_check_modules(LIBPNG REQUIRED IMPORTED_TARGET GLOBAL libpng)
pkg_check_modules(LIBJPEG REQUIRED IMPORTED_TARGET GLOBAL libjpeg)

# stb: PkgConfig::STB is the package's prebuilt library with its headers;
# code that compiles its own stb implementation (with only the formats it
# decodes) links viewer_stb_headers instead.
pkg_check_modules(STB REQUIRED IMPORTED_TARGET GLOBAL stb)
add_library(viewer_stb_headers INTERFACE)
target_include_directories(viewer_stb_headers SYSTEM INTERFACE ${STB_INCLUDE_DIRS})

# The HLSL effect translator: glslang (static libraries only, in this order)
# and SPIRV-Cross's C API. glslang's CMake package needs its command-line
# tool installed, so the libraries are named here instead.
find_library(GLSLANG_LIBRARY glslang REQUIRED)
find_library(SPIRV_CROSS_C_LIBRARY spirv-cross-c-shared REQUIRED)
add_library(viewer_shader_translator INTERFACE)
target_link_libraries(viewer_shader_translator INTERFACE
  glslang SPIRV HLSL MachineIndependent GenericCodeGen OSDependent OGLCompiler glslang-default-resource-limits
  glslang MachineIndependent SPIRV-Tools-opt SPIRV-Tools ${SPIRV_CROSS_C_LIBRARY} Threads::Threads)
target_compile_definitions(viewer_shader_translator INTERFACE ENABLE_HLSL=1)

if(VIEWER_TESTS)
  find_package(GTest REQUIRED)
endif()
# assimp is an independent oracle for tests and the reference of the load benchmark.
if(VIEWER_TESTS OR VIEWER_BENCH)
  find_package(assimp REQUIRED CONFIG)
endif()
if(VIEWER_BENCH)
  find_package(benchmark REQUIRED)
endif()
