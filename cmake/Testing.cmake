# Test helpers.
#
#   orvelta_add_gtest(NAME <name> SOURCES <files...> [LIBS <targets...>] [QT]
#                     [WRAPPER <script in scripts/services>] [FIXTURES <names...>]
#                     [LABELS <labels...>] [TIMEOUT <seconds>] [ENVIRONMENT <VAR=value...>])
#
# Builds one GoogleTest executable and registers each of its tests with CTest.
# QT links the shared Qt test main (offscreen platform by default, one
# QApplication); without it the plain gtest main is used. WRAPPER runs the
# binary inside one of the environment scripts (with-keyring.sh,
# with-nm-mock.sh, with-xvfb.sh) at discovery and at test time. FIXTURES names
# service fixtures (ftp, http, mail) started once for the tests that need them;
# both add the label "services". ENVIRONMENT adds variables to the tests'
# environment (e.g. WITH_TRAY=1 for with-xvfb.sh).
#
#   orvelta_add_service_fixture(<fixture> <service> [<VAR=value>...])
#
# The CTest fixture <fixture>: scripts/services/<service>-start.sh before the
# first test that names it, <service>-stop.sh after the last, with the extra
# variables. Both carry the label "services".

include(GoogleTest)

set(ORVELTA_SERVICES_DIR ${PROJECT_SOURCE_DIR}/scripts/services)
# Service scripts keep their state (configs, logs, served files) in SVC_RUN_DIR;
# tests read and write the served files there.
set(ORVELTA_SVC_RUN_DIR ${CMAKE_BINARY_DIR}/svc-run)
set(ORVELTA_TEST_ENV "TZ=Europe/Berlin" "LANG=C.UTF-8" "LC_ALL=C.UTF-8" "SVC_RUN_DIR=${ORVELTA_SVC_RUN_DIR}")

function(orvelta_add_service_fixture fixture service)
    set(env ${ORVELTA_TEST_ENV} ${ARGN})
    add_test(NAME service_${fixture}_start COMMAND bash ${ORVELTA_SERVICES_DIR}/${service}-start.sh)
    add_test(NAME service_${fixture}_stop COMMAND bash ${ORVELTA_SERVICES_DIR}/${service}-stop.sh)
    set_tests_properties(service_${fixture}_start PROPERTIES FIXTURES_SETUP ${fixture} ENVIRONMENT "${env}"
                                                             LABELS services)
    set_tests_properties(service_${fixture}_stop PROPERTIES FIXTURES_CLEANUP ${fixture} ENVIRONMENT "${env}"
                                                            LABELS services)
endfunction()

function(orvelta_add_gtest)
    cmake_parse_arguments(T "QT" "NAME;WRAPPER;TIMEOUT" "SOURCES;LIBS;FIXTURES;LABELS;ENVIRONMENT" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    orvelta_target_defaults(${T_NAME})
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gmock)
    target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
    if(T_QT)
        target_link_libraries(${T_NAME} PRIVATE orvelta_qt_test_main)
    else()
        target_link_libraries(${T_NAME} PRIVATE GTest::gtest_main)
    endif()
    target_compile_definitions(${T_NAME} PRIVATE ORVELTA_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
                                                 ORVELTA_SERVICES_DIR="${ORVELTA_SERVICES_DIR}")
    if(T_WRAPPER)
        set_property(TARGET ${T_NAME} PROPERTY CROSSCOMPILING_EMULATOR bash ${ORVELTA_SERVICES_DIR}/${T_WRAPPER})
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 120)
    endif()
    # gtest_discover_tests flattens list-valued PROPERTIES (ENVIRONMENT, FIXTURES_REQUIRED,
    # LABELS), so they are set by a script that CTest runs after the discovered tests are known.
    set(env ${ORVELTA_TEST_ENV} ${T_ENVIRONMENT})
    set(props "ENVIRONMENT [==[${env}]==] TIMEOUT ${T_TIMEOUT}")
    if(T_FIXTURES)
        string(APPEND props " FIXTURES_REQUIRED [==[${T_FIXTURES}]==]")
    endif()
    # Tests that need a server, a bus or a display carry the label "services",
    # so that `ctest -LE services` runs the fast, self-contained ones alone.
    if(T_FIXTURES OR T_WRAPPER)
        list(APPEND T_LABELS services)
    endif()
    if(T_LABELS)
        string(APPEND props " LABELS [==[${T_LABELS}]==]")
    endif()
    gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 TEST_LIST ${T_NAME}_TESTS)
    set(props_file ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_properties.cmake)
    file(WRITE ${props_file} "if(${T_NAME}_TESTS)\n  set_tests_properties(\${${T_NAME}_TESTS} PROPERTIES ${props})\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${props_file})
endfunction()
