#pragma once

#include <QCoroTask>
#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>

class PreferenceStore;

// Another process of this user (the command-line tool) may sign this device
// in or out while the window runs. Every sign-in and sign-out leaves a mark
// in the settings file (see account::keepSignIn and account::forgetSignIn);
// this watches that file and, when the stored device token is no longer the
// one this process holds in AppGlobals, brings AppGlobals in line with the
// store and says so. The process's own sign-ins and sign-outs change nothing
// here: they have set AppGlobals before they store anything.
class SignInWatch : public QObject {
    Q_OBJECT

public:
    explicit SignInWatch(PreferenceStore &store, QObject *parent = nullptr);

    // Watches from now on.
    void start();
    // Compares the store with AppGlobals now (also what a change of the file
    // does); true when they differed and AppGlobals was brought in line.
    QCoro::Task<bool> check();

signals:
    // AppGlobals now hold the sign-in that another process stored (signed
    // in: the account number and device token; signed out: nothing).
    void changedElsewhere(bool signedIn);

private:
    void watchFile();

    PreferenceStore &m_store;
    QFileSystemWatcher m_watcher;
    // Settles a burst of writes (the number, the token, the mark) into one check.
    QTimer m_settle;
    bool m_checking = false;
};
