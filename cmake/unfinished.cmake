# Work still under way: kept in the tree, left out of every build and test until it is finished
# and its tests pass. Entries are paths relative to the top folder; "*" stands for any part of
# one file or folder name, and an entry ending in "/" takes a whole folder. Keep this short-lived.
set(QV_UNFINISHED
  # core service access, streams, balances
  src/qv_term_desktop/net.*
  src/qv_term_desktop/api/
  src/qv_term_desktop/balances.*
  src/qv_term_desktop/rest_session.*
  # remote values, marks
  src/qv_term_desktop/resources.*
  src/qv_term_desktop/account_security/marks.*
  # account-side clients and records
  src/qv_term_desktop/account_security/client.*
  src/qv_term_desktop/account_security/records.*
  src/qv_term_desktop/account_security/number_text.*
  src/qv_term_desktop/payments/
  src/qv_term_desktop/wallet/
  src/qv_term_desktop/account_hub.*
  # diagnostics, single instance, updates
  src/qv_term_desktop/logging_setup.*
  src/qv_term_desktop/loop_watch.*
  src/qv_term_desktop/single_instance.*
  src/qv_term_desktop/crash_guard.*
  src/qv_term_desktop/guarded_application.*
  src/qv_term_desktop/update/
  src/qv_term_desktop/platform/fault_handler.h
  src/qv_term_desktop/platform/thread_stack.h
  src/qv_term_desktop/platform/linux/fault_handler_linux.cpp
  src/qv_term_desktop/platform/linux/thread_stack_linux.cpp
  # window and dialog chrome, widget kit
  src/qv_term_desktop/platform/native_frame.h
  src/qv_term_desktop/platform/linux/native_frame.cpp
  src/qv_term_desktop/shell/
  src/qv_term_desktop/widgets/
  src/qv_term_desktop/popup_list.*
  src/qv_term_desktop/colorpick.*
  src/qv_term_desktop/swatch.*
  src/qv_term_desktop/chartstyle.*
  src/qv_term_desktop/levelstyle.*
  src/qv_term_desktop/columns.*
  tools/gallery/
  # their texts
  src/qv_term_desktop/i18n/catalog/api.json
  src/qv_term_desktop/i18n/catalog/color.json
  src/qv_term_desktop/i18n/catalog/columns.json
  src/qv_term_desktop/i18n/catalog/detail.json
  src/qv_term_desktop/i18n/catalog/shell.json
  src/qv_term_desktop/i18n/catalog/status.json
  # their tests and benchmarks
  tests/platform/
  tests/runtime/account_*
  tests/runtime/api_client_*
  tests/runtime/balances_test.cpp
  tests/runtime/ed25519_test.cpp
  tests/runtime/logging_test.cpp
  tests/runtime/loop_watch_test.cpp
  tests/runtime/marks_test.cpp
  tests/runtime/net_*
  tests/runtime/refusals_test.cpp
  tests/runtime/resources_test.cpp
  tests/runtime/security_client_test.cpp
  tests/runtime/service_fixture.h
  tests/runtime/single_instance_test.cpp
  tests/runtime/update_*
  tests/runtime/wallet_client_test.cpp
  tests/runtime/ws_*
  tests/kit/buttons_test.cpp
  tests/kit/dialog_chrome_test.cpp
  tests/kit/window_chrome_test.cpp
  tests/kit/tables_test.cpp
  tests/kit/columns_test.cpp
  tests/kit/colorpick_test.cpp
  tests/kit/dialog_parts_test.cpp
  tests/kit/popup_list_test.cpp
  tests/kit/fields_test.cpp
  tests/kit/feedback_test.cpp
  tests/kit/swatch_test.cpp
  tests/kit/styles_test.cpp
  tests/kit/delegates_test.cpp
  tests/kit/cells_test.cpp
  tests/kit/column_settings_test.cpp
  bench/runtime_state_frame.cpp
  bench/kit_tables.cpp
)

function(qv_is_unfinished rel out)
  foreach(entry IN LISTS QV_UNFINISHED)
    string(REPLACE "." "\\." rx "${entry}")
    string(REPLACE "*" "[^/]*" rx "${rx}")
    if(entry MATCHES "/$")
      set(rx "^${rx}")
    else()
      set(rx "^${rx}$")
    endif()
    if(rel MATCHES "${rx}")
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

# Removes the unfinished files from a list of absolute or relative source paths.
function(qv_drop_unfinished list_var)
  set(kept)
  foreach(f IN LISTS ${list_var})
    get_filename_component(abs ${f} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${abs})
    qv_is_unfinished("${rel}" unfinished)
    if(NOT unfinished)
      list(APPEND kept ${f})
    endif()
  endforeach()
  set(${list_var} ${kept} PARENT_SCOPE)
endfunction()
