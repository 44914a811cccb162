#pragma once

// The REST operations of the service, answered from the world. Replies and refusals are written
// with the contract models; an operation the service does not have answers 404.

#include "server_http.h"
#include "sim_world.h"

namespace qv::standin {

class SignerDesk;

// `signer`: the signer that takes part in what it signs or opens (none: the stand-in plays no
// signer, publishes no registry and takes sealed keys unopened).
HttpResponse handle_rest(World& world, const HttpRequest& request, SignerDesk* signer = nullptr);

// The chart's choice from the query of a chart request or chart stream; throws Refused on a
// value that is not a number.
ChartQuery chart_query_of(const QUrlQuery& query);

}  // namespace qv::standin
