# zel_public_headers(TARGET HEADER...): the headers a host includes, as
# <zelClassic/NAME.h>. They are copied into the build folder's include/zelClassic,
# so that a project adding this one with add_subdirectory writes the same
# #include lines as one using the installed package; the install rules put
# the same files under include/zelClassic.
function(zel_public_headers target)
  set(base ${PROJECT_BINARY_DIR}/include)
  set(copies)
  foreach(header ${ARGN})
    get_filename_component(name ${header} NAME)
    configure_file(${header} ${base}/zelClassic/${name} COPYONLY)
    list(APPEND copies ${base}/zelClassic/${name})
  endforeach()
  target_sources(${target} PUBLIC FILE_SET HEADERS BASE_DIRS ${base} FILES ${copies})
endfunction()
