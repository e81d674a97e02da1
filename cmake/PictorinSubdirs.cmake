# Adds every direct sub-folder of the current folder that has a CMakeLists.txt, in name order,
# so that each area keeps its build rules in its own folder.
macro(pictorin_add_subdirectories)
    file(GLOB _pictorin_children LIST_DIRECTORIES true RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}"
         "${CMAKE_CURRENT_SOURCE_DIR}/*")
    list(SORT _pictorin_children)
    foreach(_child IN LISTS _pictorin_children)
        if(IS_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/${_child}"
           AND EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${_child}/CMakeLists.txt")
            add_subdirectory("${_child}")
        endif()
    endforeach()
endmacro()
