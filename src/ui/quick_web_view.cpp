/*
 * Drives a web page item made from QML through coroutine steps that sleep on one signal. attach(),
 * loadStarted(), loadEnded() and release() record what happened in a member and then emit
 * progress(); initialize() and loadUrl() loop on those members, so a wake-up meant for another
 * step only makes them look again. initialize() has to succeed before the setters or loadUrl() can
 * work. A StepResult that tests true carries an error text; an empty one is success.
 */
#include "ui/quick_web_view.h"

#include <QColor>
#include <QCoroSignal>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <unistd.h>

QuickWebView::QuickWebView(QUrl componentUrl, QObject *parent)
    : EmbeddedWebView(parent), m_componentUrl(std::move(componentUrl))
{
}

QuickWebView::~QuickWebView()
{
    release();
}

void QuickWebView::attach(QQuickItem *host)
{
    m_host = host;
    emit progress();
}

void QuickWebView::loadStarted()
{
    if (!m_loadOutcome) {
        m_loadOutcome = StepResult();
        emit progress();
    }
}

void QuickWebView::loadEnded(bool succeeded, const QString &error)
{
    // An end with no start before it settles the waiting loadUrl() itself, with the error or as a
    // success.
    if (!m_loadOutcome) {
        m_loadOutcome = succeeded ? StepResult() : StepResult(error);
        emit progress();
    } else if (!m_pageSettled) {
        // loadUrl has returned already; only the page it loaded counts, not
        // later navigation inside it.
        m_pageSettled = true;
        if (!succeeded && !m_released)
            emit pageFailed(error);
    }
}

EmbeddedWebView::StepResult QuickWebView::sandboxObstacle()
{
    // The first variable counts as soon as it is set, even to an empty value.
    if (geteuid() != 0 || qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX") ||
        qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").contains(QStringLiteral("--no-sandbox")))
        return {};
    return QStringLiteral("The web engine does not run as root with its sandbox on.");
}

EmbeddedWebView::StepResult QuickWebView::unusable() const
{
    if (m_released)
        return QStringLiteral("The web view has been released.");
    if (!m_item)
        return QStringLiteral("The web view has not been initialised.");
    return {};
}

QCoro::Task<EmbeddedWebView::StepResult> QuickWebView::initialize()
{
    if (m_released)
        co_return unusable();
    if (StepResult obstacle = sandboxObstacle())
        co_return obstacle;
    while (!m_host && !m_released)
        co_await qCoro(this, &QuickWebView::progress);
    if (m_released)
        co_return unusable();
    QQmlEngine *engine = qmlEngine(m_host);
    if (!engine)
        co_return QStringLiteral("The web view has no place to be shown.");
    // Importing the component loads the engine's QML module, and with it the
    // engine: the first moment any of it is in the process.
    QQmlComponent component(engine, m_componentUrl, QQmlComponent::PreferSynchronous);
    if (component.isLoading())
        co_await qCoro(&component, &QQmlComponent::statusChanged);
    if (component.isError())
        co_return component.errorString().trimmed();
    // The component's "host" property is this object, not the host item. It is an initial
    // property, so the component has it before its creation completes.
    QObject *object = component.createWithInitialProperties(
        {{QStringLiteral("host"), QVariant::fromValue(this)}}, qmlContext(m_host));
    m_item = qobject_cast<QQuickItem *>(object);
    if (!m_item) {
        delete object;
        co_return component.errorString().trimmed();
    }
    m_item->setParentItem(m_host);
    // A grouped property needs QQmlProperty, since setProperty() takes a dotted name as one plain
    // name. The parent is set first because an item can anchor only to its parent or a sibling.
    QQmlProperty(m_item, QStringLiteral("anchors.fill")).write(QVariant::fromValue(m_host.data()));
    co_return StepResult();
}

QCoro::Task<EmbeddedWebView::StepResult> QuickWebView::setBackgroundColor(quint32 argb)
{
    if (StepResult error = unusable())
        co_return error;
    // fromRgba() keeps the alpha byte: 0x80FF0000 is red at about half opacity.
    m_item->setProperty("backgroundColor", QColor::fromRgba(argb));
    co_return StepResult();
}

QCoro::Task<EmbeddedWebView::StepResult> QuickWebView::setPopupsAllowed(bool allowed)
{
    if (StepResult error = unusable())
        co_return error;
    m_item->setProperty("popupsAllowed", allowed);
    co_return StepResult();
}

QCoro::Task<EmbeddedWebView::StepResult> QuickWebView::loadUrl(QUrl address)
{
    if (StepResult error = unusable())
        co_return error;
    // Cleared before the address is set, because the component may report from within
    // setProperty(); clearing afterwards would drop that report and leave this waiting.
    m_loadOutcome.reset();
    m_pageSettled = false;
    m_item->setProperty("url", address);
    while (!m_loadOutcome && !m_released)
        co_await qCoro(this, &QuickWebView::progress);
    if (m_released)
        co_return unusable();
    co_return *m_loadOutcome;
}

void QuickWebView::release()
{
    if (m_released)
        return;
    // Set before progress() is emitted, so that a woken step sees it and returns the release
    // error.
    m_released = true;
    if (m_item) {
        // Out of sight at once; deleted once the event loop is back, in case
        // this comes from within one of the item's own signals.
        m_item->setVisible(false);
        m_item->setParentItem(nullptr);
        m_item->deleteLater();
    }
    emit progress();
}
