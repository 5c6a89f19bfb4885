/*
 * Runs the account deletion form: the reasons are fetched on construction, each field is checked
 * as it is set, and submit() sends the form, pauses and moves to the next screen. m_isSubmitting
 * spans that whole path, pause included, and blocks both a second submission and back(). The
 * coroutines can outlive the screen, so after a wait a QPointer decides whether members may still
 * be touched, while alerts and navigation go ahead either way.
 */
#include "desktop/account/delete_account_screen_desktop.h"

#include "account/account.h"
#include "desktop/home/home_screen_desktop.h"
#include "desktop/startup/main_screen.h"
#include "desktop/account/welcome_screen_desktop.h"
#include "globals/app_globals.h"
#include "models/json_read.h"
#include "platform/preference_store.h"
#include "platform/translations.h"
#include "utils/alert_manager.h"
#include "utils/app_context.h"
#include "utils/navigator.h"
#include "utils/time_limits.h"

#include <QCoroTimer>
#include <QPointer>
#include <boost/json/serialize.hpp>

namespace {
const QString requiredKey = QStringLiteral("answer_is_required");

QString requiredError(const QString &value)
{
    // Blank input counts as missing, so "   " is refused, but the setters keep the value
    // untrimmed.
    return value.trimmed().isEmpty() ? requiredKey : QString();
}

// A reason's id or wording as text: a number gives its decimal digits.
QString asText(const boost::json::value *value)
{
    // A missing key arrives as a null pointer and ends up like a JSON null, as an empty string.
    if (!value || value->is_null())
        return {};
    if (value->is_string())
        return modeljson::toQString(value->get_string());
    return QString::fromStdString(boost::json::serialize(*value));
}

// Words the alert for stored keys that stayed behind. submit() calls it only when at least one
// flag is false, so the list of names is never empty; with both false the names are joined by
// "and".
QString removalFailure(bool numberRemoved, bool tokenRemoved)
{
    const auto name = [](const PrefKey &key) {
        // The length is passed along, so the name need not end in a null character.
        return QString::fromLatin1(key.name.data(), qsizetype(key.name.size()));
    };
    QStringList keys;
    if (!numberRemoved)
        keys << name(prefkeys::accountNumber);
    if (!tokenRemoved)
        keys << name(prefkeys::deviceToken);
    return QStringLiteral("could not remove the stored ") + keys.join(QStringLiteral(" and "));
}
} // namespace

DeleteAccountScreenDesktop::DeleteAccountScreenDesktop(QObject *parent) : Screen(parent)
{
    // A QCoro task starts running at once, and dropping the returned object does not cancel it, so
    // the fetch carries on after the constructor returns.
    fetchDeleteReasons();
}

QVariantList DeleteAccountScreenDesktop::reasonList() const
{
    QVariantList list;
    for (const DeleteReason &r : m_reasons)
        list << QVariantMap{{QStringLiteral("id"), r.id}, {QStringLiteral("reason"), r.reason}};
    return list;
}

void DeleteAccountScreenDesktop::setReason(const QString &reason)
{
    m_reason = reason;
    m_reasonError = requiredError(reason);
    emit changed();
}

void DeleteAccountScreenDesktop::setMessage(const QString &message)
{
    m_message = message;
    m_messageError = requiredError(message);
    emit changed();
}

// Both fields are checked before the result is formed, so a form with two empty fields shows both
// errors at once instead of one after the other.
bool DeleteAccountScreenDesktop::validate()
{
    m_reasonError = requiredError(m_reason);
    m_messageError = requiredError(m_message);
    emit changed();
    return m_reasonError.isEmpty() && m_messageError.isEmpty();
}

std::vector<DeleteReason> DeleteAccountScreenDesktop::reasonsFrom(const boost::json::value &data)
{
    const boost::json::array *items = nullptr;
    if (data.is_array()) {
        items = &data.get_array();
    } else if (data.is_object()) {
        const boost::json::value *inner = data.get_object().if_contains("items");
        // A missing "items" or one that is not an array leaves the pointer null, which ends in the
        // empty list below.
        items = inner && inner->is_array() ? &inner->get_array() : nullptr;
    }
    std::vector<DeleteReason> reasons;
    if (!items)
        return reasons;
    for (const boost::json::value &item : *items) {
        if (!item.is_object())
            continue; // not a reason item: nothing to offer for it
        const boost::json::object &o = item.get_object();
        // An item lacking either key is kept with an empty string in its place. For example,
        // {"id": 3, "reason": "Too slow"} becomes id "3" and reason "Too slow".
        reasons.push_back({asText(o.if_contains("id")), asText(o.if_contains("reason"))});
    }
    return reasons;
}

QCoro::Task<> DeleteAccountScreenDesktop::fetchDeleteReasons()
{
    QPointer<DeleteAccountScreenDesktop> self(this);
    const std::optional<boost::json::value> data = co_await account::deleteReasons();
    std::vector<DeleteReason> reasons;
    if (data)
        reasons = reasonsFrom(*data);
    else
        AlertManager::showAlert(QStringLiteral("error"), QStringLiteral("An error occured!"));
    // A failed fetch passes an empty list through here too, since this call is what ends the
    // loading state.
    if (self)
        showReasons(std::move(reasons));
}

void DeleteAccountScreenDesktop::showReasons(std::vector<DeleteReason> reasons)
{
    m_reasons = std::move(reasons);
    m_isLoadingReasons = false;
    emit changed();
}

QCoro::Task<> DeleteAccountScreenDesktop::submit(QString type)
{
    // The busy check comes first, so a repeated click neither sends again nor touches the field
    // errors.
    if (m_isSubmitting || !validate())
        co_return;
    QPointer<DeleteAccountScreenDesktop> self(this);
    m_isSubmitting = true;
    emit changed();

    const std::optional<QString> error = co_await account::deleteAccount(type, m_reason, m_message);
    if (error) {
        // A failure navigates nowhere: the form keeps its contents and is released at the end for
        // another try.
        AlertManager::showAlert(QStringLiteral("error"), QStringLiteral("Exception: ") + *error);
    } else if (type == u"delete") {
        AlertManager::showAlert(QStringLiteral("success"), translations::text("delete_account_success"));
        // The stored sign-in is removed only after this pause, right before the welcome screen
        // replaces the stack.
        co_await QCoro::sleepFor(timelimits::postDeletionPause());
        // The account is gone at the service whatever happens here, so the
        // welcome screen follows even when a stored key could not be removed;
        // the user is told, since the next start would find that key again.
        const account::Forgotten forgotten = co_await account::forgetSignIn();
        const bool numberRemoved = forgotten.numberRemoved, tokenRemoved = forgotten.tokenRemoved;
        if (!numberRemoved || !tokenRemoved)
            AlertManager::showAlert(QStringLiteral("error"), QStringLiteral("Exception: ") +
                                                                 removalFailure(numberRemoved, tokenRemoved));
        AppContext::get().navigator->replaceAll(new WelcomeScreenDesktop);
    } else {
        AlertManager::showAlert(QStringLiteral("success"),
                                translations::text("delete_account_feedback_success"));
        co_await QCoro::sleepFor(timelimits::postDeletionPause());
        AppContext::get().navigator->replaceAll(new HomeScreenDesktop);
    }
    // The screen may have gone during a wait or through replaceAll, so the busy flag is cleared
    // only if the object still exists.
    if (self) {
        m_isSubmitting = false;
        emit changed();
    }
}

void DeleteAccountScreenDesktop::back()
{
    // A submission ends on a screen of its own choosing; leaving meanwhile
    // would let a home screen outlive the account it shows.
    if (isMounted() && !m_isSubmitting)
        mainscreen::show();
}
