# Adds the JUCE source tree fetched by scripts/install-deps.sh and compiles the modules the
# product uses into one static library, revozar_juce. Every target that needs JUCE (the
# plug-in, tests, benchmarks) links that library, so JUCE is compiled once per build folder.

set(REVOZAR_JUCE_VERSION "8.0.6+ds-2")
set(REVOZAR_JUCE_DIR "$ENV{HOME}/.cache/revozar/juce-${REVOZAR_JUCE_VERSION}"
    CACHE PATH "Unpacked JUCE source tree")

if(NOT EXISTS "${REVOZAR_JUCE_DIR}/CMakeLists.txt")
    message(FATAL_ERROR "JUCE not found at ${REVOZAR_JUCE_DIR}; run scripts/install-deps.sh first")
endif()

add_subdirectory("${REVOZAR_JUCE_DIR}" "${CMAKE_BINARY_DIR}/juce" EXCLUDE_FROM_ALL)

set(REVOZAR_JUCE_MODULES
    juce_core
    juce_events
    juce_data_structures
    juce_graphics
    juce_gui_basics
    juce_gui_extra
    juce_audio_basics
    juce_audio_formats
    juce_audio_processors
    juce_dsp)

add_library(revozar_juce STATIC)

# The modules are interface libraries that add their sources to whoever links them. Move the
# sources into revozar_juce and leave the modules with headers and definitions only, so that
# linking a module (directly, or through the plug-in client) never compiles JUCE again.
foreach(module IN LISTS REVOZAR_JUCE_MODULES)
    get_target_property(module_sources ${module} INTERFACE_SOURCES)
    if(module_sources)
        target_sources(revozar_juce PRIVATE ${module_sources})
    endif()
    set_target_properties(${module} PROPERTIES INTERFACE_SOURCES "")
    target_link_libraries(revozar_juce PUBLIC juce::${module})
endforeach()

# One set of module settings for every translation unit that sees JUCE headers.
target_compile_definitions(revozar_juce PUBLIC
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_PLUGINHOST_VST3=1
    JUCE_STANDALONE_APPLICATION=0
    JUCE_LOG_ASSERTIONS=1
    JUCE_MODAL_LOOPS_PERMITTED=0
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(REVOZAR_JUCE_SYSTEM_LIBS REQUIRED IMPORTED_TARGET
    libpng libjpeg flac vorbis vorbisenc vorbisfile ogg freetype2 fontconfig)

# JUCE's own warnings are not ours to fix; keep the build log about our code.
target_compile_options(revozar_juce PRIVATE -w)

target_link_libraries(revozar_juce
    PRIVATE
        juce::juce_recommended_config_flags
    PUBLIC
        PkgConfig::REVOZAR_JUCE_SYSTEM_LIBS
        Threads::Threads
        ${CMAKE_DL_LIBS})
