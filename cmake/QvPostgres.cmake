# The throw-away PostgreSQL cluster that tests run against, as a CTest fixture: a start test
# (FIXTURES_SETUP) and a stop test (FIXTURES_CLEANUP) around every test that requires it, so
# plain `ctest` and `ctest -R <any such test>` start and stop the server, and it is stopped
# even when tests fail. Tests find the server through the file named by $QV_PG_INFO.
#
# Use:  qv_folder(NAME ... TEST_PROPERTIES ${QV_PG_TEST_PROPERTIES})   for a folder's gtest binary
#       qv_requires_postgres(<test names...>)                            for tests added otherwise
include_guard(GLOBAL)

set(QV_PG_STATE_DIR ${CMAKE_BINARY_DIR}/pgfixture CACHE INTERNAL "")
set(QV_PG_INFO_FILE ${QV_PG_STATE_DIR}/pg.info CACHE INTERNAL "")
set(QV_PG_TEST_PROPERTIES FIXTURES_REQUIRED qv_postgres ENVIRONMENT QV_PG_INFO=${QV_PG_INFO_FILE} CACHE INTERNAL "")

if(QV_TESTS)
  add_test(NAME qv_postgres_start COMMAND ${CMAKE_SOURCE_DIR}/tests/support/pg_fixture.sh start ${QV_PG_STATE_DIR})
  add_test(NAME qv_postgres_stop COMMAND ${CMAKE_SOURCE_DIR}/tests/support/pg_fixture.sh stop ${QV_PG_STATE_DIR})
  set_tests_properties(qv_postgres_start PROPERTIES FIXTURES_SETUP qv_postgres TIMEOUT 120)
  set_tests_properties(qv_postgres_stop PROPERTIES FIXTURES_CLEANUP qv_postgres TIMEOUT 60)
endif()

function(qv_requires_postgres)
  set_tests_properties(${ARGN} PROPERTIES FIXTURES_REQUIRED qv_postgres ENVIRONMENT QV_PG_INFO=${QV_PG_INFO_FILE})
endfunction()
