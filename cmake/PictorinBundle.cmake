# pictorin_add_bundle(NAME <Name> EXTENSION <bundle|pictofilter|...> PRINCIPAL_CLASS <Class>
#                     SOURCES <files...> [RESOURCES <files...>] [STRINGS <files.strings...>])
#
# Builds a plug-in bundle folder into Resources/ of the build tree, laid out as installed:
#   Resources/<Name>.<ext>/<Name>.so            the code, linked against libpictorin
#   Resources/<Name>.<ext>/Info.plist           { NSExecutable = <Name>; NSPrincipalClass = <Class>; }
#   Resources/<Name>.<ext>/Resources/...        the bundle's own resources
#   Resources/<Name>.<ext>/Resources/English.lproj/<table>.strings
# The bundle's code lists its classes with PICTORIN_BUNDLE_CLASSES (platform/bundle/BundleClass.h).
# DESTINATION overrides the folder the bundle goes into (tests build bundles of their own).
function(pictorin_add_bundle)
    cmake_parse_arguments(B "" "NAME;EXTENSION;PRINCIPAL_CLASS;DESTINATION" "SOURCES;RESOURCES;STRINGS" ${ARGN})
    if(NOT B_NAME OR NOT B_EXTENSION)
        message(FATAL_ERROR "pictorin_add_bundle needs NAME and EXTENSION")
    endif()
    if(NOT B_DESTINATION)
        set(B_DESTINATION "${PICTORIN_RESOURCES_DIR}")
    endif()
    set(dir "${B_DESTINATION}/${B_NAME}.${B_EXTENSION}")
    set(target "bundle_${B_NAME}_${B_EXTENSION}")
    string(MAKE_C_IDENTIFIER "${target}" target)

    add_library(${target} MODULE ${B_SOURCES})
    target_link_libraries(${target} PRIVATE pictorin)
    set_target_properties(${target} PROPERTIES
        PREFIX "" OUTPUT_NAME "${B_NAME}" SUFFIX ".so"
        LIBRARY_OUTPUT_DIRECTORY "${dir}"
        BUILD_RPATH "$ORIGIN/../.." INSTALL_RPATH "$ORIGIN/../..")
    pictorin_warnings(${target})

    set(info "{\n    NSExecutable = \"${B_NAME}\";\n")
    if(B_PRINCIPAL_CLASS)
        string(APPEND info "    NSPrincipalClass = \"${B_PRINCIPAL_CLASS}\";\n")
    endif()
    string(APPEND info "}\n")
    file(GENERATE OUTPUT "${dir}/Info.plist" CONTENT "${info}")

    foreach(res IN LISTS B_RESOURCES)
        get_filename_component(name "${res}" NAME)
        configure_file("${res}" "${dir}/Resources/${name}" COPYONLY)
    endforeach()
    foreach(res IN LISTS B_STRINGS)
        get_filename_component(name "${res}" NAME)
        configure_file("${res}" "${dir}/Resources/English.lproj/${name}" COPYONLY)
    endforeach()
    set_property(GLOBAL APPEND PROPERTY PICTORIN_BUNDLE_TARGETS ${target})
endfunction()
