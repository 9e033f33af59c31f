# REVOZAR_SANITIZERS: empty, "address;undefined", "thread" or, with clang for the state fuzzer,
# "fuzzer-no-link;address;undefined". Applied to every target,
# JUCE included, so that instrumented and uninstrumented code never mix.
set(REVOZAR_SANITIZERS "" CACHE STRING "Sanitizers to build with (address;undefined, thread or fuzzer-no-link;address;undefined)")

if(REVOZAR_SANITIZERS)
    list(JOIN REVOZAR_SANITIZERS "," sanitizer_list)
    add_compile_options(-fsanitize=${sanitizer_list} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${sanitizer_list})
    add_compile_definitions(REVOZAR_SANITIZED=1)
endif()
