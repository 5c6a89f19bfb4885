/*
 * Looks the kind up in a fixed table for its title, colour and icon, then passes the finished
 * notice to the notice host of the application context. When that context is incomplete or the
 * kind is unknown, a console line is written instead and the caller is not told.
 */
#include "utils/alert_manager.h"

#include "utils/app_context.h"
#include "utils/console.h"
#include "utils/navigator.h"
#include "utils/notice_host.h"

#include <optional>

namespace {
struct AlertKind {
    const char *kind;
    const char *title;
    const char *color;
    const char *icon;
};

constexpr AlertKind kinds[] = {
    {"error", "Error", "#C72C41", "alert-circle"},
    {"success", "Success", "#2D6A4F", "check-circle"},
    {"warning", "Warning", "#FCA652", "alert"},
    {"help", "Info", "#3282B8", "information"},
};

std::optional<NoticeHost::Notice> noticeFor(const QString &kind, const QString &message)
{
    // The comparison is exact, including case: "help" yields the title "Info", while "Help" or
    // "info" finds no entry.
    for (const AlertKind &k : kinds)
        if (kind == QLatin1String(k.kind))
            return NoticeHost::Notice{kind, QString::fromLatin1(k.title), message, QString::fromLatin1(k.color),
                                      QString::fromLatin1(k.icon)};
    return std::nullopt;
}
} // namespace

void AlertManager::showAlert(const QString &kind, const QString &message)
{
    const AppContext &ctx = AppContext::get();
    if (!ctx.navigator || !ctx.navigator->current() || !ctx.notices) {
        console::line(QStringLiteral("Context bulunamadı. Uyarı gösterilemiyor."));
        return;
    }
    const std::optional<NoticeHost::Notice> notice = noticeFor(kind, message);
    if (!notice) {
        console::line(QStringLiteral("Geçersiz uyarı türü: ") + kind);
        return;
    }
    ctx.notices->show(*notice);
}
