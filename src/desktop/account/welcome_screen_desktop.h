#pragma once

#include "models/auth_login_failed.h"
#include "utils/screen.h"

#include <QCoroTask>
#include <QVariantList>
#include <vector>

// Where a user without an accepted device token starts: sign in with the
// 16-digit account number, or let the service create an account. When the
// service refuses a sign-in because the account's device list is full, the
// screen switches to device-removal mode: the account's devices, each with a
// remove button; a confirmed removal signs in again at once.
class WelcomeScreenDesktop : public Screen {
    Q_OBJECT
    Q_PROPERTY(bool isLoginLoading READ isLoginLoading NOTIFY changed)
    Q_PROPERTY(bool isRegisterLoading READ isRegisterLoading NOTIFY changed)
    Q_PROPERTY(bool obscureNumber READ obscureNumber NOTIFY changed)
    Q_PROPERTY(bool deviceRemovalMode READ deviceRemovalMode NOTIFY changed)
    Q_PROPERTY(QString numberText READ numberText NOTIFY changed)
    // Translation key of the field's error; empty while the field is valid or
    // has not been validated yet.
    Q_PROPERTY(QString fieldError READ fieldError NOTIFY changed)
    // One map per shown device: key, hasId, name, registeredAt, icon, iconColor.
    Q_PROPERTY(QVariantList devices READ devices NOTIFY changed)

public:
    using Screen::Screen;
    static QString viewFile() { return QStringLiteral("desktop/account/WelcomeScreenDesktopView.qml"); }
    QString viewPath() const override { return viewFile(); }

    bool isLoginLoading() const { return m_isLoginLoading; }
    bool isRegisterLoading() const { return m_isRegisterLoading; }
    bool obscureNumber() const { return m_obscureNumber; }
    bool deviceRemovalMode() const { return m_deviceRemovalMode; }
    QString numberText() const { return m_numberText; }
    QString fieldError() const { return m_fieldError; }
    QVariantList devices() const;

    // The field's edit: runs both input filters, validates as the user types,
    // and hands back the text the field must show (cursor at its end).
    Q_INVOKABLE QString editNumber(const QString &text, int cursor);
    Q_INVOKABLE void toggleObscure();
    // The buttons; each runs on by itself.
    Q_INVOKABLE void logIn() { submitLogin(); }
    Q_INVOKABLE void createAccount() { doRegister(); }
    Q_INVOKABLE void removeDeviceAt(int key) { removeDeviceRow(key); }
    // Leaves device-removal mode for the account-number entry, discarding the
    // refusal's device list: a mistyped account must not leave the user stuck.
    Q_INVOKABLE void tryAnotherAccount();

    // The sign-in trigger: validates the field and signs in when it is valid.
    QCoro::Task<> submitLogin();
    // Device-removal mode with these devices, replacing any shown list (what
    // a sign-in refused for a full device list leads to).
    void showRefusal(std::vector<authloginfailed::Devices> devices);

    // Registration; ends when the attempt has ended.
    QCoro::Task<> doRegister();
    // The remove button of the row with that key; ends when the removal (and
    // the sign-in after a confirmed one) has ended and the row is gone.
    QCoro::Task<> removeDeviceRow(int key);

signals:
    void changed();

private:
    struct DeviceRow {
        int key;
        authloginfailed::Devices device;
    };

    // Signs in with the typed number (in device-removal mode: the number that
    // was refused). False when the answer was unreadable.
    QCoro::Task<bool> doLogin();
    QCoro::Task<> removeDevice(QString id);
    void setLoginLoading(bool loading);

    bool m_isLoginLoading = false;
    bool m_isRegisterLoading = false;
    bool m_obscureNumber = true;
    bool m_deviceRemovalMode = false;
    QString m_numberText;
    QString m_fieldError;
    // The devices of the last refusal that are still shown. A new refusal
    // replaces the list and its generation.
    std::vector<DeviceRow> m_rows;
    int m_listGeneration = 0;
    int m_nextRowKey = 0;
};
