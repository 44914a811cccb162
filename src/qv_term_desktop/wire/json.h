#pragma once

#include <nlohmann/json.hpp>
#include <simdjson.h>

#include <string>
#include <string_view>

namespace qv::wire {

// JSON trees that keep their member order (files, canonical forms, error payloads, inputs).
using Json = nlohmann::ordered_json;

namespace od = simdjson::ondemand;

// Appends the text as a JSON string in its canonical form: quote, backslash and the control
// characters escaped (\b \f \n \r \t, the others as \u00xx in lower case), everything else as
// it is. Signed and verified forms depend on these exact bytes.
void append_json_string(std::string& out, std::string_view text);

}  // namespace qv::wire
