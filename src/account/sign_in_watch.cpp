#include "account/sign_in_watch.h"

#include "globals/app_globals.h"
#include "platform/preference_keys.h"
#include "platform/preference_store.h"

#include <QFileInfo>
#include <QPointer>

SignInWatch::SignInWatch(PreferenceStore &store, QObject *parent) : QObject(parent), m_store(store)
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(150);
    connect(&m_settle, &QTimer::timeout, this, [this] { check(); });
    // The settings file is replaced rather than rewritten, which ends a
    // watch on the file itself: its folder is watched too, and the file's
    // watch is renewed after every change.
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, [this] {
        watchFile();
        m_settle.start();
    });
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] {
        watchFile();
        m_settle.start();
    });
}

void SignInWatch::start()
{
    const QString folder = QFileInfo(m_store.settingsPath()).absolutePath();
    if (!m_watcher.directories().contains(folder))
        m_watcher.addPath(folder);
    watchFile();
}

void SignInWatch::watchFile()
{
    const QString file = m_store.settingsPath();
    if (QFileInfo::exists(file) && !m_watcher.files().contains(file))
        m_watcher.addPath(file);
}

QCoro::Task<bool> SignInWatch::check()
{
    if (m_checking) {
        m_settle.start(); // once more after this one
        co_return false;
    }
    QPointer<SignInWatch> self(this);
    m_checking = true;
    const QString token = (co_await m_store.readText(prefkeys::deviceToken)).value_or(QString());
    if (!self)
        co_return false;
    m_checking = false;
    if (token == AppGlobals::deviceToken)
        co_return false;
    if (token.isEmpty()) {
        AppGlobals::accountNumber.clear();
        AppGlobals::thisDeviceName.clear();
        AppGlobals::deviceToken.clear();
        emit changedElsewhere(false);
        co_return true;
    }
    const std::optional<QString> number = co_await m_store.readText(prefkeys::accountNumber);
    if (!self)
        co_return false;
    AppGlobals::deviceToken = token;
    AppGlobals::accountNumber = number.value_or(QString());
    AppGlobals::thisDeviceName.clear(); // the service names it again when asked
    emit changedElsewhere(true);
    co_return true;
}
