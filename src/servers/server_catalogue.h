#pragma once

#include "models/servers_model.h"

#include <QCoroTask>
#include <optional>

// The service's server catalogue ("servers/list"): countries, their cities
// and servers, as server selection and the search show them.
namespace servercatalogue {

// The catalogue, or nothing: no answer (the API client has alerted), or a
// body that does not read (logged). The answer is logged as it came.
QCoro::Task<std::optional<ServersModel>> fetch();

} // namespace servercatalogue
