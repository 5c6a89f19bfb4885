#pragma once

#include "http/http_types.h"

#include <QFuture>

struct ServiceContext;

// "/updates/": the version policy, the update archive and the published
// builds, each build folder with its "hashes.json" (computed from the
// folder's files when the folder does not carry one).
// path: what follows "/updates/", still percent-encoded.
// A hash list is made on a worker thread; everything else is ready at once.
QFuture<HttpResponse> serveUpdates(const ServiceContext &ctx, const QString &path);

// The hash list of a folder: every file below it, with its path relative to
// the folder (Windows separators), BLAKE2b-512 digest in Base64 and length.
QByteArray hashList(const QString &folder);
