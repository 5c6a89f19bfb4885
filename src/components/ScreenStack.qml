import QtQuick

// The navigation stack of the screens' views, in plain Qt Quick. Views are
// made from their files over the whole stack, the top one shown. A push or a
// replacement slides the new view in from the end of the reading direction
// as the old one slides the other way and fades (200 ms); a pop slides them
// back. A view that has left the stack is destroyed once it is out of sight.
Item {
    id: stack

    // The views from the bottom up (replaced as a whole on every change).
    property var views: []
    readonly property int depth: views.length
    readonly property Item currentItem: views.length > 0 ? views[views.length - 1] : null
    // While a view slides (and is drawn once more after it).
    readonly property bool busy: motion.running || redraw.running

    // Sliding out of sight; destroyed then if it has left the stack.
    property Item leaving: null
    property bool leavingDropped: false

    // Puts the view made from url on top; immediate: without the slide.
    function push(url, properties, immediate) {
        motion.complete()
        const view = make(url, properties)
        if (!view)
            return
        const previous = currentItem
        views = views.concat([view])
        move(view, previous, false, immediate)
    }

    // Puts the view made from url in place of every view on the stack.
    function replaceAll(url, properties, immediate) {
        motion.complete()
        const view = make(url, properties)
        if (!view)
            return
        const previous = currentItem
        const below = views.slice(0, -1)
        views = [view]
        for (const item of below)
            item.destroy()
        move(view, previous, true, immediate)
    }

    // Takes the top view off, back to the one below it.
    function pop() {
        if (views.length < 2)
            return
        motion.complete()
        const previous = currentItem
        views = views.slice(0, -1)
        back(currentItem, previous)
    }

    // Where an entering view starts: half the width towards the end of the
    // reading direction.
    function endOffset() {
        return (LayoutMirroring.enabled ? -0.5 : 0.5) * width
    }

    function make(url, properties) {
        const component = Qt.createComponent(url)
        if (component.status !== Component.Ready) {
            console.warn(component.errorString())
            return null
        }
        const view = component.createObject(stack, Object.assign({ width: stack.width, height: stack.height },
                                                                 properties))
        if (!view)
            return null
        view.width = Qt.binding(() => stack.width)
        view.height = Qt.binding(() => stack.height)
        return view
    }

    // Slides entering in from the end and previous (if any) away to the start.
    function move(entering, previous, dropPrevious, immediate) {
        leaving = previous
        leavingDropped = dropPrevious
        if (!previous || immediate) {
            settle()
            return
        }
        slide(entering, endOffset(), previous, -endOffset())
    }

    // Slides entering in from the start and previous away to the end.
    function back(entering, previous) {
        leaving = previous
        leavingDropped = true
        entering.visible = true
        slide(entering, -endOffset(), previous, endOffset())
    }

    function slide(entering, from, exiting, to) {
        enterX.target = entering
        enterX.from = from
        enterFade.target = entering
        exitX.target = exiting
        exitX.to = to
        exitFade.target = exiting
        motion.start()
    }

    // The end of a change: the leaving view goes out of sight (or away), the
    // top one is at rest.
    function settle() {
        const slid = leaving !== null && enterFade.target !== null
        if (leaving) {
            if (leavingDropped) {
                leaving.destroy()
            } else {
                leaving.visible = false
                leaving.x = 0
                leaving.opacity = 1
            }
        }
        for (const animation of [enterX, enterFade, exitX, exitFade])
            animation.target = null
        leaving = null
        if (currentItem) {
            currentItem.visible = true
            currentItem.x = 0
            currentItem.opacity = 1
            // Qt Quick's software renderer can keep the next-to-last step of
            // the fade (just under 1) where nothing else changed: the view is
            // drawn in full once more a moment after its slide.
            if (slid) {
                currentItem.opacity = 0.999
                redraw.view = currentItem
                redraw.restart()
            }
            if (typeof currentItem.activated === "function")
                currentItem.activated()
        }
    }

    Timer {
        id: redraw
        property Item view: null
        interval: 32
        onTriggered: {
            if (view)
                view.opacity = 1
            view = null
        }
    }

    ParallelAnimation {
        id: motion
        NumberAnimation { id: enterX; property: "x"; to: 0; duration: 200; easing.type: Easing.OutCubic }
        NumberAnimation { id: enterFade; property: "opacity"; from: 0; to: 1; duration: 200; easing.type: Easing.OutCubic }
        NumberAnimation { id: exitX; property: "x"; from: 0; duration: 200; easing.type: Easing.OutCubic }
        NumberAnimation { id: exitFade; property: "opacity"; from: 1; to: 0; duration: 200; easing.type: Easing.OutCubic }
        onStopped: stack.settle()
    }
}
