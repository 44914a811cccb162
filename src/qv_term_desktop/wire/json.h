#pragma once

#include <nlohmann/json.hpp>
#include <simdjson.h>

namespace qv::wire {

// JSON trees that keep their member order (files, canonical forms, error payloads, inputs).
using Json = nlohmann::ordered_json;

namespace od = simdjson::ondemand;

}  // namespace qv::wire
