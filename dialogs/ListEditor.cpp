/*
 * Lets the user load one access list of several cameras into a shared table, add an entry to it on
 * each camera, or sync the entries between them. Requests leave as signals. Answers come back
 * through slots, wait in a queue, are read one at a time on a pool thread and become table rows in
 * slices driven by a zero-interval timer. shownList ties it together: it must be set before a
 * request goes out, because answers for another list are dropped. Additions are counted per camera
 * in awaiting; the last answer moves the camera to reloading until its fresh entries are rows, and
 * Sync and Add stay disabled meanwhile.
 */
#include "dialogs/ListEditor.h"

#include "api/ClientTexts.h"
#include "dialogs/ColumnFit.h"
#include "model/EntrySync.h"
#include "model/KeyRegistries.h"
#include "ui_listeditor.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFutureWatcher>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QVector>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace {

// The weekday boxes and the codes they send, in the order they are sent. The
// "So" box sends "Su", as the bulk dialog's Sunday does.
struct WeekdayBox
{
    // A pointer to member, so that one static table serves every editor: form->*day.box yields the
    // box of that editor's own form.
    QCheckBox *Ui::ListEditor::*box;
    const char *code;
};

const WeekdayBox weekdayBoxes[] = {
    {&Ui::ListEditor::cbMonday, "Mo"},    {&Ui::ListEditor::cbTuesday, "Tu"},
    {&Ui::ListEditor::cbWednesday, "We"}, {&Ui::ListEditor::cbThursday, "Th"},
    {&Ui::ListEditor::cbFriday, "Fr"},    {&Ui::ListEditor::cbSaturday, "Sa"},
    {&Ui::ListEditor::cbSunday, "Su"},
};

// Rows added per turn of the event loop while a list fills in, so that no turn
// holds the window long. bench/listeditor/bench-listeditor's load mode (4 cameras
// x 100,000 entries, longest stall <= 100 ms) guards it.
constexpr qsizetype rowsPerTurn = 5000;

} // namespace

ListEditor::ListEditor(QWidget *parent)
    : QDialog(parent), form(new Ui::ListEditor), cameraList(this), chosenList(&cameraList, this),
      table(this), writes(this)
{
    form->setupUi(this);
    // The model gets the address of the member, which setCameras refills in place; entries must
    // therefore stay the same object as long as the editor lives.
    cameraList.setList(&entries);
    form->lvSelectedCameras->setModel(&chosenList);
    form->lvSelectedCameras->setSelectionMode(QAbstractItemView::ExtendedSelection);
    form->tvListEntries->setModel(&table);
    form->tvListEntries->horizontalHeader()->setStretchLastSection(true);
    // The Index column numbers the entries; row numbers would only cost time.
    form->tvListEntries->verticalHeader()->hide();
    // One line per entry; the columns fit their contents within the table's width,
    // measured on the rows on screen only, never on every row of a large table.
    form->tvListEntries->setWordWrap(false);
    form->gridLayout->setColumnStretch(1, 2);
    new ColumnFit(form->tvListEntries);
    // Section -1 means that no column carries a sort arrow at first.
    form->tvListEntries->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);

    // Enter in a field edits only: no button writes to the cameras unless pressed.
    for (QPushButton *button : findChildren<QPushButton *>()) {
        // Push buttons in a QDialog are auto-default from the start, so Enter in a line edit would
        // otherwise click one of them.
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    // The schedule follows the box however it changes, also when an opening unchecks it.
    connect(form->cbAlways, &QCheckBox::toggled, this, &ListEditor::followAlways);

    connect(form->pbAddEntry, &QPushButton::clicked, this, &ListEditor::onAddEntry);
    connect(form->pbSync, &QPushButton::clicked, this, &ListEditor::onSync);
    connect(form->pbSelectCamera, &QPushButton::clicked, this, &ListEditor::onSelectCameras);
    // An interval of 0 fires once per pass of the event loop, so painting and input get their turn
    // between two slices of rows.
    filler.setInterval(0);
    connect(&filler, &QTimer::timeout, this, &ListEditor::fillRows);
    // Entries shown are always those of the list the selector names.
    connect(form->cbAccessList, &QComboBox::currentTextChanged, this, [this] {
        // With shownList empty, late answers fail the list comparison in queueRead and
        // onEntryAdded and cannot fill the table that was just cleared. setCameras gets here too
        // when refilling the selector changes its text.
        table.clear();
        shownList.clear();
        forgetReads();
        // Answers still out belong to the list before; none of them is waited for.
        awaiting.clear();
        // Together with the cleared awaiting this makes isBusy false, so the buttons come back at
        // once.
        reloading.clear();
        updateButtons();
    });
}

ListEditor::~ListEditor()
{
    // Only the struct of pointers is freed here; the widgets are children of the dialog and go
    // with it.
    delete form;
}

// Starts the editor afresh for a new set of cameras, all of them chosen. Table, notes and
// outstanding counts go first, since they are keyed by cameras that may not be in the new list.
void ListEditor::setCameras(QList<QSharedPointer<CameraItem>> list)
{
    cameras = list;
    entries.clear();
    rowOf.clear();
    for (const QSharedPointer<CameraItem> &cam : std::as_const(cameras)) {
        // The size before the append is the row the camera is about to get: 0 for the first, 1 for
        // the second. The raw pointer is a valid key because entries holds a shared pointer to the
        // same camera.
        rowOf.insert(cam.data(), int(entries.size()));
        entries.append(CameraEntry(ChosenCameraList::chosenState, cam));
    }
    cameraList.setList(&entries);
    table.clear();
    awaiting.clear();
    reloading.clear();
    forgetReads();
    updateButtons();

    QStringList names(accessListNames().cbegin(), accessListNames().cend());
    std::sort(names.begin(), names.end());
    form->cbAccessList->clear();
    // Adding to an empty combo box selects its first item, so the alphabetically first list
    // becomes the current one.
    form->cbAccessList->addItems(names);

    const QDateTime now = QDateTime::currentDateTime();
    form->deStartDate->setDateTime(now);
    form->deEndDate->setDateTime(now.addDays(1));
    form->teFrom->setTime(QTime(0, 0, 0, 0));
    // The last millisecond of the day: with the start at 00:00 the default window covers the whole
    // day.
    form->teTo->setTime(QTime(23, 59, 59, 999));
    form->lePlate->setText(QString());
    form->cbAlways->setChecked(false);
    form->cbRegEx->setChecked(false);
    for (const WeekdayBox &day : weekdayBoxes)
        (form->*day.box)->setChecked(false);
    // toggled is emitted only on a change. If the box was unchecked already, the line that
    // unchecks it emits nothing, and this call sets the fields.
    followAlways(form->cbAlways->isChecked());
}

// Disables the fields without clearing them: their values return when the box is unchecked, and
// onAddEntry passes them along even when always is set.
void ListEditor::followAlways(bool always)
{
    QWidget *const schedule[] = {form->deStartDate, form->deEndDate, form->teFrom, form->teTo};
    for (QWidget *field : schedule)
        field->setDisabled(always);
    for (const WeekdayBox &day : weekdayBoxes)
        (form->*day.box)->setDisabled(always);
}

QList<QSharedPointer<CameraItem>> ListEditor::chosenCameras() const
{
    QList<QSharedPointer<CameraItem>> chosen;
    for (const CameraEntry &entry : entries) {
        if (entry.first == ChosenCameraList::chosenState)
            chosen.append(entry.second);
    }
    return chosen;
}

// Looks the state up at the moment of asking, so a camera unchecked while its answer was under way
// counts as not chosen. A camera that is not in the list is not chosen either. rowOf is rebuilt
// together with entries, which keeps the row in range.
bool ListEditor::isChosen(const QSharedPointer<CameraItem> &cam) const
{
    const auto row = rowOf.constFind(cam.data());
    return row != rowOf.cend() && entries.at(row.value()).first == ChosenCameraList::chosenState;
}

bool ListEditor::hasChosen(const QList<QSharedPointer<CameraItem>> &chosen)
{
    if (!chosen.isEmpty())
        return true;
    QMessageBox::warning(this, tr("No Cameras selected"),
                         tr("Select the cameras you want to work with."), QMessageBox::Ok);
    return false;
}

// An empty result means that the user has already been told; callers just return.
QString ListEditor::currentList()
{
    const QString list = form->cbAccessList->currentText();
    if (list.isEmpty())
        QMessageBox::critical(this, tr("No access list name found"),
                              tr("No access lists are currently available.Please refresh the "
                                 "camera properties."),
                              QMessageBox::Ok);
    return list;
}

// Follows the table's order, not the order of clicking: Sunday checked first and Monday second
// still gives "Mo", "Su".
QStringList ListEditor::checkedWeekdays() const
{
    QStringList days;
    for (const WeekdayBox &day : weekdayBoxes) {
        if ((form->*day.box)->isChecked())
            days.append(QLatin1String(day.code));
    }
    return days;
}

void ListEditor::onLoadEntries()
{
    const QList<QSharedPointer<CameraItem>> chosen = chosenCameras();
    if (!hasChosen(chosen))
        return;
    const QString list = currentList();
    if (!list.isEmpty())
        loadEntries(chosen, list);
}

void ListEditor::loadEntries(const QList<QSharedPointer<CameraItem>> &chosen, const QString &list)
{
    table.clear();
    forgetReads();
    // Must precede the requests: queueRead compares each answer with shownList, even one that
    // arrives during the emit.
    shownList = list;
    for (const QSharedPointer<CameraItem> &cam : chosen)
        fetch(cam, list);
}

void ListEditor::fetch(const QSharedPointer<CameraItem> &cam, const QString &list)
{
    emit fetchEntries(cam, list, QString());
}

// Drops waiting answers and also disowns the one being read: with latestRead empty, entriesRead
// finds no number for it and ignores it. readRunning stays as it is, because the pool task is not
// cancelled; its finished handler resets the flag and starts the next read. readSequence is not
// reset either, so an old answer can never share a number with a new one.
void ListEditor::forgetReads()
{
    latestRead.clear();
    pendingReads.clear();
    filling.clear();
    filler.stop();
    notes.clear();
    unsyncable.clear();
    form->lbReadStatus->clear();
}

void ListEditor::showEntries(QSharedPointer<CameraItem> cam, QString list, QJsonDocument doc)
{
    // The 0 is a placeholder; queueRead assigns the real number. The last value tells the pool
    // task whether to read the document or the bytes.
    queueRead({cam, list, 0, QByteArray(), std::move(doc), true});
}

void ListEditor::showEntriesBody(QSharedPointer<CameraItem> cam, QString list, QByteArray body)
{
    queueRead({cam, list, 0, std::move(body), QJsonDocument(), false});
}

// Numbers each accepted answer, and the highest number of a camera wins. If answers 7 and 8 both
// belong to one camera, latestRead holds 8: answer 7 is skipped by readNext if it still waits, or
// dropped by entriesRead if it is already being read.
void ListEditor::queueRead(PendingRead read)
{
    // Answers for another list, or for a camera no longer chosen, belong to an
    // earlier load.
    if (!read.cam || read.list != shownList || !isChosen(read.cam))
        return;
    read.sequence = ++readSequence;
    // Has to come before the append, which moves the camera pointer out of read.
    latestRead.insert(read.cam.data(), read.sequence);
    pendingReads.append(std::move(read));
    readNext();
}

// Called after each new answer and after each finished read, so the queue keeps moving without a
// loop of its own. While a read runs it only discards outdated answers at the front.
void ListEditor::readNext()
{
    // An answer superseded by a later one of its camera is never read.
    while (!pendingReads.isEmpty() &&
           latestRead.value(pendingReads.first().cam.data()) != pendingReads.first().sequence)
        pendingReads.removeFirst();
    if (readRunning || pendingReads.isEmpty())
        return;
    PendingRead read = pendingReads.takeFirst();
    // A hundred thousand entries take longer to read than a frame lasts: read on a
    // pool thread, shown when done. The watcher dies with the editor.
    readRunning = true;
    auto *watcher = new QFutureWatcher<AccessEntryReader::Reading>(this);
    // Connected before setFuture, so that a read finishing at once is not missed. Having this as
    // context brings the handler to the GUI thread, where the table may be touched. The flag must
    // be reset before readNext, which would otherwise return without starting anything.
    connect(watcher, &QFutureWatcherBase::finished, this,
            [this, watcher, cam = read.cam, list = read.list, sequence = read.sequence] {
                watcher->deleteLater();
                readRunning = false;
                entriesRead(cam, list, sequence, watcher->result());
                readNext();
            });
    // The lambda captures nothing and works on its arguments alone, so the pool thread shares no
    // member with the editor.
    watcher->setFuture(QtConcurrent::run(
        [](const QByteArray &body, const QJsonDocument &doc, bool parsed) {
            return parsed ? AccessEntryReader::read(doc) : AccessEntryReader::read(body);
        },
        std::move(read.body), std::move(read.doc), read.parsed));
}

// Takes over the result of one read. An answer that no longer applies at least ends the camera's
// reload, so that the buttons do not wait for it. One superseded by a newer answer is dropped
// without ending the reload, since the newer one will do that.
void ListEditor::entriesRead(const QSharedPointer<CameraItem> &cam, const QString &list,
                             quint64 sequence, const AccessEntryReader::Reading &reading)
{
    const auto latest = latestRead.constFind(cam.data());
    if (list != shownList || !isChosen(cam)) {
        if (reloading.remove(cam.data()))
            updateButtons();
        return;
    }
    if (latest == latestRead.cend() || *latest != sequence)
        return;
    // The number is used up; a later answer of this camera brings its own.
    latestRead.erase(latest);
    if (!reading.error.isEmpty()) {
        // Counted as empty, this camera would be given every entry of the others.
        table.setEntries(cam, {});
        unsyncable.insert(cam.data());
        setNote(cam.data(),
                ClientTexts::cameraText(
                    *cam, tr("Access list %0 could not be read: %1").arg(list, reading.error)));
    } else if (!reading.complete()) {
        table.setEntries(cam, reading.entries, 0);
        // The entries shown are real but not all of them: a sync would take the unread rest for
        // missing and send it again.
        unsyncable.insert(cam.data());
        setNote(cam.data(),
                ClientTexts::cameraText(
                    *cam, tr("Access list %0 holds more than %1 entries; the first %1 are "
                             "shown, the rest was not read.")
                              .arg(list, QString::number(reading.entries.size()))));
    } else {
        table.setEntries(cam, reading.entries, 0);
        unsyncable.remove(cam.data());
        setNote(cam.data(), QString());
    }
    trimmer.rowsChanged(int(reading.entries.size()));
    // Rows still to come are left to fillRows, and the camera is not filled until the last one is
    // in. onSync asks the same hasEntries, so it does not start from a table that is still
    // filling. The contains check keeps a camera from queuing twice when a newer answer replaces
    // entries halfway.
    if (!table.hasEntries(cam.data())) {
        if (!filling.contains(cam))
            filling.append(cam);
        filler.start();
        return;
    }
    filled(cam);
}

// Spends one turn's allowance of 5000 rows on the cameras in order. With 3000 rows left for the
// first and 12000 for the second, this turn adds 3000 and 2000; the second stays at the front with
// 10000 left and gets the next turn.
void ListEditor::fillRows()
{
    // Short lists of many cameras share a turn.
    qsizetype room = rowsPerTurn;
    while (!filling.isEmpty() && room > 0) {
        const QSharedPointer<CameraItem> cam = filling.first();
        const qsizetype before = table.rowCount();
        const qsizetype left = table.addRows(cam, room);
        // Charges the rows really added, taken from the change in the row count, so a short list
        // leaves the remainder to the next camera.
        room -= table.rowCount() - before;
        // The timer keeps running, so the next turn goes on with the same camera.
        if (left > 0)
            return;
        filling.removeFirst();
        filled(cam);
    }
    if (filling.isEmpty())
        filler.stop();
}

void ListEditor::filled(const QSharedPointer<CameraItem> &cam)
{
    // A plain load never put the camera into reloading, so only a reload after additions can free
    // the buttons here.
    if (reloading.remove(cam.data()))
        updateButtons();
}

// An empty text removes the camera's note. The label is rebuilt from all notes each time, so it
// keeps the cameras' order whatever the order of the answers.
void ListEditor::setNote(const CameraItem *cam, const QString &text)
{
    if (text.isEmpty())
        notes.remove(cam);
    else
        notes.insert(cam, text);
    form->lbReadStatus->setText(readStatus());
}

QString ListEditor::readStatus() const
{
    QStringList lines;
    for (const CameraEntry &entry : entries) {
        const auto note = notes.constFind(entry.second.data());
        if (note != notes.cend())
            lines.append(*note);
    }
    return lines.join(QLatin1Char('\n'));
}

// Nothing watches awaiting and reloading, so code that may empty or fill them has to call this
// afterwards.
void ListEditor::updateButtons()
{
    // A second sync planned before the first one's entries are back would send
    // them again: the buttons wait for every answer.
    const bool idle = !isBusy();
    form->pbSync->setEnabled(idle);
    form->pbAddEntry->setEnabled(idle);
}

void ListEditor::onAddEntry()
{
    const QList<QSharedPointer<CameraItem>> chosen = chosenCameras();
    if (!hasChosen(chosen))
        return;
    const QString list = currentList();
    if (list.isEmpty())
        return;
    const QString text = form->lePlate->text();
    if (text.isEmpty()) {
        QMessageBox::critical(this, tr("Value for plate missing"),
                              tr("Please provide a license plate number."), QMessageBox::Ok);
        return;
    }
    const bool always = form->cbAlways->isChecked();
    const QStringList weekdays = checkedWeekdays();
    // Weekdays matter only for an entry with a schedule; one that is always valid may have none.
    if (!always && weekdays.isEmpty()) {
        QMessageBox::critical(this, tr("Weekdays are missing"),
                              tr("Please select allowed days of the week."), QMessageBox::Ok);
        return;
    }
    // A plate that is a regular expression is marked for the camera by a "!".
    const QString plate = form->cbRegEx->isChecked() ? QStringLiteral("!%0").arg(text) : text;
    // The list may never have been loaded. Without this, onEntryAdded would ignore the answers and
    // queueRead would drop the reloaded entries.
    shownList = list;
    for (const QSharedPointer<CameraItem> &cam : chosen) {
        // Counted before the emit: a request that fails right away comes back through
        // onRequestFailed, which must find the camera here.
        ++awaiting[cam.data()];
        emit writes.addAccessListEntry(cam, list, plate, always, form->deStartDate->date(),
                                       form->deEndDate->date(), weekdays, form->teFrom->time(),
                                       form->teTo->time());
    }
    updateButtons();
}

// Splits the chosen cameras: those read whole are appended to usable, which the caller passes in
// empty, and the others are named in the text returned. The text starts with a space because
// onSync appends it to a sentence; it is empty when no camera is left out.
QString ListEditor::leftOutCameras(const QList<QSharedPointer<CameraItem>> &chosen,
                                   QList<QSharedPointer<CameraItem>> *usable) const
{
    QStringList names;
    for (const QSharedPointer<CameraItem> &cam : chosen) {
        if (unsyncable.contains(cam.data()))
            names.append(tr("%0 at %1").arg(cam->serial(), cam->addressText()));
        else
            usable->append(cam);
    }
    if (names.isEmpty())
        return QString();
    return tr(" Left out, since their entries could not be read whole: %0.")
        .arg(names.join(QLatin1String(", ")));
}

void ListEditor::onSync()
{
    const QList<QSharedPointer<CameraItem>> chosen = chosenCameras();
    if (!hasChosen(chosen) || isBusy())
        return;
    // Without the rows of each chosen camera, a list not yet loaded would look like an empty one
    // and be given everything the others hold.
    const bool loaded = !shownList.isEmpty() &&
                        std::all_of(chosen.cbegin(), chosen.cend(), [this](const auto &cam) {
                            return table.hasEntries(cam.data());
                        });
    if (!loaded) {
        QMessageBox::warning(this, tr("Entries not loaded"),
                             tr("Load the entries of the selected cameras first."),
                             QMessageBox::Ok);
        return;
    }
    QList<QSharedPointer<CameraItem>> usable;
    // Has to run before the plan, since it fills usable.
    const QString leftOutCams = leftOutCameras(chosen, &usable);
    const EntrySync sync = EntrySync::plan(usable, table);
    QString leftOut;
    if (sync.leftOut > 0)
        leftOut = tr(" %0 entries cannot be copied and are left out.").arg(sync.leftOut);
    leftOut += leftOutCams;
    if (sync.additions.isEmpty()) {
        QMessageBox box(QMessageBox::Information, tr("Sync Entries"),
                        tr("The selected cameras already hold the same entries.") + leftOut,
                        QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);
        box.exec();
        return;
    }
    const QString question =
        tr("%0 entries will be added to %1 cameras of access list %2; nothing is deleted.")
            .arg(QString::number(sync.additions.size()), QString::number(sync.cameras), shownList) +
        leftOut;
    QMessageBox box(QMessageBox::Question, tr("Sync Entries"), question,
                    QMessageBox::Ok | QMessageBox::Cancel, this);
    // The list name comes from a camera: shown as it is, never as markup.
    box.setTextFormat(Qt::PlainText);
    // Enter cancels, so writing to the cameras takes a deliberate choice of Ok.
    box.setDefaultButton(QMessageBox::Cancel);
    if (box.exec() != QMessageBox::Ok)
        return;
    // Each addition raises its camera's count: three additions to one camera make 3, and its
    // entries are asked for once, after the third answer.
    for (const EntrySync::Addition &addition : sync.additions)
        addEntry(addition.cam, *addition.entry);
    updateButtons();
}

// Turns the texts of a read entry back into dates and times. The formats are strict: "08:30" gives
// a valid time, while "08:30:15" or an empty text gives an invalid QTime, which is passed on as
// such; the same goes for the dates.
void ListEditor::addEntry(const QSharedPointer<CameraItem> &cam, const AccessEntry &entry)
{
    ++awaiting[cam.data()];
    emit writes.addAccessListEntry(cam, shownList, entry.plate, entry.always,
                                   QDate::fromString(entry.start, QStringLiteral("yyyy-MM-dd")),
                                   QDate::fromString(entry.end, QStringLiteral("yyyy-MM-dd")),
                                   entry.weekdays,
                                   QTime::fromString(entry.from, QStringLiteral("HH:mm")),
                                   QTime::fromString(entry.to, QStringLiteral("HH:mm")));
}

void ListEditor::onEntryAdded(QSharedPointer<CameraItem> cam, QString list)
{
    // Changing the list emptied awaiting, so an answer for the earlier list has nothing left to
    // count down.
    if (list == shownList)
        additionDone(cam);
}

void ListEditor::onRequestFailed(QSharedPointer<CameraItem> cam)
{
    // The signal names the camera but not the request, so the sets decide, additions first. A
    // failed addition counts as answered just like a successful one; the reload that follows shows
    // which entries the camera really holds.
    if (awaiting.contains(cam.data())) {
        additionDone(cam);
    } else if (reloading.remove(cam.data())) {
        // The reload after additions failed: what the table shows is old, and a
        // sync from it would send the additions again.
        unsyncable.insert(cam.data());
        setNote(cam.data(),
                ClientTexts::cameraText(*cam, tr("Access list %0 could not be read: %1")
                                                  .arg(shownList, tr("the request failed"))));
        updateButtons();
    }
}

// Counts one answer down and acts on the last: from 3 the first two answers only lower the count,
// and the third starts the reload. A camera without a count is ignored.
void ListEditor::additionDone(const QSharedPointer<CameraItem> &cam)
{
    auto it = awaiting.find(cam.data());
    if (it == awaiting.end())
        return;
    if (--it.value() > 0)
        return;
    // Erased before the reload is requested, because onRequestFailed looks here first and would
    // take a failed reload for another addition.
    awaiting.erase(it);
    // A camera no longer chosen is not asked again: queueRead would drop its answer, and its place
    // in reloading would keep the buttons disabled.
    if (isChosen(cam)) {
        reloading.insert(cam.data());
        fetch(cam, shownList);
    }
    updateButtons();
}

void ListEditor::onSelectCameras()
{
    // The highlighted cameras become the chosen ones; with none highlighted, all are.
    const QModelIndexList marked = form->lvSelectedCameras->selectionModel()->selectedRows();
    QVector<bool> isMarked(entries.size(), false);
    // The view's rows are those of chosenList, so each is mapped to its source row before it
    // indexes entries.
    for (const QModelIndex &index : marked)
        isMarked[chosenList.mapToSource(index).row()] = true;
    QList<int> rows;
    QList<int> others;
    // One pass splits the rows: with five cameras and rows 1 and 3 highlighted, rows gets 1 and 3,
    // others 0, 2 and 4. With none highlighted, others holds every row, which is why the next
    // branch chooses all by way of others.
    for (int row = 0; row < entries.size(); ++row)
        (isMarked.at(row) ? rows : others).append(row);
    if (rows.isEmpty()) {
        cameraList.setStates(others, ChosenCameraList::chosenState);
    } else {
        cameraList.setStates(rows, ChosenCameraList::chosenState);
        cameraList.setStates(others, ChosenCameraList::leftOutState);
    }
    // The highlight is used up; pressing the button again without a new one chooses all cameras.
    form->lvSelectedCameras->clearSelection();
    // The check marks change quietly, often not at all: the box says what happened.
    const QString total = QString::number(entries.size());
    const QString said =
        rows.isEmpty()
            ? tr("No camera was highlighted, so all %0 cameras are chosen. Highlight cameras in "
                 "the list and press Select Cameras to work on those only.")
                  .arg(total)
            : tr("%0 of %1 cameras are chosen: the highlighted ones. The buttons act on them "
                 "only.")
                  .arg(QString::number(rows.size()), total);
    QMessageBox::information(this, tr("Select Cameras"), said, QMessageBox::Ok);
}
