# Compiler settings shared by every target of the project.
#
#   orvelta_target_defaults(TARGET)  warnings (errors with ORVELTA_WERROR) and
#                                    the sanitizers with ORVELTA_SANITIZE
#
# ORVELTA_SANITIZE=ON builds with AddressSanitizer and UndefinedBehaviorSanitizer;
# ORVELTA_SANITIZE=thread builds with ThreadSanitizer instead (scripts/tsan), which
# cannot be combined with AddressSanitizer in one program.
#
# Sanitizer flags are set globally so that static libraries, tests and tools
# are instrumented alike.

if(ORVELTA_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(ORVELTA_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()

if(ORVELTA_FUZZ)
    # Coverage feedback for every library; the fuzz targets add -fsanitize=fuzzer.
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()

function(orvelta_target_defaults target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                                             -Wold-style-cast -Wcast-align -Woverloaded-virtual)
    if(ORVELTA_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()
