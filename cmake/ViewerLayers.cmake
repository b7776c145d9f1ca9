# viewer_layer(<target> <folder>)
#
# Gives a library target its headers as `#include "<folder>/x.h"` (folder
# relative to src/, e.g. platform/d3d9) and nothing else: every layer sees its
# own headers and, through what it links, those of the layers below it. A
# header of a layer above is not on its include path, so including one fails
# to build. Each layer's include root is a folder of the build tree holding a
# single link to the layer's source folder.
function(viewer_layer target folder)
  set(root ${PROJECT_BINARY_DIR}/layers/${target})
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${folder} ${root}/${folder} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${root})
endfunction()
