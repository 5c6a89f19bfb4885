#pragma once

#include <chrono>
#include <optional>

// Every time limit of the client in one place. Shipped values are fixed;
// tests may shrink them all by one factor, or fix single ones, so that a run
// does not sit through real seconds. The factor comes from setScaleForTests()
// or, when the build allows development overrides, from the environment
// variable LUMAVEIL_TIME_SCALE (a positive number, e.g. 0.05).
namespace timelimits {

using std::chrono::milliseconds;

// Start-up: the update host's static version-policy file.
milliseconds staticPolicyFile();
// Start-up: "app-infos".
milliseconds appInfos();
// Start-up: the account check "account/me".
milliseconds accountCheck();
// One reachability probe.
milliseconds probe();
// How long the connect button ignores presses after one.
milliseconds connectPressLock();
// The pause after an account deletion before leaving the screen.
milliseconds postDeletionPause();
// How long the tunnel service may take to answer one request ("connect" has
// its own, longer limit: bringing a tunnel up involves the system).
milliseconds tunnelRequest();
milliseconds tunnelConnect();
// The pause before the report channel tries to reach the tunnel service again.
milliseconds tunnelReconnect();
// How long a closing client waits for its last tunnel requests ("disconnect").
milliseconds tunnelShutdown();
// How long the command-line tool's "connect --wait" waits for the tunnel's
// first handshake before it gives the attempt up.
milliseconds firstHandshake();

// The factor applied to every limit (1 unless changed).
double scale();
// Sets the factor; a value that is not positive restores 1.
void setScaleForTests(double factor);
// The limits by name, for tests that fix one of them.
enum class Limit {
    StaticPolicyFile,
    AppInfos,
    AccountCheck,
    Probe,
    ConnectPressLock,
    PostDeletionPause,
    TunnelRequest,
    TunnelConnect,
    TunnelReconnect,
    TunnelShutdown,
    FirstHandshake,
};
// Fixes one limit whatever the factor (nothing gives it back to the factor):
// a test shortens what it waits through without shrinking the limits that
// guard real work, such as a TLS handshake under sanitizers on a busy machine.
void setForTests(Limit limit, std::optional<milliseconds> value);

} // namespace timelimits
