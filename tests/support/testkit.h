#pragma once

// Everything the tests share: loopback servers, the per-user folder, a fake clock, event-loop
// waits, widget rendering and test data.
#include "support/event_pump.h"
#include "support/fake_clock.h"
#include "support/gtest_printers.h"
#include "support/http_types.h"
#include "support/loopback_http_server.h"
#include "support/loopback_ws_server.h"
#include "support/temp_user_folder.h"
#include "support/test_data.h"
#include "support/widget_render.h"
