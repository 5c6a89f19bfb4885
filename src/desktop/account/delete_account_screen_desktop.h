#pragma once

#include "utils/screen.h"

#include <QCoroTask>
#include <QVariantList>
#include <boost/json/value.hpp>
#include <vector>

// One answer to "why are you leaving?", as the service offers it.
struct DeleteReason {
    QString id;     // sent back as "reason"
    QString reason; // shown in the drop-down
};

// Account deletion: a reason from the service's list and a message, sent
// either as a deletion (the account and this sign-in are gone, the welcome
// screen follows) or as feedback that keeps the account (home follows).
class DeleteAccountScreenDesktop : public Screen {
    Q_OBJECT
    Q_PROPERTY(bool isLoadingReasons READ isLoadingReasons NOTIFY changed)
    Q_PROPERTY(bool isSubmitting READ isSubmitting NOTIFY changed)
    // One map per reason: {id, reason}, in the service's order.
    Q_PROPERTY(QVariantList reasons READ reasonList NOTIFY changed)
    // The form: the chosen reason's id and the typed message, with the
    // translation key of each field's error (empty while valid).
    Q_PROPERTY(QString reason READ reason WRITE setReason NOTIFY changed)
    Q_PROPERTY(QString message READ message WRITE setMessage NOTIFY changed)
    Q_PROPERTY(QString reasonError READ reasonError NOTIFY changed)
    Q_PROPERTY(QString messageError READ messageError NOTIFY changed)

public:
    explicit DeleteAccountScreenDesktop(QObject *parent = nullptr);
    QString viewPath() const override { return QStringLiteral("desktop/account/DeleteAccountScreenDesktopView.qml"); }

    bool isLoadingReasons() const { return m_isLoadingReasons; }
    bool isSubmitting() const { return m_isSubmitting; }
    const std::vector<DeleteReason> &reasons() const { return m_reasons; }
    QVariantList reasonList() const;
    QString reason() const { return m_reason; }
    QString message() const { return m_message; }
    QString reasonError() const { return m_reasonError; }
    QString messageError() const { return m_messageError; }
    // Setting a field validates it: the fields check as the user fills them.
    void setReason(const QString &reason);
    void setMessage(const QString &message);

    Q_INVOKABLE void deleteAccount() { submit(QStringLiteral("delete")); }
    Q_INVOKABLE void sendFeedback() { submit(QStringLiteral("advice")); }
    // Home while signed in, otherwise the welcome screen.
    Q_INVOKABLE void back();

    // Fetches the reasons; started when the screen is created.
    QCoro::Task<> fetchDeleteReasons();
    // Offers these reasons and shows the form.
    void showReasons(std::vector<DeleteReason> reasons);
    // type: "delete" or "advice". Ends when the submission has ended.
    QCoro::Task<> submit(QString type);

    // The reason items of an answer's "data": the array itself, or the
    // "items" array of an object; nothing for any other shape.
    static std::vector<DeleteReason> reasonsFrom(const boost::json::value &data);

signals:
    void changed();

private:
    bool validate();

    std::vector<DeleteReason> m_reasons;
    bool m_isLoadingReasons = true;
    bool m_isSubmitting = false;
    QString m_reason;
    QString m_message;
    QString m_reasonError;
    QString m_messageError;
};
