#pragma once

#include <string>

namespace qv::testkit {

// A large, valid account state frame ("state" envelope) as the service sends it after a
// reconnection of a busy account: every block present, decimals as strings, ISO times with
// microseconds, keys the terminal does not read. The same arguments give the same bytes.
// With the defaults it is about 3 MB. A later `revision` of the same frame changes every other
// position and order (prices, status) and leaves the rest byte for byte as they were, as a frame
// a second later does; revision 0 is the first frame.
std::string large_state_frame(int bindings = 400, int positions = 5000, int orders = 5000, int revision = 0);

}  // namespace qv::testkit
