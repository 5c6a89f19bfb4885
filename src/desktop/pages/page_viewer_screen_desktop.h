#pragma once

#include "platform/embedded_web_view.h"
#include "utils/screen.h"

#include <QCoroTask>
#include <QUrl>
#include <memory>

// One page of the service's web site (a policy page) in an embedded web view
// under the application's title bar: a spinner while the view comes up, the
// page once it has loaded, or "Sayfa yüklenemedi:" and the reason.
class PageViewerScreenDesktop : public Screen {
    Q_OBJECT
    Q_PROPERTY(QString address READ address CONSTANT)
    Q_PROPERTY(bool loading READ isLoading NOTIFY changed)
    // Empty while there is none; the web view is hidden once there is one.
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    // The view's own handle, for the screen's view to host it; null when
    // there is no web view component at all.
    Q_PROPERTY(QObject *webView READ webViewObject CONSTANT)

public:
    // The web view is made here, with the screen, and released with it.
    explicit PageViewerScreenDesktop(QString address, QObject *parent = nullptr);
    ~PageViewerScreenDesktop() override;
    QString viewPath() const override { return QStringLiteral("desktop/pages/PageViewerScreenDesktopView.qml"); }

    QString address() const { return m_address; }
    bool isLoading() const { return m_loading; }
    QString errorText() const { return m_errorText.value_or(QString()); }
    bool hasError() const { return m_errorText.has_value(); }

    // Home while signed in, otherwise the welcome screen.
    Q_INVOKABLE void back();

signals:
    void changed();

private:
    QObject *webViewObject() const { return m_webView.get(); }
    QCoro::Task<> loadWebView();
    void releaseWebView();
    // Ends the loading state: the failure's text, or nothing for the page.
    void showOutcome(const EmbeddedWebView::StepResult &failure);

    QString m_address;
    std::unique_ptr<EmbeddedWebView> m_webView;
    std::optional<QString> m_errorText;
    bool m_loading = true;
    bool m_opened = false;
};
