#pragma once

#include "cli/cli_args.h"
#include "utils/navigator.h"
#include "utils/notice_host.h"

#include <QCoroTask>
#include <QObject>
#include <QStringList>
#include <optional>

class SavedServers;
struct SavedServer;

// One run of `lumaveil`: the command the line names, carried out through the
// same features the window uses (the account, the server catalogue, the
// connection and its protection, split tunnelling, diagnostics), with the
// process context that main wired. Every command ends in an exit code:
// 0 done, 1 failed (the reason already on standard error, in the user's
// language), 2 usage.
//
// The features alert the user through AlertManager as they do in the
// window; here an alert of the error kind becomes the reason the command
// prints when it fails, so the tool says what the window would have shown.
namespace cli {

// The account number as typed: its 16 digits, with the spaces, dashes and
// dots people put between groups dropped; empty when it is not one.
QString normalisedAccountNumber(const QString &typed);
// "•••• •••• •••• 5678", and "1234 5678 1234 5678".
QString maskedAccountNumber(const QString &number);
QString groupedAccountNumber(const QString &number);

class Tool : public QObject {
    Q_OBJECT

public:
    explicit Tool(Invocation invocation, QObject *parent = nullptr);
    ~Tool() override;

    QCoro::Task<int> run();

private:
    // Commands (cli_connection.cpp).
    QCoro::Task<int> status();
    QCoro::Task<int> connect();
    QCoro::Task<int> disconnect();
    // lockdown or allow-lan, as the command says.
    QCoro::Task<int> protection();
    // (cli_servers.cpp)
    QCoro::Task<int> servers();
    // (cli_account.cpp)
    QCoro::Task<int> accountLogin();
    QCoro::Task<int> accountCreate();
    QCoro::Task<int> accountShow();
    QCoro::Task<int> accountLogout();
    // (cli_split.cpp)
    QCoro::Task<int> split();
    // split add or split remove, as the command says.
    QCoro::Task<int> splitEdit();
    QCoro::Task<int> splitRun();
    QCoro::Task<int> diagnosticsExport();

    // Reads the stored sign-in into AppGlobals; false (the reason printed)
    // when nobody is signed in on this device.
    QCoro::Task<bool> requireSignIn();
    // Whether the tunnel service answers; prints why not when it does not.
    QCoro::Task<bool> requireService();
    // Prints the reason and gives 1: the first error the features alerted
    // while the command ran, else fallback (a translation key's text).
    int fail(const QString &fallback);
    // Every error alerted so far, in order; clears nothing.
    const QStringList &alertedErrors() const { return m_errors; }

    Invocation m_inv;
    Navigator m_navigator;
    NoticeHost m_notices;
    QStringList m_errors;
};

} // namespace cli
