#include "dialogs/LiveFeed.h"

#include "dialogs/SnapshotPixmap.h"
#include "ui_livefeed.h"

#include <QIntValidator>

namespace {

constexpr int maxRateSeconds = 90000;

} // namespace

LiveFeed::LiveFeed(CameraAPI *api, QWidget *parent)
    : QDialog(parent), form(new Ui::LiveFeed), snapshotTask(api)
{
    form->setupUi(this);
    form->leRate->setValidator(new QIntValidator(0, maxRateSeconds, this));
    snapshotTask.setInterval(3000);
    connect(&snapshotTask, &SnapshotTask::gotImage, this, &LiveFeed::drawImage);
    // The camera's errors stay in this dialog: a box per failed picture would keep
    // the user from choosing another camera.
    connect(&snapshotTask, &SnapshotTask::statusChanged, form->lbStatus, &QLabel::setText);
}

LiveFeed::~LiveFeed()
{
    delete form;
}

void LiveFeed::setCameras(const QList<QSharedPointer<CameraItem>> &list)
{
    cameras = list;
    form->cbCamera->clear();
    for (int i = 0; i < cameras.size(); ++i) {
        const QSharedPointer<CameraItem> &cam = cameras.at(i);
        form->cbCamera->addItem(QStringLiteral("%0 - %1").arg(cam->serial(), cam->addressText()),
                                i);
    }
    // A box with a placeholder text keeps showing it when items are added, so the
    // first camera is made current by hand; that selects it and asks for its
    // picture at once.
    if (!cameras.isEmpty())
        form->cbCamera->setCurrentIndex(0);
}

void LiveFeed::start()
{
    snapshotTask.start();
}

void LiveFeed::drawImage(QSharedPointer<QByteArray> image)
{
    form->lbFeed->setPixmap(scaledSnapshot(image ? *image : QByteArray(), form->lbFeed->size()));
}

void LiveFeed::onSelectCamera(int index)
{
    bool ok = false;
    const int position = form->cbCamera->itemData(index).toInt(&ok);
    if (!ok || position < 0 || position >= cameras.size())
        return;
    snapshotTask.setCamera(cameras.at(position));
    fetchImage();
}

void LiveFeed::onSetRate()
{
    bool ok = false;
    const int seconds = form->leRate->text().toInt(&ok, 10);
    if (ok)
        snapshotTask.setInterval(seconds * 1000);
}

void LiveFeed::onClose()
{
    snapshotTask.stop();
    close();
}

void LiveFeed::reject()
{
    // Escape and the title bar end here too: requests for a dialog nobody sees
    // cost the camera and the network for nothing.
    snapshotTask.stop();
    QDialog::reject();
}

void LiveFeed::fetchImage()
{
    snapshotTask.fetchImage();
}
