#pragma once

#include "platform/embedded_web_view.h"

#include <QPointer>
#include <QQuickItem>
#include <QUrl>

// The embedded web view on Qt WebEngine. Nothing of the engine is loaded
// until a view is initialised: the engine's QML module is imported by the
// component at componentUrl, made inside the host item that the screen's view
// hands over. A machine without the module fails initialize() with the QML
// engine's own words.
class QuickWebView final : public EmbeddedWebView {
    Q_OBJECT

public:
    explicit QuickWebView(QUrl componentUrl, QObject *parent = nullptr);
    ~QuickWebView() override;

    // Called by the screen's view with the item the page fills.
    Q_INVOKABLE void attach(QQuickItem *host);
    // Called by the component when the engine has begun to load the address.
    Q_INVOKABLE void loadStarted();
    // Called by the component when a load has ended.
    Q_INVOKABLE void loadEnded(bool succeeded, const QString &error);

    QCoro::Task<StepResult> initialize() override;
    QCoro::Task<StepResult> setBackgroundColor(quint32 argb) override;
    QCoro::Task<StepResult> setPopupsAllowed(bool allowed) override;
    QCoro::Task<StepResult> loadUrl(QUrl address) override;
    void release() override;

    // Chromium will not start as root with its sandbox on, and takes the
    // whole process down when asked to: the reason it cannot run here, or
    // nothing.
    static StepResult sandboxObstacle();

signals:
    // Something a waiting step may be waiting for has happened.
    void progress();

private:
    StepResult unusable() const;

    QUrl m_componentUrl;
    QPointer<QQuickItem> m_host;
    QPointer<QQuickItem> m_item;
    std::optional<StepResult> m_loadOutcome; // set once the address is accepted or refused
    bool m_pageSettled = false;              // the accepted page has finished or failed
    bool m_released = false;
};

class QuickWebViewFactory final : public EmbeddedWebViewFactory {
public:
    explicit QuickWebViewFactory(
        QUrl componentUrl = QUrl(QStringLiteral("qrc:/Lumaveil/desktop/pages/PageWebView.qml")))
        : m_componentUrl(std::move(componentUrl))
    {
    }
    std::unique_ptr<EmbeddedWebView> create() override
    {
        return std::make_unique<QuickWebView>(m_componentUrl);
    }

private:
    QUrl m_componentUrl;
};
