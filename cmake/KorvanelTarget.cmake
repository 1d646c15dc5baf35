# Settings shared by every target of the project.
add_library(korvanel_common_cfg INTERFACE)
target_compile_features(korvanel_common_cfg INTERFACE cxx_std_20)
target_compile_definitions(korvanel_common_cfg INTERFACE
    QT_NO_CAST_FROM_ASCII
    QT_NO_CAST_TO_ASCII
    QT_NO_CAST_FROM_BYTEARRAY
    QT_NO_URL_CAST_FROM_STRING
    QT_USE_QSTRINGBUILDER
    QT_STRICT_ITERATORS
    QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
    QT_DISABLE_DEPRECATED_BEFORE=0x060400)

# Warning flags in each compiler's own spelling.
set(korvanel_gcc_like "$<CXX_COMPILER_ID:GNU,Clang,AppleClang>")
set(korvanel_msvc "$<CXX_COMPILER_ID:MSVC>")
target_compile_options(korvanel_common_cfg INTERFACE
    "$<${korvanel_gcc_like}:-Wall;-Wextra;-Wshadow;-Wnon-virtual-dtor;-Woverloaded-virtual>"
    "$<${korvanel_msvc}:/W4>")
if(KORVANEL_WERROR)
    target_compile_options(korvanel_common_cfg INTERFACE
        "$<${korvanel_gcc_like}:-Werror>" "$<${korvanel_msvc}:/WX>")
endif()

# Address and undefined behaviour sanitizers; undefined behaviour aborts, so
# a test that meets it fails.
if(KORVANEL_SANITIZE)
    if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
        set(korvanel_sanitize_flags
            -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
        target_compile_options(korvanel_common_cfg INTERFACE ${korvanel_sanitize_flags})
        target_link_options(korvanel_common_cfg INTERFACE ${korvanel_sanitize_flags})
        set(KORVANEL_ASAN_OPTIONS "detect_stack_use_after_return=1")
    else()
        message(FATAL_ERROR "KORVANEL_SANITIZE needs GCC or Clang")
    endif()
endif()

# korvanel_add_test(NAME name SOURCES ... [LIBS ...])
# One Qt Test executable, registered with CTest and run without a display.
# Tests that need no widget carry the label "core" and belong to the target
# korvanel_core_tests; those of the windows carry the label "widgets".
function(korvanel_add_test)
    cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBS" ${ARGN})
    add_executable(${ARG_NAME} ${ARG_SOURCES})
    target_link_libraries(${ARG_NAME} PRIVATE korvanel_common_cfg Qt6::Test ${ARG_LIBS})
    add_test(NAME ${ARG_NAME} COMMAND ${ARG_NAME})
    set(environment "QT_QPA_PLATFORM=offscreen")
    if(KORVANEL_SANITIZE)
        list(APPEND environment
            "ASAN_OPTIONS=${KORVANEL_ASAN_OPTIONS}" "UBSAN_OPTIONS=print_stacktrace=1")
    endif()
    if("korvanel_gui" IN_LIST ARG_LIBS)
        set(label widgets)
    else()
        set(label core)
        if(NOT TARGET korvanel_core_tests)
            add_custom_target(korvanel_core_tests)
        endif()
        add_dependencies(korvanel_core_tests ${ARG_NAME})
    endif()
    set_tests_properties(${ARG_NAME} PROPERTIES
        ENVIRONMENT "${environment}"
        LABELS ${label}
        TIMEOUT 120)
endfunction()
