/*
 * Turns cameras of the tree into site entries, and a site's entries back into cameras of the model
 * plus a list of addresses to probe. Repeated list() calls add up: targets keeps the order, seen
 * keeps out duplicates, and probeTargets is parsed afresh from the joined texts. forget() empties
 * these three together.
 */
#include "app/SiteCameras.h"

#include "model/CameraModel.h"

#include <QSet>
#include <QStringList>

QList<SiteCamera> SiteCameras::entriesOf(const QList<QSharedPointer<CameraItem>> &cameras)
{
    QList<SiteCamera> entries;
    entries.reserve(cameras.size());
    for (const QSharedPointer<CameraItem> &cam : cameras) {
        if (!cam)
            continue;
        SiteCamera entry{cam->serial(), cam->address(), QString()};
        const QSharedPointer<Item> version = cam->versionRow();
        // Without a version row the loop does not run and uname stays empty; of several uname rows
        // the last one counts.
        for (int i = 0; version && i < version->childCount(); ++i) {
            const QSharedPointer<Item> row = version->child(i);
            if (row->data(0).toString() == QLatin1String("uname"))
                entry.uname = row->data(1).toString();
        }
        entries.append(entry);
    }
    return entries;
}

int SiteCameras::list(const Site &site)
{
    int added = 0;
    for (const SiteCamera &camera : site.cameras) {
        if (model->addUnseenCamera(camera.serial, camera.address, camera.uname))
            ++added;
        // Collected even when the model already had the camera, so that it is probed as well.
        const QString text = camera.address.toString();
        if (!seen.contains(text)) {
            seen.insert(text);
            targets.append(text);
        }
    }
    QString error;
    // The file's addresses were checked one by one when it was read.
    const AddressList all = AddressList::parse(targets.join(QLatin1Char(' ')), &error);
    if (error.isEmpty())
        probeTargets = all;
    return added;
}

void SiteCameras::forget()
{
    probeTargets = AddressList();
    targets.clear();
    seen.clear();
}
