/*
 * Answers web site requests from fixed text compiled into the program. A request path is compared
 * with the two home addresses first, then with the slug of each entry in a static table, and what
 * is left gets a 404 page. The three outcomes share one HTML frame, so a change to style or layout
 * is made once. No state is kept between calls.
 */
#include "site/web_pages.h"

namespace {
struct Page {
    const char *slug;
    const char *title;
    const char *body;
};

constexpr Page policyPages[] = {
    {"terms-of-use", "Terms of Use",
     "By using Lumaveil VPN you agree to use it lawfully and not to disturb the service or other users."},
    {"privacy-policy", "Privacy Policy",
     "Lumaveil VPN keeps no record of the sites you visit. An account is a number; we store the devices "
     "registered to it and nothing that identifies you."},
    {"cookie-policy", "Cookie Policy", "This web site sets no tracking cookies."},
    {"billing-policy", "Billing Policy",
     "Accounts are paid in advance for a period; nothing renews without your consent."},
    {"acceptable-use-policy", "Acceptable Use Policy",
     "Do not use the service to send spam, attack other networks or break the law."},
    {"disclaimer", "Disclaimer", "The service is provided as it is, without any warranty."},
    {"refund-policy", "Refund Policy",
     "Ask for a refund within 30 days of a payment and you get it back in full."},
};

// Title and content go into the markup unescaped, so callers must pass text that is already valid
// HTML. The title is used twice, in the head and as the heading.
QByteArray html(const QByteArray &title, const QByteArray &content)
{
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
           "<title>" +
           title +
           " - Lumaveil VPN</title>"
           "<style>body{font-family:sans-serif;background:#222d43;color:#fcfcfc;max-width:720px;margin:2em "
           "auto;padding:0 1em}"
           "a{color:#0789fe}p{color:#b9b9b9;line-height:1.5}</style></head><body>"
           "<h1>" +
           title + "</h1>" + content + "</body></html>\n";
}
} // namespace

HttpResponse serveWebPage(const QString &path)
{
    if (path == u"/" || path == u"/index.html") {
        QByteArray links;
        // The home page lists links in table order, and a new table entry gets its link and its
        // page without other changes.
        for (const Page &page : policyPages)
            links += QByteArray("<li><a href=\"/pages-ww/") + page.slug + "\">" + page.title + "</a></li>";
        return {200,
                "text/html; charset=utf-8",
                html("Lumaveil VPN", "<p>Private, simple VPN access with nothing but an account number.</p>"
                                     "<p>Download the desktop client for Windows.</p><ul>" +
                                         links + "</ul>"),
                {}};
    }
    for (const Page &page : policyPages) {
        // The whole path must match, including case: "/pages-ww/disclaimer" finds its page, while
        // "/pages-ww/disclaimer/" falls through to the 404.
        if (path == QLatin1String("/pages-ww/") + QLatin1String(page.slug))
            return {
                200,
                "text/html; charset=utf-8",
                html(page.title, QByteArray("<p>") + page.body + "</p><p><a href=\"/\">Lumaveil VPN</a></p>"),
                {}};
    }
    return {404, "text/html; charset=utf-8", html("Not found", "<p>There is no page here.</p>"), {}};
}
