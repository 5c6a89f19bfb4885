#pragma once

#include "http/http_types.h"

// The public web site: the home page and the policy pages under "/pages-ww/".
// path: the whole request path.
HttpResponse serveWebPage(const QString &path);
