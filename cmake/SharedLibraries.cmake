# zel_shared_library_exports(TARGET [MAP VERSION_SCRIPT]): how a shared
# library of this project shows its functions. On Windows the DLL is named
# without the lib prefix and a module definition (TARGET.def) lies beside
# its import library, from which MSVC users make their own import library
# (lib /def:TARGET.def /machine:x64). Elsewhere, given a version script,
# only the symbols it names leave the library, whatever the standard headers
# mark as visible.
function(zel_shared_library_exports target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "MAP" "")
  if(WIN32)
    set_target_properties(${target} PROPERTIES PREFIX "")
    target_link_options(${target} PRIVATE -Wl,--output-def,${CMAKE_ARCHIVE_OUTPUT_DIRECTORY}/${target}.def)
  elseif(arg_MAP)
    target_link_options(${target} PRIVATE -Wl,--version-script=${arg_MAP})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${arg_MAP})
  endif()
endfunction()
