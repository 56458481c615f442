#pragma once

#include "model/CameraItem.h"
#include "tests/api/QueuedSpy.h"

#include <QDir>
#include <QSharedPointer>
#include <QStringList>

// What the client's messages and downloads look like from a test's side.

// The start of every message the client gives about one camera.
inline QString cameraPrefix(const QSharedPointer<CameraItem> &cam)
{
    return QStringLiteral("Camera %0 at %1: ").arg(cam->serial(), cam->addressText());
}

// The first argument of every recorded signal, as text.
inline QStringList texts(const QueuedSpy &spy)
{
    QStringList list;
    for (const QList<QVariant> &args : spy)
        list << args.value(0).toString();
    return list;
}

// Every file in dir, hidden ones and half-written parts included, by name.
inline QStringList filesIn(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}
