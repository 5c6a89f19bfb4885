/*
 * Takes the client's common request and limits its redirects to the same scheme, host and port.
 */
#include "updater/update_request.h"

#include "api/network_access.h"

QNetworkRequest updateRequest(const QUrl &url)
{
    QNetworkRequest request = networkaccess::request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    return request;
}
