#pragma once

#include "discovery/AddressList.h"
#include "discovery/SiteFile.h"
#include "model/CameraItem.h"

#include <QList>
#include <QSet>
#include <QSharedPointer>
#include <QStringList>

class CameraModel;

// The cameras of the open saved site: what a Save Site writes of the tree, and the listing of
// a site's cameras as "not yet seen" with the addresses every Scan then probes directly.
class SiteCameras
{
public:
    explicit SiteCameras(CameraModel *cameraModel) : model(cameraModel) {}

    // The site's camera entries of these cameras (serial, address, uname: no credentials).
    static QList<SiteCamera> entriesOf(const QList<QSharedPointer<CameraItem>> &cameras);

    // Lists the site's cameras not in the tree yet; returns how many were added.
    int list(const Site &site);
    // The addresses of every listed site camera, probed with each Scan until the list is cleared.
    const AddressList &addresses() const { return probeTargets; }
    void forget();

private:
    CameraModel *model;
    AddressList probeTargets;
    QStringList targets;
    QSet<QString> seen;
};
