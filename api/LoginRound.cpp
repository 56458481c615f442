/*
 * Matches the client's error texts and login signals to the cameras of one round. start fills two
 * tables, waiting by camera and byPrefix by the opening of its error texts; takeError holds texts
 * back, and the login signals settle them through answer. An entry of byPrefix always points to a
 * camera in waiting, so both tables have to change together.
 */
#include "api/LoginRound.h"

#include "api/ClientTexts.h"
#include "model/CameraItem.h"

LoginRound::LoginRound(QObject *parent) : QObject(parent) {}

QString LoginRound::summaryText(const Outcome &outcome)
{
    QString text = tr("Credentials for the Web-API have been updated.");
    if (outcome.cameras == 0)
        return text;
    text += QStringLiteral("\n\n") +
            tr("%1 of %2 cameras logged in.").arg(outcome.loggedIn).arg(outcome.cameras);
    if (outcome.failures.isEmpty())
        return text;
    // With 5 cameras and 2 failures this gives "3 of 5 cameras logged in.", "2 failed:" and one
    // line per failure.
    text += QStringLiteral("\n") + tr("%1 failed:").arg(outcome.failures.size());
    for (const QString &failure : outcome.failures)
        text += QLatin1Char('\n') + failure;
    return text;
}

void LoginRound::start(const QList<QSharedPointer<CameraItem>> &cameras)
{
    releaseAll();
    outcome = Outcome();
    for (const QSharedPointer<CameraItem> &cam : cameras) {
        // A camera listed twice is followed once, so the total counts different cameras.
        if (!cam || waiting.contains(cam.data()))
            continue;
        Waiting entry;
        // With an empty message only the opening of the camera's error texts is left, which
        // takeError looks up.
        entry.prefix = ClientTexts::cameraText(*cam, QString());
        byPrefix.insert(entry.prefix, cam.data());
        waiting.insert(cam.data(), entry);
    }
    outcome.cameras = int(waiting.size());
    if (waiting.isEmpty())
        emit finished(outcome);
    else
        emit progress(0, outcome.cameras);
}

bool LoginRound::takeError(const QString &text)
{
    if (waiting.isEmpty())
        return false;
    // "Camera <serial> at <address>: ..."; a serial may hold ": " itself, so every
    // place where the prefix could end is tried.
    for (qsizetype at = text.indexOf(QLatin1String(": ")); at >= 0;
         at = text.indexOf(QLatin1String(": "), at + 1)) {
        // In "Camera A: B at host: Timeout" the first try, "Camera A: ", is unknown; the second,
        // "Camera A: B at host: ", finds the camera.
        const auto it = byPrefix.constFind(text.left(at + 2));
        if (it == byPrefix.constEnd())
            continue;
        waiting[it.value()].held.append(text);
        return true;
    }
    return false;
}

void LoginRound::onLoggedIn(const QSharedPointer<CameraItem> &cam)
{
    const auto it = waiting.find(cam.data());
    if (it == waiting.end())
        return;
    // Texts of other requests of the camera that failed meanwhile are no login outcome.
    const QStringList held = it->held;
    ++outcome.loggedIn;
    answer(cam.data());
    for (const QString &text : held)
        emit released(text);
}

void LoginRound::onConnectionError(const QSharedPointer<CameraItem> &cam)
{
    const auto it = waiting.find(cam.data());
    if (it == waiting.end())
        return;
    const QStringList held = it->held;
    // The client says why just before it tells the failure; the last text is the one.
    outcome.failures.append(held.isEmpty() ? ClientTexts::cameraText(*cam, tr("No answer"))
                                           : held.constLast());
    answer(cam.data());
    // Of three held texts the third is the outcome, and the first two are given back.
    for (qsizetype i = 0; i + 1 < held.size(); ++i)
        emit released(held.at(i));
}

void LoginRound::answer(const CameraItem *cam)
{
    // The prefix is read from the entry, so this has to come before the entry is removed.
    byPrefix.remove(waiting.value(cam).prefix);
    waiting.remove(cam);
    emit progress(answered(), outcome.cameras);
    // The round is already closed when finished goes out, so running() is false in its slots.
    if (waiting.isEmpty())
        emit finished(outcome);
}

void LoginRound::releaseAll()
{
    // Both tables are emptied before the first signal, so a slot finds no round open. Texts of one
    // camera keep their order; the order of cameras is not fixed.
    const QHash<const CameraItem *, Waiting> open = std::exchange(waiting, {});
    byPrefix.clear();
    for (const Waiting &entry : open) {
        for (const QString &text : entry.held)
            emit released(text);
    }
}
