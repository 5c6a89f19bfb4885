#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

// An embedded web view: one page of a web site shown inside a screen. The
// page viewer drives it step by step; every step returns once the view has
// carried it out, with the failure's text when it could not. A view is made
// for one screen and released with it.
class EmbeddedWebView : public QObject {
    Q_OBJECT

public:
    // Empty when the step was carried out; otherwise what went wrong.
    using StepResult = std::optional<QString>;

    using QObject::QObject;

    // Brings the web engine up and makes the view. Fails when the component
    // is missing on this machine or cannot run here.
    virtual QCoro::Task<StepResult> initialize() = 0;
    // The colour drawn where the page draws nothing, as 0xAARRGGBB.
    virtual QCoro::Task<StepResult> setBackgroundColor(quint32 argb) = 0;
    // Whether pages may open windows of their own; the page viewer refuses.
    virtual QCoro::Task<StepResult> setPopupsAllowed(bool allowed) = 0;
    // Loads address; returns once the view has accepted it and begun to
    // load, not once the page has finished (a page may never finish). An
    // address refused outright fails with the engine's description; a page
    // that fails after that is announced by pageFailed.
    virtual QCoro::Task<StepResult> loadUrl(QUrl address) = 0;
    // Lets go of the view and what it holds; no step may follow.
    virtual void release() = 0;

signals:
    // The page accepted by loadUrl could not be loaded after all (the host
    // refused, the certificate failed...): error says why.
    void pageFailed(const QString &error);
};

// Makes the web views; the client wires the real one, tests their own.
class EmbeddedWebViewFactory {
public:
    virtual ~EmbeddedWebViewFactory() = default;
    virtual std::unique_ptr<EmbeddedWebView> create() = 0;
};
