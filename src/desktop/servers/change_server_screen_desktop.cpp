/*
 * Loads the server catalogue the first time the screen is mounted, hands it to the row model, and
 * prints it to the console as JSON and then line by line. A click arrives in activate, which
 * either folds or unfolds a row through the model or goes on to chooseServer. Choosing copies the
 * row's country, city and server into the AppGlobals selection and then replaces the navigation
 * stack with a new home screen. Choosing and going back do nothing unless the screen is mounted,
 * and the fetch checks after its wait that the screen is still shown.
 */
#include "desktop/servers/change_server_screen_desktop.h"

#include "servers/server_catalogue.h"
#include "desktop/home/home_screen_desktop.h"
#include "desktop/startup/main_screen.h"
#include "globals/app_globals.h"
#include "platform/localization.h"
#include "utils/app_context.h"
#include "utils/console.h"
#include "utils/flag_assets.h"
#include "utils/navigator.h"

#include <QPointer>
#include <boost/json/serialize.hpp>


namespace {

// Absent text prints as the word null, while text that is present but empty prints as nothing
// after the label.
QString orNull(const std::optional<QString> &text)
{
    return text.value_or(QStringLiteral("null"));
}

// The catalogue on the console, one line per item in catalogue order.
void writeListing(const servers::CountryMap &countries)
{
    for (const auto &[key, country] : countries) {
        // The details block is optional. The null pointer makes the lines below print null instead
        // of reading an empty optional.
        const servers::CountryDetails *details = country.country ? &*country.country : nullptr;
        console::line(QStringLiteral("Country Code: ") + key);
        console::line(QStringLiteral("  Country Name: ") + orNull(details ? details->country : std::nullopt));
        console::line(QStringLiteral("  Flag: ") + orNull(details ? details->flag : std::nullopt));
        if (!country.cities)
            continue;
        for (const auto &[cityKey, city] : *country.cities) {
            const servers::CityDetails *cityDetails = city.city ? &*city.city : nullptr;
            console::line(QStringLiteral("    City Code: ") + cityKey);
            console::line(QStringLiteral("      City Name: ") +
                          orNull(cityDetails ? cityDetails->code : std::nullopt));
            console::line(QStringLiteral("      Country: ") +
                          orNull(cityDetails ? cityDetails->city : std::nullopt));
            if (!city.servers)
                continue;
            for (const servers::Server &server : *city.servers) {
                console::line(QStringLiteral("        Server Code: ") + orNull(server.code));
                console::line(QStringLiteral("        Protocol: ") + orNull(server.protocol));
                console::line(QStringLiteral("        Server Token: ") + orNull(server.serverToken));
            }
        }
    }
}

// Gives the text null when either the data or its country map is absent, so an empty map, which
// gives {}, can be told apart from a missing one.
QString countriesAsText(const ServersModel &model)
{
    if (!model.data || !model.data->countries)
        return QStringLiteral("null");
    boost::json::object countries;
    countries.reserve(model.data->countries->size());
    for (const auto &[key, country] : *model.data->countries)
        countries.emplace(modeljson::toJsonString(key), country.toJson());
    return QString::fromStdString(boost::json::serialize(countries));
}

} // namespace

ChangeServerScreenDesktop::ChangeServerScreenDesktop(QObject *parent) : Screen(parent)
{
    m_servers.setSavedServers(AppContext::get().savedServers);
    if (LocalizationService *l10n = AppContext::get().localization)
        connect(l10n, &LocalizationService::localeChanged, &m_servers, &ServerListModel::refreshTexts);
    // The exchange is reached only when mounted and returns the old flag while setting it: the
    // first mount gets false and fetches, a later mount gets true and does not.
    connect(this, &Screen::mountedChanged, this, [this] {
        if (isMounted() && !std::exchange(m_opened, true))
            getServerList();
    });
}

QCoro::Task<> ChangeServerScreenDesktop::getServerList()
{
    // The screen can be destroyed while the fetch is out. The guarded pointer turns null then, so
    // no member may be touched after the wait until stillShown has passed.
    QPointer<ChangeServerScreenDesktop> self(this);
    std::optional<ServersModel> model = co_await servercatalogue::fetch();
    if (!stillShown(self))
        co_return;
    // Without an answer the model keeps the rows it has, and loaded is still emitted below.
    if (model) {
        m_servers.setCatalogue(std::move(*model));
        // The local model has been moved from, so the printing reads the catalogue back from the
        // row model.
        console::line(countriesAsText(m_servers.catalogue()));
        if (m_servers.catalogue().data && m_servers.catalogue().data->countries)
            writeListing(*m_servers.catalogue().data->countries);
    }
    emit loaded();
}

void ChangeServerScreenDesktop::chooseServer(int row)
{
    const std::optional<ServerListModel::Choice> choice = m_servers.choiceAt(row);
    if (!choice || !isMounted())
        return;
    const servers::CountryDetails *country = choice->country->country ? &*choice->country->country : nullptr;
    AppGlobals::selectedServerFlag = country ? country->flag.value_or(QString()) : QString();
    AppGlobals::selectedServerLocation = ServerListModel::location(*choice->country, choice->city);
    AppGlobals::selectedServerCountryCode = choice->countryKey;
    AppGlobals::selectedServerCode = choice->server->code.value_or(QString());
    // Must run before the next assignment overwrites the token. With A selected, choosing B leaves
    // previous A and selected B.
    AppGlobals::previousServerToken = AppGlobals::selectedServerToken;
    AppGlobals::selectedServerToken = choice->server->serverToken.value_or(QString());
    // Comes after the globals are set, because the mark is worked out by comparing each row's code
    // with the selected one.
    m_servers.refreshSelection();
    AppContext::get().navigator->replaceAll(new HomeScreenDesktop);
}

void ChangeServerScreenDesktop::activate(int row)
{
    if (m_servers.isServer(row))
        chooseServer(row);
    else
        m_servers.toggle(row);
}

void ChangeServerScreenDesktop::goBack()
{
    if (isMounted())
        mainscreen::show();
}
