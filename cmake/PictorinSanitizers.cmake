# AddressSanitizer + UndefinedBehaviorSanitizer for the whole tree, and the coverage
# instrumentation that the libFuzzer targets need.
if(PICTORIN_SANITIZE)
    set(_san "-fsanitize=address,undefined" "-fno-sanitize-recover=undefined" "-fno-omit-frame-pointer")
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        # Qt's own libraries are not instrumented; the vptr check would flag their objects.
        list(APPEND _san "-fno-sanitize=vptr")
    endif()
    add_compile_options(${_san})
    add_link_options(-fsanitize=address,undefined)
endif()
if(PICTORIN_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "PICTORIN_FUZZ needs clang")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()
