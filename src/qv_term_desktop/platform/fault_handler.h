#pragma once

#include <string>

namespace qv::platform {

// A last-words record for fatal native faults (invalid memory access, bus error, illegal
// instruction, arithmetic fault, abort). The file is opened now, while opening is still safe;
// on a fault the handler writes the kind of fault and the call stack of the faulting thread to
// it without taking locks or allocating, then lets the fault take its normal course (the
// process ends as it would have, core dump included).
//
// Opens `path` for appending (creating it owner-only), writes `header` followed by a line end,
// keeps the file open for the life of the process and installs the handler. False when the file
// cannot be opened or the handler cannot be installed; nothing is installed then. A second
// successful call only switches the record to the new file.
bool install_fault_handler(const std::string& path, const std::string& header);

}  // namespace qv::platform
