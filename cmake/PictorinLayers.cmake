# platform/ stands on Qt and the system alone. Its targets see the sources through an include root
# that holds platform/ and nothing beside it, so that an include of app/, emulator/ or any other
# folder above fails to compile there.
set(PICTORIN_PLATFORM_INCLUDE_ROOT "${CMAKE_BINARY_DIR}/platform-include")
file(MAKE_DIRECTORY "${PICTORIN_PLATFORM_INCLUDE_ROOT}")
file(CREATE_LINK "${CMAKE_SOURCE_DIR}/platform" "${PICTORIN_PLATFORM_INCLUDE_ROOT}/platform" SYMBOLIC)

# Makes a target one of platform/'s: it includes from the platform root, and so does what it takes
# from pictorin (whose interface names the platform root to such targets, the whole tree to others).
function(pictorin_platform_layer target)
    set_target_properties(${target} PROPERTIES PICTORIN_PLATFORM_LAYER ON)
    target_include_directories(${target} PRIVATE "${PICTORIN_PLATFORM_INCLUDE_ROOT}")
endfunction()
