/*
 * Turns one button press into one signal per selected camera, leaving the work itself to whoever
 * is connected. Two filters over a single camera list feed the available and selected views, so
 * choosing a camera changes its state and never copies it. setCameras fills that list, the name
 * boxes and the property editors, and the operations work on what it loaded. Each operation checks
 * the selection first, then its own inputs, and returns without emitting anything when a check
 * fails or the user cancels. Inputs are read once before the loop, so all cameras of one press get
 * the same values.
 */
#include "dialogs/BulkDialog.h"

#include "dialogs/FilterFieldMark.h"
#include "model/CameraFilterProxy.h"
#include "model/KeyRegistries.h"
#include "ui_bulkdialog.h"

#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QRegularExpression>

#include <algorithm>

namespace {

// The names of a registry without the excluded ones, in ascending order.
QStringList sortedNames(const QSet<QString> &names, const QSet<QString> &excluded = {})
{
    // Reserving for the full set is an upper bound, since excluded names are skipped below.
    QStringList list;
    list.reserve(names.size());
    for (const QString &name : names)
        if (!excluded.contains(name))
            list.append(name);
    // A set has no stable order, so the sort is what keeps the boxes and tables the same between
    // calls. QString's operator compares by character code: "Zone" comes before "area".
    std::sort(list.begin(), list.end());
    return list;
}

} // namespace

// The generated form must be set up first, because everything after it reaches into its widgets.
// The models are then chained from source to filter to view.
BulkDialog::BulkDialog(QWidget *parent) : QDialog(parent), ui(new Ui::BulkDialog)
{
    ui->setupUi(this);
    systemFilter.setSourceModel(&systemEditor);
    anprFilter.setSourceModel(&anprEditor);
    // Both filters share one source and differ only in the state they were constructed with, which
    // is why a camera given the other state leaves one view and turns up in the other.
    availableFilter.setSourceModel(&cameraList);
    selectedFilter.setSourceModel(&cameraList);
    cameraList.setList(&entries);

    ui->tvSystemProperties->setModel(&systemFilter);
    ui->tvANPRProperties->setModel(&anprFilter);
    ui->lvCameras->setModel(&availableFilter);
    ui->lvSelectedCameras->setModel(&selectedFilter);

    // Enter in the tables and fields commits an edit only: every button here acts on
    // the selected cameras and is pressed by hand, never as a default button.
    for (QPushButton *button : findChildren<QPushButton *>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    // Every tab shows: the tab widget is never narrower than its tab bar.
    ui->twProperties->setUsesScrollButtons(false);
    new FilterFieldMark(ui->leSystemFilter);
    new FilterFieldMark(ui->leANPRFilter);
    connect(ui->pbSystemClear, &QPushButton::clicked, &systemEditor, &PropertyEditor::clear);
    connect(ui->pbANPRClear, &QPushButton::clicked, &anprEditor, &PropertyEditor::clear);
}

// Defaulted here rather than in the header: the unique_ptr needs the complete Ui::BulkDialog to
// delete it, and the header only forward-declares that type.
BulkDialog::~BulkDialog() = default;

// Starts the dialog over for a new set of cameras, so any earlier selection is lost. Chosen file
// paths and the typed classifier name are left as they were.
void BulkDialog::setCameras(const QList<QSharedPointer<CameraItem>> &cameras)
{
    QList<CameraEntry> fresh;
    fresh.reserve(cameras.size());
    for (const QSharedPointer<CameraItem> &cam : cameras)
        fresh.append({availableState, cam});
    // The new entries go into the same member the list model points at. setList is then called
    // again with the unchanged address because the contents behind it are different.
    entries.swap(fresh);
    cameraList.setList(&entries);

    const QStringList lists = sortedNames(accessListNames());
    for (QComboBox *box : {ui->cbAccessList, ui->cbEntry}) {
        // Clearing first keeps a second call from adding every name twice.
        box->clear();
        box->addItems(lists);
    }
    systemEditor.setNames(sortedNames(systemKeys(), excludedSystemKeys()));
    anprEditor.setNames(sortedNames(anprKeys(), excludedAnprKeys()));

    const QDateTime now = QDateTime::currentDateTime();
    ui->deStartDate->setDateTime(now);
    // The default period is one day long: opened on 3 May, it runs from 3 May to 4 May.
    ui->deEndDate->setDateTime(now.addDays(1));

    ui->tvSystemProperties->viewport()->update();
    ui->tvANPRProperties->viewport()->update();
    repaintCameraLists();
}

// Accepts indexes of either view as well as direct indexes of the camera list, because each is
// mapped through its own proxy, if it has one.
void BulkDialog::moveCameras(int state, const QModelIndexList &marked)
{
    // All rows are mapped before any state changes: each change moves rows of the filter.
    QList<int> rows;
    rows.reserve(marked.size());
    for (const QModelIndex &index : marked) {
        const auto *filter = qobject_cast<const QAbstractProxyModel *>(index.model());
        const QModelIndex source = filter ? filter->mapToSource(index) : index;
        // Drops invalid indexes and those of foreign models, whose row numbers would otherwise hit
        // unrelated cameras.
        if (source.isValid() && source.model() == &cameraList)
            rows.append(source.row());
    }
    cameraList.setStates(rows, state);
    repaintCameraLists();
}

void BulkDialog::repaintCameraLists()
{
    ui->lvCameras->viewport()->update();
    ui->lvSelectedCameras->viewport()->update();
}

void BulkDialog::onSelect()
{
    // The highlighted rows are copied into a list here, so the views may change their highlighting
    // while the cameras move.
    moveCameras(selectedState, ui->lvCameras->selectionModel()->selectedIndexes());
}

void BulkDialog::onDeselect()
{
    moveCameras(availableState, ui->lvSelectedCameras->selectionModel()->selectedIndexes());
}

void BulkDialog::onFilterSystem(QString filtertext)
{
    systemFilter.setFilterRegularExpression(CameraFilterProxy::filterExpression(filtertext));
}

void BulkDialog::onFilterANPR(QString filtertext)
{
    anprFilter.setFilterRegularExpression(CameraFilterProxy::filterExpression(filtertext));
}

// Returns a copy that shares ownership of the cameras. The operations loop over this snapshot, so
// a connected slot that changes the selection cannot disturb a running loop.
QList<QSharedPointer<CameraItem>> BulkDialog::selectedCameras() const
{
    QList<QSharedPointer<CameraItem>> cameras;
    const int count = selectedFilter.rowCount();
    cameras.reserve(count);
    for (int row = 0; row < count; ++row)
        cameras.append(
            entries.at(selectedFilter.mapToSource(selectedFilter.index(row, 0)).row()).second);
    return cameras;
}

void BulkDialog::critical(const QString &title, const QString &text)
{
    QMessageBox::critical(this, title, text, QMessageBox::Ok);
}

// Counts the cameras in the selected list, not the rows highlighted in it. It reports an empty
// list itself, so callers just return on false.
bool BulkDialog::hasSelection()
{
    if (selectedFilter.rowCount() > 0)
        return true;
    QMessageBox::warning(this, tr("No Cameras selected"),
                         tr("Select the cameras you want to work with."), QMessageBox::Ok);
    return false;
}

// Checks the selection before asking, so the user never confirms an action that has no camera to
// act on. Cancel is the default button, and only an explicit OK gives true.
bool BulkDialog::confirmAction()
{
    if (!hasSelection())
        return false;
    return QMessageBox::warning(this, tr("Proceed with Action?"),
                                tr("After this action, the camera(s) might not be available for "
                                   "a short time. Are you sure?"),
                                QMessageBox::Ok | QMessageBox::Cancel,
                                QMessageBox::Cancel) == QMessageBox::Ok;
}

// An empty result means either no selection or no list name. The user has already been told which,
// so callers return silently.
QString BulkDialog::currentAccessList()
{
    if (!hasSelection())
        return QString();
    const QString name = ui->cbAccessList->currentText();
    if (name.isEmpty())
        critical(tr("No access list name found"),
                 tr("No access lists are currently available. Please refresh the camera "
                    "properties."));
    return name;
}

QString BulkDialog::classifierName()
{
    const QString name = ui->leClassifierName->text();
    if (name.isEmpty())
        critical(tr("No classifier name specified"),
                 tr("No name for the classifier was chosen. Please enter a name for the "
                    "upload."));
    return name;
}

// This and the next two operations differ only in the signal they emit; all three interrupt the
// cameras and therefore ask first.
void BulkDialog::onReinit()
{
    if (!confirmAction())
        return;
    for (const QSharedPointer<CameraItem> &cam : selectedCameras())
        emit reinit(cam);
}

void BulkDialog::onReset()
{
    if (!confirmAction())
        return;
    for (const QSharedPointer<CameraItem> &cam : selectedCameras())
        emit reset(cam);
}

void BulkDialog::onReboot()
{
    if (!confirmAction())
        return;
    for (const QSharedPointer<CameraItem> &cam : selectedCameras())
        emit reboot(cam);
}

void BulkDialog::onSystemModify()
{
    if (!hasSelection())
        return;
    // Read once, before the first signal, so an edit made while slots run cannot give later
    // cameras different values.
    const QMap<QString, QString> properties = systemEditor.properties();
    for (const QSharedPointer<CameraItem> &cam : selectedCameras())
        emit setSystemProperties(cam, properties);
}

void BulkDialog::onANPRModify()
{
    if (!hasSelection())
        return;
    const QMap<QString, QString> properties = anprEditor.properties();
    for (const QSharedPointer<CameraItem> &cam : selectedCameras())
        emit setANPRProperties(cam, properties);
}

QString BulkDialog::chooseUploadFile()
{
    return QFileDialog::getOpenFileName(this, tr("Select a list file for the upload."));
}

void BulkDialog::onChooseAccessFile()
{
    const QString path = chooseUploadFile();
    // Cancelling keeps the file chosen earlier, both in the member and on the button.
    if (path.isEmpty())
        return;
    accessListFile = path;
    ui->tbAccessFile->setText(path);
}

void BulkDialog::onChooseClassifierFile()
{
    const QString path = chooseUploadFile();
    if (path.isEmpty())
        return;
    classifierFile = path;
    ui->tbClassifierFile->setText(path);
    // Suggests the file's name, extension included, but only when the field is empty:
    // "/tmp/cars.dat" gives "cars.dat", while a name already typed stays.
    if (ui->leClassifierName->text().isEmpty())
        ui->leClassifierName->setText(QFileInfo(path).fileName());
}

void BulkDialog::onUploadAccessFile()
{
    const QString list = currentAccessList();
    if (list.isEmpty())
        return;
    // The path is kept from the last choice, so one file can be uploaded to several lists or
    // selections without choosing it again.
    if (accessListFile.isEmpty()) {
        critical(tr("No access list file specified"),
                 tr("No access list was chosen for the upload. Please select a file for the "
                    "upload."));
        return;
    }
    for (const QSharedPointer<CameraItem> &cam : selectedCameras())
        emit uploadAccessList(cam, list, accessListFile);
}

void BulkDialog::onDownloadAccessFile()
{
    const QString list = currentAccessList();
    if (list.isEmpty())
        return;
    const QString directory = QFileDialog::getExistingDirectory(
        this, tr("Select folder as download destination"), QString(), QFileDialog::ShowDirsOnly);
    // Cancelling the folder dialog gives an empty text and ends the operation before any signal.
    if (directory.isEmpty())
        return;
    for (const QSharedPointer<CameraItem> &cam : selectedCameras())
        emit downloadAccessList(cam, list, directory);
}

void BulkDialog::onDeleteEntry()
{
    const QString list = currentAccessList();
    if (list.isEmpty())
        return;
    // -1 stands for "no index given". Typed negatives are rejected below, so user input can never
    // produce it: an empty field sends -1, "0" sends 0, and "-1" or "x" shows the error.
    int index = -1;
    const QString indexText = ui->leDeleteIndex->text();
    if (!indexText.isEmpty()) {
        bool ok = false;
        index = indexText.toInt(&ok, 10);
        if (!ok || index < 0) {
            critical(tr("Invalid index"),
                     tr("Please provide a positive number that represents the zero-based index "
                        "of an access list entry."));
            return;
        }
    }
    // Trimmed, so a pattern of spaces only is sent as an empty text.
    const QString pattern = ui->leDeletePattern->text().trimmed();
    for (const QSharedPointer<CameraItem> &cam : selectedCameras())
        emit deleteAccessListEntry(cam, list, index, pattern);
}

void BulkDialog::onAddEntry()
{
    if (!hasSelection())
        return;
    // This operation has its own list box, cbEntry, so currentAccessList, which reads
    // cbAccessList, cannot be used here.
    const QString list = ui->cbEntry->currentText();
    if (list.isEmpty()) {
        critical(tr("No access list name found"),
                 tr("No access lists are currently available.Please refresh the camera "
                    "properties."));
        return;
    }
    const QString plate = ui->lePlate->text();
    if (plate.isEmpty()) {
        critical(tr("Value for plate missing"), tr("Please provide a license plate number."));
        return;
    }
    const bool always = ui->cbAlways->isChecked();
    QStringList weekdays;
    // Weekdays travel as the first two characters of the item's displayed text: an item reading
    // "Monday" is sent as "Mo". Changing the item texts changes what is emitted.
    for (const QListWidgetItem *day : ui->liWeekdays->selectedItems())
        weekdays.append(day->text().left(2));
    // Weekdays are required only for an entry that is not always valid. With the box ticked, an
    // empty list passes.
    if (!always && weekdays.isEmpty()) {
        critical(tr("Weekdays are missing"), tr("Please select allowed days of the week."));
        return;
    }
    // Only the date part is taken from these two fields; the times of day come from teFrom and
    // teTo.
    const QDate start = ui->deStartDate->date();
    const QDate end = ui->deEndDate->date();
    const QTime from = ui->teFrom->time();
    const QTime to = ui->teTo->time();
    for (const QSharedPointer<CameraItem> &cam : selectedCameras())
        emit addAccessListEntry(cam, list, plate, always, start, end, weekdays, from, to);
}

void BulkDialog::onUploadClassifier()
{
    if (!hasSelection())
        return;
    // classifierName shows its own message when the field is empty, so only the missing file needs
    // one here.
    const QString name = classifierName();
    if (name.isEmpty())
        return;
    if (classifierFile.isEmpty()) {
        critical(tr("No classifier file specified"),
                 tr("No classifier was chosen for the upload. Please select a file for the "
                    "upload."));
        return;
    }
    const bool overwrite = ui->cbClassifierOverwrite->isChecked();
    for (const QSharedPointer<CameraItem> &cam : selectedCameras())
        emit uploadClassifier(cam, name, classifierFile, overwrite);
}

void BulkDialog::onDefaultToClassifier()
{
    if (!confirmAction())
        return;
    const QString name = classifierName();
    if (name.isEmpty())
        return;
    for (const QSharedPointer<CameraItem> &cam : selectedCameras())
        emit defaultToClassifier(cam, name);
}
