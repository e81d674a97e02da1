/*
 * Checks who receives a posted notification, in which order, and what happens when observers or
 * senders change or disappear. A registration joins an observer, a name, a handler and optionally
 * a sender; posting runs the handlers that match. Most of the checks read a shared string list
 * into which the handlers write, so that one comparison covers both the receivers and their order.
 * The delivery tests make their own center on the stack, so no registrations carry over from one
 * test to the next.
 */
#include "platform/notify/NotificationCenter.h"

#include <QObject>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>

namespace {

// An observer that notes every notification it receives.
class Listener : public QObject {
    Q_OBJECT
public:
    // The log is borrowed and must outlive the listener. Several listeners share one, which makes
    // their relative order visible.
    explicit Listener(QString tag, QStringList* log) : m_tag(std::move(tag)), m_log(log) {}
    void received(const Notification& n)
    {
        // A listener tagged "first" that hears "A" writes "first:A".
        m_log->append(m_tag + QLatin1Char(':') + n.name());
        // Overwritten by each delivery, so it holds the info of the latest one.
        last = n.userInfo();
    }
    QVariantMap last;

private:
    QString m_tag;
    QStringList* m_log;
};

} // namespace

TEST(NotificationCenter, DeliversToObserversOfTheNameAndObjectInOrder)
{
    NotificationCenter center;
    QStringList log;
    QObject sender;
    QObject otherSender;
    Listener first(QStringLiteral("first"), &log);
    Listener second(QStringLiteral("second"), &log);
    Listener onlySender(QStringLiteral("sender"), &log);
    center.addObserver(&first, QStringLiteral("VQMWriteDefaults"), &Listener::received);
    // The last argument binds the registration to one sender; without it, posts from any sender
    // are delivered.
    center.addObserver(&onlySender, QStringLiteral("VQMWriteDefaults"), &Listener::received, &sender);
    center.addObserver(&second, QStringLiteral("VQMWriteDefaults"),
                       [&](const Notification& n) { log.append("second:" + n.name()); });
    // A second registration of the same observer under another name, which must add nothing to the
    // posts below.
    center.addObserver(&second, QStringLiteral("RepControllerActivated"), &Listener::received);

    center.postNotificationName(QStringLiteral("VQMWriteDefaults"), &otherSender);
    // The post comes from otherSender, so the bound listener is left out.
    EXPECT_EQ(log, QStringList({"first:VQMWriteDefaults", "second:VQMWriteDefaults"}));

    log.clear();
    center.postNotificationName(QStringLiteral("VQMWriteDefaults"), &sender, {{"key", 42}});
    // Handlers run in order of registration: the bound one was added second and so stands in the
    // middle.
    EXPECT_EQ(log,
              QStringList({"first:VQMWriteDefaults", "sender:VQMWriteDefaults", "second:VQMWriteDefaults"}));
    EXPECT_EQ(first.last.value("key").toInt(), 42);

    log.clear();
    center.postNotificationName(QStringLiteral("Unobserved"));
    EXPECT_TRUE(log.isEmpty());
}

TEST(NotificationCenter, RemovesByObserverNameAndObject)
{
    NotificationCenter center;
    QStringList log;
    QObject sender;
    Listener listener(QStringLiteral("l"), &log);
    center.addObserver(&listener, QStringLiteral("A"), &Listener::received);
    center.addObserver(&listener, QStringLiteral("A"), &Listener::received, &sender);
    center.addObserver(&listener, QStringLiteral("B"), &Listener::received);

    // The three removals in this test grow wider: name and sender, then name with any sender, then
    // everything of the observer.
    center.removeObserver(&listener, QStringLiteral("A"), &sender); // only the sender-bound one
    center.postNotificationName(QStringLiteral("A"), &sender);
    // The post comes from the bound sender, so a registration left behind would have logged "l:A"
    // twice.
    EXPECT_EQ(log, QStringList({"l:A"}));

    center.removeObserver(&listener, QStringLiteral("A"));
    center.postNotificationName(QStringLiteral("A"));
    center.postNotificationName(QStringLiteral("B"));
    EXPECT_EQ(log, QStringList({"l:A", "l:B"}));

    center.removeObserver(&listener);
    center.postNotificationName(QStringLiteral("B"));
    EXPECT_EQ(log.size(), 2);
    EXPECT_EQ(center.observerCount(), 0);
}

// In the first post, self removes victim and adds late while the center is still delivering.
// Victim must then be skipped although it was registered when the post began, and late must wait
// for the next post.
TEST(NotificationCenter, ObserversMayChangeTheListDuringDelivery)
{
    NotificationCenter center;
    QStringList log;
    QObject self, victim, late, selfish;
    center.addObserver(&self, QStringLiteral("N"), [&](const Notification&) {
        log.append("self");
        center.removeObserver(&victim);
        center.addObserver(&late, QStringLiteral("N"), [&](const Notification&) { log.append("late"); });
    });
    center.addObserver(&victim, QStringLiteral("N"), [&](const Notification&) { log.append("victim"); });
    center.addObserver(&selfish, QStringLiteral("N"), [&](const Notification&) {
        log.append("selfish");
        center.removeObserver(&selfish); // its own handler is running while it goes
    });

    center.postNotificationName(QStringLiteral("N"));
    EXPECT_EQ(log, QStringList({"self", "selfish"}));

    log.clear();
    // Without this, self would run again and register late a second time. Victim and selfish went
    // during the first post, so late alone remains.
    center.removeObserver(&self);
    center.postNotificationName(QStringLiteral("N"));
    EXPECT_EQ(log, QStringList({"late"}));
}

TEST(NotificationCenter, DestroyedObserversAreDropped)
{
    NotificationCenter center;
    QStringList log;
    auto doomed = std::make_unique<Listener>(QStringLiteral("doomed"), &log);
    auto later = std::make_unique<Listener>(QStringLiteral("later"), &log);
    QObject killer;
    center.addObserver(doomed.get(), QStringLiteral("N"), &Listener::received);
    // Runs between the two listeners and destroys the one that is still due.
    center.addObserver(&killer, QStringLiteral("N"), [&](const Notification&) { later.reset(); });
    center.addObserver(later.get(), QStringLiteral("N"), &Listener::received);
    EXPECT_EQ(center.observerCount(), 3);

    doomed.reset();
    EXPECT_EQ(center.observerCount(), 2);
    // "later" is destroyed by an earlier observer of the same notification.
    center.postNotificationName(QStringLiteral("N"));
    // The center has to notice the destruction before it calls the next handler; otherwise it
    // would call into a deleted object.
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(center.observerCount(), 1);
}

TEST(NotificationCenter, ObserverBoundToADestroyedSenderHearsNothingMore)
{
    NotificationCenter center;
    int calls = 0;
    QObject observer;
    auto sender = std::make_unique<QObject>();
    center.addObserver(
        &observer, QStringLiteral("N"), [&](const Notification&) { ++calls; }, sender.get());
    center.postNotificationName(QStringLiteral("N"), sender.get());
    sender.reset();
    // Posted without a sender. The registration must not turn into one for any sender once its own
    // is gone, so the count stays at 1.
    center.postNotificationName(QStringLiteral("N"));
    EXPECT_EQ(calls, 1);
}

TEST(NotificationCenter, DefaultCenterIsOneObject)
{
    EXPECT_NE(NotificationCenter::defaultCenter(), nullptr);
    EXPECT_EQ(NotificationCenter::defaultCenter(), NotificationCenter::defaultCenter());
}

#include "NotificationCenterTest.moc"
