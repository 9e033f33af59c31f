# The VST3 module. Its own code is the factory; everything else comes from the processor and
# editor libraries, so the shipped code is the code the tests exercise.

juce_add_plugin(RevozarPlate
    PRODUCT_NAME "Revozar Plate Reverb"
    COMPANY_NAME "Ridezu Vovedid"
    BUNDLE_ID com.ridezuvovedid.revozarplatereverb
    VERSION 1.3.0
    PLUGIN_MANUFACTURER_CODE Raza
    PLUGIN_CODE Zaze
    FORMATS VST3
    VST3_CATEGORIES Fx
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    COPY_PLUGIN_AFTER_BUILD FALSE)

target_sources(RevozarPlate PRIVATE "${PROJECT_SOURCE_DIR}/processor/PluginFactory.cpp")
target_link_libraries(RevozarPlate PRIVATE revozar_processor)

get_target_property(REVOZAR_VST3_BUNDLE RevozarPlate_VST3 JUCE_PLUGIN_ARTEFACT_FILE)
set(REVOZAR_VST3_BUNDLE "${REVOZAR_VST3_BUNDLE}" CACHE INTERNAL "The built VST3 bundle")

# The label font's licence travels with the module that embeds the font.
add_custom_command(TARGET RevozarPlate_VST3 POST_BUILD
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${REVOZAR_VST3_BUNDLE}/Contents/Resources"
    COMMAND "${CMAKE_COMMAND}" -E copy "${REVOZAR_FONT_LICENSE_FILE}"
            "${REVOZAR_VST3_BUNDLE}/Contents/Resources/DMSans-LICENSE.txt"
    VERBATIM)
