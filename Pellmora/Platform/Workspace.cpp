#include "Platform/Workspace.h"

#include "Platform/X11Workspace.h"

#include <QCoreApplication>
#include <QSet>
#include <QThread>

namespace pellmora {

Workspace &Workspace::shared()
{
    static X11Workspace *workspace = [] {
        auto *w = new X11Workspace;
        if (QCoreApplication *app = QCoreApplication::instance())
            w->moveToThread(app->thread());
        // The object outlives everything, but its watcher must not: it uses static objects
        // (the identity resolver among them) that are destroyed after main() returns. The
        // application object goes first, so the watcher ends with it.
        qAddPostRoutine([] { workspace->stopWatching(); });
        return w;
    }();
    return *workspace;
}

Workspace::Workspace(QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<pellmora::RunningApp>();
}

Workspace::Availability Workspace::availability() const
{
    std::lock_guard lock(m_mutex);
    return m_availability;
}

std::optional<RunningApp> Workspace::frontmostApplication() const
{
    std::lock_guard lock(m_mutex);
    return m_front;
}

QList<RunningApp> Workspace::runningApplications() const
{
    std::lock_guard lock(m_mutex);
    return m_running;
}

void Workspace::post(std::function<void()> emitter)
{
    if (QThread::currentThread() == thread())
        emitter();
    else
        QMetaObject::invokeMethod(this, std::move(emitter), Qt::QueuedConnection);
}

void Workspace::setAvailability(Availability availability)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_availability == availability)
            return;
        m_availability = availability;
        // What runs when the desktop is seen again was not necessarily launched since.
        if (availability == Availability::Unavailable)
            m_pictured = false;
    }
    post([this, availability] { Q_EMIT availabilityChanged(availability); });
}

void Workspace::publish(std::optional<RunningApp> front, QList<RunningApp> running, quint32 activeWindow)
{
    QList<RunningApp> launched, terminated;
    std::optional<RunningApp> deactivated, activated, switched;
    {
        std::lock_guard lock(m_mutex);
        QSet<QString> before, after;
        for (const RunningApp &app : std::as_const(m_running))
            before.insert(app.id);
        for (const RunningApp &app : std::as_const(running))
            after.insert(app.id);
        // Applications in the first picture of a desktop were running before it: not launches.
        if (m_pictured) {
            for (const RunningApp &app : std::as_const(running))
                if (!before.contains(app.id))
                    launched << app;
        }
        m_pictured = m_availability != Availability::Unavailable;
        for (const RunningApp &app : std::as_const(m_running))
            if (!after.contains(app.id))
                terminated << app;
        const QString oldFront = m_front ? m_front->id : QString();
        const QString newFront = front ? front->id : QString();
        if (oldFront != newFront) {
            deactivated = m_front;
            activated = front;
        } else if (front && activeWindow != m_activeWindow) {
            switched = front;
        }
        m_activeWindow = activeWindow;
        m_front = std::move(front);
        m_running = std::move(running);
    }
    for (const RunningApp &app : std::as_const(launched))
        post([this, app] { Q_EMIT didLaunch(app); });
    if (deactivated)
        post([this, app = *deactivated] { Q_EMIT didDeactivate(app); });
    if (activated)
        post([this, app = *activated] { Q_EMIT didActivate(app); });
    if (switched)
        post([this, app = *switched] { Q_EMIT didSwitchWindow(app); });
    for (const RunningApp &app : std::as_const(terminated))
        post([this, app] { Q_EMIT didTerminate(app); });
}

FakeWorkspace::FakeWorkspace(QObject *parent)
    : Workspace(parent)
{
    setAvailability(Availability::Available);
}

} // namespace pellmora
