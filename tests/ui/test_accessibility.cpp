// Every screen, in every state the gallery shows it in: each interactive
// control has an accessible name, and each can be reached with Tab.

#include "controllers/my_app.h"
#include "gallery.h"
#include "ui/app_setup.h"
#include "utils/notice_host.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QTest>
#include <algorithm>
#include <memory>

namespace {

// The roles of what a user acts on.
bool interactiveRole(QAccessibleInterface *iface)
{
    // Only the roles listed here are checked for a name and for reach; a control with a role that
    // is not listed falls to the default and is passed over by both checks.
    switch (iface->role()) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::Link:
    case QAccessible::MenuItem:
    case QAccessible::Slider:
    case QAccessible::SpinBox:
    case QAccessible::PageTab:
        return true;
    case QAccessible::ListItem: {
        // A row is a control when pressing it does something.
        QAccessibleActionInterface *actions = iface->actionInterface();
        // Either sign is enough: the row offers the press action, or its object derives from the
        // button base class of Qt Quick Controls. Rows with neither are plain content. The action
        // interface can be null, so it is tested before use.
        return (actions && actions->actionNames().contains(QAccessibleActionInterface::pressAction())) ||
               (iface->object() && iface->object()->inherits("QQuickAbstractButton"));
    }
    default:
        return false;
    }
}

// The page viewer's web content has a tree of its own, the page's business.
bool webContent(QObject *object)
{
    // The class is matched by its name, so the test need not link the web engine. A null object
    // gives false, which both collectors rely on because an interface may have no object.
    return object && object->inherits("QQuickWebEngineView");
}

void collect(QAccessibleInterface *iface, QList<QAccessibleInterface *> &out, int depth = 0)
{
    // Leaving here drops the whole branch, so nothing under an invisible element or a web view is
    // visited. The depth limit ends the recursion should the tree ever loop back on itself.
    if (!iface || depth > 200 || iface->state().invisible || webContent(iface->object()))
        return;
    // The children of a control are walked as well, so a button inside a pressable row is listed
    // after the row as an entry of its own.
    if (interactiveRole(iface))
        out << iface;
    for (int i = 0; i < iface->childCount(); ++i)
        collect(iface->child(i), out, depth + 1);
}

QString describe(QAccessibleInterface *iface)
{
    // Without an object, the object name and class stay empty, and the accessible name and role
    // alone identify the element.
    QObject *object = iface->object();
    return QStringLiteral("%1 \"%2\" (%3, role %4)")
        .arg(object ? object->objectName() : QString(), iface->text(QAccessible::Name),
             object ? QString::fromLatin1(object->metaObject()->className()) : QString())
        .arg(int(iface->role()));
}

// Every interface below iface, interactive or not.
void collectAll(QAccessibleInterface *iface, QList<QAccessibleInterface *> &out, int depth = 0)
{
    if (!iface || depth > 200 || iface->state().invisible || webContent(iface->object()))
        return;
    out << iface;
    for (int i = 0; i < iface->childCount(); ++i)
        collectAll(iface->child(i), out, depth + 1);
}

bool within(QQuickItem *item, QQuickItem *ancestor)
{
    // An item counts as within itself, which isAncestorOf alone would deny. Null on either side
    // gives false.
    return item && ancestor && (item == ancestor || ancestor->isAncestorOf(item));
}

} // namespace

// One stage serves all rows of both tests; each row prepares its own scene on the same root.
class TestAccessibility : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Qt keeps accessibility off until an assistive client asks for it, so it is switched on
        // before the stage creates its items.
        QAccessible::setActive(true);
        // The server card check below compares English text, so the language must stay en-US.
        m_stage = std::make_unique<gallery::Stage>(QStringLiteral("en-US"), QSize(1100, 720));
        QVERIFY(m_stage->window());
        m_stage->window()->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_stage->window()));
    }

    void cleanupTestCase() { m_stage.reset(); }

    void everyControlNamedAndReachable_data()
    {
        // A row carries only the index of its scene. The tests call scenes() again and pick by
        // that index, so the list must come out in the same order on each call.
        QTest::addColumn<int>("index");
        const std::vector<gallery::Scene> all = gallery::scenes();
        for (int i = 0; i < int(all.size()); ++i)
            QTest::newRow(all[std::size_t(i)].name) << i;
    }

    void everyControlNamedAndReachable()
    {
        QFETCH(int, index);
        const gallery::Scene scene = gallery::scenes()[std::size_t(index)];
        QQuickWindow *window = m_stage->window();
        scene.prepare(m_stage->root());
        gallery::settle();
        // Unless the scene is about an alert, a notice that came up is dismissed and given time to
        // go, so that its controls do not mix with those of the screen.
        if (!scene.showsAlert) {
            m_stage->root().notices().dismiss();
            gallery::settle(250);
        }

        QAccessibleInterface *top = QAccessible::queryAccessibleInterface(window);
        // An empty tree would leave both result lists empty and let the row pass without checking
        // anything, so it fails here.
        QVERIFY2(top && top->childCount() > 0, "the window has no accessibility tree");
        QList<QAccessibleInterface *> controls;
        collect(top, controls);

        // With a modal sheet or dialog open, Tab stays inside it, and only
        // what it holds is in reach.
        QQuickItem *overlay = nullptr;
        for (QQuickItem *child : window->contentItem()->childItems())
            overlay = child->inherits("QQuickOverlay") ? child : overlay;
        bool popupOpen = false;
        // The overlay item may exist with nothing open. Only a visible child with some width
        // counts as a popup.
        for (QQuickItem *child : overlay ? overlay->childItems() : QList<QQuickItem *>())
            popupOpen = popupOpen || (child->isVisible() && child->width() > 0);

        // Walks the Tab chain from the top of the window until it comes back
        // round, with room for every control twice.
        QList<QQuickItem *> focused;
        window->contentItem()->forceActiveFocus();
        // There is no early stop: with 12 controls Tab is pressed 34 times, and stops seen before
        // are not added again.
        for (int i = 0; i < 2 * controls.size() + 10; ++i) {
            QTest::keyClick(window, Qt::Key_Tab);
            if (QQuickItem *item = window->activeFocusItem(); item && !focused.contains(item))
                focused << item;
        }

        // A list is one stop of the Tab chain; its rows are walked with the
        // arrow keys from there.
        QList<QQuickItem *> lists;
        for (QQuickItem *stop : focused) {
            // The climb starts at the stop itself and goes on to the root, so a list is found
            // whether it or something inside it took the focus, and nested lists are all kept.
            for (QQuickItem *up = stop; up; up = up->parentItem())
                if (up->inherits("QQuickListView") && up->property("keyNavigationEnabled").toBool() &&
                    !lists.contains(up))
                    lists << up;
        }
        QList<QQuickItem *> rows;
        for (QQuickItem *stop : lists) {
            stop->forceActiveFocus();
            stop->setProperty("currentIndex", 0);
            // The current row is recorded before Down is pressed, so row 0 is included: a list of
            // three gives rows 0, 1 and 2.
            for (int i = 0; i < stop->property("count").toInt(); ++i) {

                if (auto *row = stop->property("currentItem").value<QQuickItem *>())
                    rows << row;
                QTest::keyClick(window, Qt::Key_Down);
            }
        }

        QStringList unnamed;
        QStringList unreachable;
        for (QAccessibleInterface *iface : controls) {
            // Names are required of disabled controls too, and of those behind an open popup; the
            // exceptions below concern reach only. A name of spaces counts as none.
            if (iface->text(QAccessible::Name).trimmed().isEmpty())
                unnamed << describe(iface);
            auto *item = qobject_cast<QQuickItem *>(iface->object());
            if (!item || iface->state().disabled || !item->isEnabled() ||
                (popupOpen && !within(item, overlay)))
                continue;
            // The two tests look in opposite directions. Tab may land on a part inside a control,
            // so the focused item must lie within the control; a list row may hold the control, so
            // there the control must lie within the row.
            const bool reached =
                std::any_of(focused.begin(), focused.end(),
                            [item](QQuickItem *f) { return within(f, item); }) ||
                std::any_of(rows.begin(), rows.end(), [item](QQuickItem *row) { return within(item, row); });
            if (!reached)
                unreachable << describe(iface);
        }
        QVERIFY2(unnamed.isEmpty(), qPrintable(QStringLiteral("without a name: ") + unnamed.join(u"; ")));
        QVERIFY2(unreachable.isEmpty(),
                 qPrintable(QStringLiteral("not reached with Tab: ") + unreachable.join(u"; ")));
    }

    // Every switch is heard as a check box with its position; a choice among rows (the languages) says
    // which one is chosen; the server card is a button that says what it
    // does.
    void switchesAndChoicesCarryTheirState_data() { everyControlNamedAndReachable_data(); }
    void switchesAndChoicesCarryTheirState()
    {
        QFETCH(int, index);
        const gallery::Scene scene = gallery::scenes()[std::size_t(index)];
        QQuickWindow *window = m_stage->window();
        scene.prepare(m_stage->root());
        gallery::settle();

        // Everything is collected, not just the interactive roles, because a switch with a wrong
        // role would otherwise be left out instead of reported.
        QList<QAccessibleInterface *> all;
        collectAll(QAccessible::queryAccessibleInterface(window), all);
        QStringList wrong;
        for (QAccessibleInterface *iface : all) {
            QObject *object = iface->object();
            if (!object)
                continue;
            const bool isSwitch = object->inherits("QQuickSwitch");
            const bool isChoice = object->objectName().startsWith(u"language_");
            if (isSwitch || isChoice) {
                // The expected position comes from the item's own property, "checked" for a switch
                // and "selected" for a language row, and is then compared with what the
                // accessibility tree reports.
                const bool checked =
                    isSwitch ? object->property("checked").toBool() : object->property("selected").toBool();
                const QAccessible::Role role = iface->role();
                const bool roleOk = isSwitch ? role == QAccessible::CheckBox
                                             : role == QAccessible::RadioButton || role == QAccessible::CheckBox;
                // The state flags are bit fields, hence the conversions to bool before comparing
                // and printing.
                if (!roleOk || !iface->state().checkable || bool(iface->state().checked) != checked)
                    wrong << describe(iface) + QStringLiteral(" checkable %1 checked %2, shown %3")
                                                   .arg(bool(iface->state().checkable))
                                                   .arg(bool(iface->state().checked))
                                                   .arg(checked);
            }
            if (object->objectName() == u"serverCard" &&
                (iface->role() != QAccessible::Button ||
                 !iface->text(QAccessible::Name).startsWith(QStringLiteral("Change server: "))))
                wrong << describe(iface);
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u"; ")));
    }

private:
    std::unique_ptr<gallery::Stage> m_stage;
};

int main(int argc, char *argv[])
{
    // This comes before the application object and configureApplication after it. Keep the order,
    // since some Qt settings are read only while QGuiApplication is constructed.
    gallery::prepareProcess();
    QGuiApplication app(argc, argv);
    appsetup::configureApplication();
    TestAccessibility test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_accessibility.moc"
