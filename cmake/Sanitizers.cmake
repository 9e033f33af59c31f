# REVOZAR_SANITIZERS: empty, "address;undefined" or "thread". Applied to every target,
# JUCE included, so that instrumented and uninstrumented code never mix.
set(REVOZAR_SANITIZERS "" CACHE STRING "Sanitizers to build with (address;undefined or thread)")

if(REVOZAR_SANITIZERS)
    list(JOIN REVOZAR_SANITIZERS "," sanitizer_list)
    add_compile_options(-fsanitize=${sanitizer_list} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${sanitizer_list})
    add_compile_definitions(REVOZAR_SANITIZED=1)
endif()
