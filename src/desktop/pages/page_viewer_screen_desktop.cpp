#include "desktop/pages/page_viewer_screen_desktop.h"

#include "desktop/startup/main_screen.h"
#include "utils/app_context.h"

#include <QPointer>

namespace {
// Nothing drawn where the page draws nothing: the screen's own background.
constexpr quint32 transparent = 0x00000000;

std::unique_ptr<EmbeddedWebView> createWebView()
{
    EmbeddedWebViewFactory *factory = AppContext::get().webViews;
    return factory ? factory->create() : nullptr;
}
} // namespace

PageViewerScreenDesktop::PageViewerScreenDesktop(QString address, QObject *parent)
    : Screen(parent), m_address(std::move(address)), m_webView(createWebView())
{
    // Released the moment the screen leaves the stack: the web engine's
    // memory goes with it, not only once the view has finished animating out.
    // The page opens once the screen is shown, so that every step can tell
    // whether it still is.
    if (m_webView)
        connect(m_webView.get(), &EmbeddedWebView::pageFailed, this, [this](const QString &error) {
            if (isMounted())
                showOutcome(error);
        });
    connect(this, &Screen::mountedChanged, this, [this] {
        if (isMounted() && !m_opened) {
            m_opened = true;
            loadWebView();
        } else if (!isMounted()) {
            releaseWebView();
        }
    });
}

PageViewerScreenDesktop::~PageViewerScreenDesktop()
{
    releaseWebView();
}

void PageViewerScreenDesktop::releaseWebView()
{
    if (m_webView)
        m_webView->release();
}

void PageViewerScreenDesktop::back()
{
    if (isMounted())
        mainscreen::show();
}

QCoro::Task<> PageViewerScreenDesktop::loadWebView()
{
    QPointer<PageViewerScreenDesktop> self(this);
    EmbeddedWebView::StepResult failure;
    const QUrl address(m_address);
    if (EmbeddedWebView *view = m_webView.get()) {
        // Each step waits for the one before; the first failure ends them.
        failure = co_await view->initialize();
        if (!failure && stillShown(self))
            failure = co_await view->setBackgroundColor(transparent);
        if (!failure && stillShown(self))
            failure = co_await view->setPopupsAllowed(false);
        if (!failure && stillShown(self))
            failure = co_await view->loadUrl(address);
    } else {
        failure = QStringLiteral("No web view component is available on this system.");
    }
    // A screen that has gone meanwhile hears nothing, failures included.
    if (!stillShown(self))
        co_return;
    showOutcome(failure);
}

void PageViewerScreenDesktop::showOutcome(const EmbeddedWebView::StepResult &failure)
{
    m_errorText = failure;
    m_loading = false;
    emit changed();
}
