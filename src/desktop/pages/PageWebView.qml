import QtQuick
import QtWebEngine

// The page viewer's web view. Kept apart from the screen's view so that
// Qt WebEngine is imported, and loaded, only when a page is opened.
WebEngineView {
    id: web

    // The QuickWebView that drives this view.
    required property QtObject host
    property bool popupsAllowed: true

    objectName: "pageWebView"
    settings.javascriptCanOpenWindows: web.popupsAllowed
    Accessible.name: web.title

    // A refused pop-up is one that is never opened anywhere.
    onNewWindowRequested: request => {
        if (web.popupsAllowed)
            request.openIn(web)
    }
    onLoadingChanged: info => {
        if (info.status === WebEngineView.LoadStartedStatus)
            web.host.loadStarted()
        else if (info.status === WebEngineView.LoadSucceededStatus || info.status === WebEngineView.LoadStoppedStatus)
            web.host.loadEnded(true, "")
        else if (info.status === WebEngineView.LoadFailedStatus)
            web.host.loadEnded(false, info.errorString + " (" + info.url + ")")
    }
    onRenderProcessTerminated: (status, code) => {
        if (status !== WebEngineView.NormalTerminationStatus)
            web.host.loadEnded(false, "The page's process ended with code " + code + ".")
    }
}
