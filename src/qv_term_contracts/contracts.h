#pragma once

// The wire contracts shared with the core service, with the models used most at hand. Other
// models live in their modules (chart, settings, signers, devices, symbols, errors).

#include "qv_term_contracts/events.h"     // StateSnapshot, WsEnvelope
#include "qv_term_contracts/reference.h"  // AccountView, InstrumentView
#include "qv_term_contracts/strategy.h"   // BindingConfigInput, BindingDetail, BindingListView
#include "qv_term_contracts/views.h"      // OrderView, PositionView

#include <string_view>

namespace qv::contracts {

// The version of the contracts package.
inline constexpr std::string_view VERSION = "0.1.0";

}  // namespace qv::contracts
