#include "active_descendant.h"

#include <QAccessible>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>

namespace atspi {

// An object on the accessibility bus as AT-SPI refers to one, (so): the
// name of the connection that serves it and its path there.
struct Reference {
    QString service;
    QDBusObjectPath path;
};

QDBusArgument &operator<<(QDBusArgument &argument, const Reference &reference)
{
    argument.beginStructure();
    argument << reference.service << reference.path;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, Reference &reference)
{
    argument.beginStructure();
    argument >> reference.service >> reference.path;
    argument.endStructure();
    return argument;
}

} // namespace atspi

Q_DECLARE_METATYPE(atspi::Reference)

namespace {

QDBusObjectPath busPath(QAccessibleInterface *object)
{
    return QDBusObjectPath(QStringLiteral("/org/a11y/atspi/accessible/") +
                           QString::number(QAccessible::uniqueId(object)));
}

} // namespace

bool announceActiveDescendant(QAccessibleInterface *container, QAccessibleInterface *descendant)
{
    if (!container || !descendant)
        return false;
    QDBusConnection bus(QStringLiteral("a11y"));
    if (!bus.isConnected())
        return false;
    static const QMetaType registered = qDBusRegisterMetaType<atspi::Reference>();
    Q_UNUSED(registered);
    const QString service = bus.baseService();
    // (siiv(so)): the kind (none), the descendant's index, nothing, the
    // descendant, and the application's root as every event of the bridge's
    // names it.
    QDBusMessage signal = QDBusMessage::createSignal(
        busPath(container).path(), QStringLiteral("org.a11y.atspi.Event.Object"), QStringLiteral("ActiveDescendantChanged"));
    signal << QString() << container->indexOfChild(descendant) << 0
           << QVariant::fromValue(QDBusVariant(QVariant::fromValue(atspi::Reference{service, busPath(descendant)})))
           << QVariant::fromValue(
                  atspi::Reference{service, QDBusObjectPath(QStringLiteral("/org/a11y/atspi/accessible/root"))});
    return bus.send(signal);
}
