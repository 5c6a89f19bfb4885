#pragma once

#include "models/auth_login_failed.h"

#include <QCoroTask>
#include <QString>
#include <boost/json/value.hpp>
#include <optional>
#include <vector>

// The signed-in account of this device: signing in with an account number,
// registering a new one, removing one of the account's devices, deleting the
// account, signing out and, at start, checking that the stored device token
// still holds. Each call sends its request through the API client (which
// alerts the user to every failure it detects), keeps what the answer
// signs in — AppGlobals and the preference store — and hands the caller an
// outcome to show. Screens decide what the user sees next.
namespace account {

// The three values a sign-in or registration must carry.
struct SignedIn {
    QString accountNumber, deviceName, deviceToken;
};
// The sign-in of an answer's body; nothing when a value is missing.
std::optional<SignedIn> readSignedIn(const boost::json::value &body);

// Fills the globals and stores the number, then the token, each write
// finished before the next. False when the store refused: the sign-in holds
// for this session, but the next start would find nothing, so the user must
// be told.
QCoro::Task<bool> keepSignIn(SignedIn signedIn);

struct LoginOutcome {
    enum class Kind {
        NoAnswer,   // no answer, no envelope or another status word: nothing to do
        Unreadable, // "success" or "warning" whose body does not read
        SignedIn,   // signed in and kept (stored is false when the store refused)
        DeviceLimit // refused: the account's device list is full (devices lists them)
    };
    Kind kind = Kind::NoAnswer;
    bool stored = true;
    std::vector<authloginfailed::Devices> devices;
};
// "auth/login" with the account number (no separators). A device-limit
// refusal keeps the number (globals and store) for the device removal.
QCoro::Task<LoginOutcome> login(QString accountNumber);

struct RegisterOutcome {
    enum class Kind { NoAnswer, Refused, SignedIn };
    Kind kind = Kind::NoAnswer;
    bool stored = true;
};
// "auth/register": a new account, signed in and kept on success.
QCoro::Task<RegisterOutcome> registerAccount();

// "devices/delete/" + the device's id, for the account number in AppGlobals.
// True when the service says it is gone.
QCoro::Task<bool> removeDevice(QString id);

// "account/delete-reasons": the answer's "data" (null when it has none), or
// nothing when the request failed or was refused.
QCoro::Task<std::optional<boost::json::value>> deleteReasons();
// "account/delete" with the kind ("delete" or feedback), reason and message.
// Nothing on success, else the service's first error ("error" without one).
QCoro::Task<std::optional<QString>> deleteAccount(QString type, QString reason, QString message);

// "auth/logout"; false when it got no answer (the user stays signed in).
QCoro::Task<bool> logout();

// Forgets the sign-in on this device: the globals, then the stored number
// and token. Which removals the store refused.
struct Forgotten {
    bool numberRemoved = true;
    bool tokenRemoved = true;
};
QCoro::Task<Forgotten> forgetSignIn();

// At start: reads the stored token and the account-number visibility, and
// asks "account/me" (within its time limit) whether the token still holds.
// True when it does (the account number and device name are then in
// AppGlobals); otherwise what is stored is forgotten as far as the answer
// warrants.
QCoro::Task<bool> restoreSignIn();

} // namespace account
