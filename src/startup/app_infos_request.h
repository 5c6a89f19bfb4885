#pragma once

#include "models/app_infos_model.h"

#include <QCoroTask>
#include <QString>
#include <chrono>
#include <optional>

// The service's application information ("app-infos": page flags, download
// links, each platform's version policy), asked at start and when the
// sidebar opens.
namespace appinforequest {

// The answer as a model with its "data", or nothing: no answer in time (the
// API client has alerted), or a body that does not read, which is logged
// with errorPrefix when that is not empty. limit: none waits as long as the
// API client does.
QCoro::Task<std::optional<AppInfosModel>> fetch(std::optional<std::chrono::milliseconds> limit,
                                                QString errorPrefix = {});

} // namespace appinforequest
