/*
 * Turns a method name and its JSON arguments into one typed command or a refusal. parse() picks
 * the branch by exact name; methods with arguments go to a helper that reads them through
 * stringArg(), checks them and returns at the first one it cannot accept. Arguments travel as
 * strings, even the booleans and the pid, so a JSON true or number is refused. The functions keep
 * no state, and a Parsed carries either a command or an error text, not both.
 */
#include "service/request_parser.h"

#include "log.h"
#include "split/split_apps.h"

namespace json = boost::json;

namespace request {

namespace {

// A string argument: nothing when it is missing, *wrongType when it is there
// but not a string.
std::optional<QString> stringArg(const json::object &args, const char *name, bool *wrongType = nullptr)
{
    const json::value *v = args.if_contains(name);
    // Written on each call that passes the flag, so connect() can reuse one variable for two
    // arguments. A JSON null counts as present and so as the wrong type.
    if (wrongType)
        *wrongType = v && !v->is_string();
    if (!v || !v->is_string())
        return std::nullopt;
    // The length is passed on, so a NUL inside the text does not cut it short.
    return QString::fromUtf8(v->get_string().data(), qsizetype(v->get_string().size()));
}

Parsed failure(const QString &error, const QString &logged = {})
{
    return {std::nullopt, error, logged};
}

Parsed needsString(const char *method, const char *name)
{
    return failure(QStringLiteral("%1 needs the argument \"%2\" as a string")
                       .arg(QLatin1String(method), QLatin1String(name)));
}

Parsed setupTunnel(const json::object &args)
{
    const auto bundleId = stringArg(args, "bundleId");
    const auto tunnelName = stringArg(args, "tunnelName");
    const auto serviceName = stringArg(args, "win32ServiceName");
    if (!bundleId)
        return needsString("setupTunnel", "bundleId");
    if (!tunnelName)
        return needsString("setupTunnel", "tunnelName");
    if (!serviceName)
        return needsString("setupTunnel", "win32ServiceName");
    // Trimming serves the blank test only: three spaces are refused, but an accepted name keeps
    // its outer spaces, and they count towards the 64 UTF-16 units.
    if (tunnelName->trimmed().isEmpty() || tunnelName->size() > 64)
        return failure(QStringLiteral("setupTunnel: the tunnel name must have 1 to 64 characters"));
    return {SetupTunnel{*bundleId, *tunnelName, *serviceName}, {}, {}};
}

Parsed checkTunnelConfiguration(const json::object &args)
{
    const auto bundleId = stringArg(args, "bundleId");
    const auto tunnelName = stringArg(args, "tunnelName");
    if (!bundleId)
        return needsString("checkTunnelConfiguration", "bundleId");
    if (!tunnelName)
        return needsString("checkTunnelConfiguration", "tunnelName");
    return {CheckTunnelConfiguration{*bundleId, *tunnelName}, {}, {}};
}

Parsed connect(const json::object &args)
{
    const auto cfg = stringArg(args, "cfg");
    if (!cfg)
        return needsString("connect", "cfg");
    // Both arguments may be missing, which gives an empty string; only a value of another type is
    // refused.
    bool wrongType = false;
    const QString appsText = stringArg(args, "apps", &wrongType).value_or(QString());
    if (wrongType)
        return needsString("connect", "apps");
    const QString cgroup = stringArg(args, "cgroup", &wrongType).value_or(QString());
    if (wrongType)
        return needsString("connect", "cgroup");
    ConfigCheck check = checkConfiguration(*cfg);
    // The caller and the log get the same text, the reason included.
    if (!check.config)
        return failure(QStringLiteral("the configuration is refused: ") + check.error,
                       QStringLiteral("the configuration is refused: ") + check.error);
    const splitapps::Check apps = splitapps::check(appsText);
    if (!apps.apps)
        return failure(apps.error, apps.error);
    return {Connect{std::move(*check.config), splitapps::executables(*apps.apps), cgroup}, {}, {}};
}

Parsed setProtection(const json::object &args)
{
    SetProtection command;
    for (const auto &[name, field] : {std::pair{"lockdown", &SetProtection::lockdown},
                                      std::pair{"allowLan", &SetProtection::allowLan}}) {
        // A skipped field stays nullopt, which differs from false: {"lockdown":"true"} sets
        // lockdown and says nothing about allowLan.
        if (!args.if_contains(name))
            continue;
        const auto text = stringArg(args, name);
        if (!text || (*text != u"true" && *text != u"false"))
            return failure(QStringLiteral("setProtection: \"%1\" must be \"true\" or \"false\"")
                               .arg(QLatin1String(name)));
        command.*field = *text == u"true";
    }
    // Tests presence, not value: "false" for one of them is enough.
    if (!command.lockdown && !command.allowLan)
        return failure(QStringLiteral("setProtection needs \"lockdown\" or \"allowLan\""));
    return {command, {}, {}};
}

Parsed placeInTunnel(const json::object &args)
{
    const auto pidText = stringArg(args, "pid");
    if (!pidText)
        return needsString("placeInTunnel", "pid");
    bool number = false;
    // toInt() clears the flag for trailing text and for overflow: "12abc" and "4294967297" fail
    // that way, "0" and "-5" fail the sign test.
    const int pid = pidText->toInt(&number);
    if (!number || pid <= 0)
        return failure(QStringLiteral("placeInTunnel: \"pid\" must be a process id"));
    return {PlaceInTunnel{pid_t(pid)}, {}, {}};
}

} // namespace

Parsed parse(const QString &method, const json::object &args)
{
    if (method == u"nativeInit")
        return {NativeInit{}, {}, {}};
    if (method == u"status")
        return {Status{}, {}, {}};
    if (method == u"disconnect")
        return {Disconnect{}, {}, {}};
    if (method == u"protection")
        return {Protection{}, {}, {}};
    if (method == u"statistics")
        return {Statistics{}, {}, {}};
    if (method == u"log")
        return {Log{}, {}, {}};
    if (method == u"setupTunnel")
        return setupTunnel(args);
    if (method == u"checkTunnelConfiguration")
        return checkTunnelConfiguration(args);
    if (method == u"connect")
        return connect(args);
    if (method == u"setProtection")
        return setProtection(args);
    if (method == u"placeInTunnel")
        return placeInTunnel(args);
    return failure(QStringLiteral("unknown method \"%1\"").arg(logValue(method, 40)));
}

} // namespace request
