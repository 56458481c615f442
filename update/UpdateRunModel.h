#pragma once

#include <QAbstractTableModel>
#include <QByteArray>
#include <QList>
#include <QString>
#include <QTimer>

// One row per camera of an update run: serial, address, state and result text. The run's tasks
// report far more often than anyone can read, so changes are gathered and announced together
// a few times a second; a thousand cameras then cost the view a handful of repaints.
class UpdateRunModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { SerialColumn, AddressColumn, StateColumn, ResultColumn, ColumnCount };
    enum class State { Waiting, Connecting, Sending, Applying, Updated, Failed, Stopped };

    explicit UpdateRunModel(QObject *parent = nullptr);

    // A new run over these cameras, every one waiting.
    void reset(const QList<QPair<QString, QString>> &serialsAndAddresses);

    // A camera still on its way; percent counts only while sending.
    void setProgress(int row, State state, int percent = 0);
    // A camera's end: Updated, Failed or Stopped, with the text that says so.
    void setOutcome(int row, State state, const QString &text);

    State state(int row) const { return entries.at(row).state; }
    QString serial(int row) const { return entries.at(row).serial; }
    QString address(int row) const { return entries.at(row).address; }
    QString result(int row) const { return entries.at(row).result; }
    int updated() const { return countUpdated; }
    int failed() const { return countFailed; }
    int stopped() const { return countStopped; }
    bool allEnded() const { return countUpdated + countFailed + countStopped == entries.size(); }
    // Rows that failed or were stopped, in run order.
    QList<int> unfinishedRows() const;

    // "N updated, M failed", with the stopped ones when there are any.
    QString outcomeText() const;
    // The failed and stopped cameras as CSV: a header, then serial, address, state, reason.
    QByteArray failedCsv() const;

    // Announces the changes gathered so far now rather than on the timer.
    void flush();

    static QString stateText(State state, int percent);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

signals:
    // The gathered changes have been announced.
    void flushed();

private:
    struct Entry
    {
        QString serial;
        QString address;
        State state = State::Waiting;
        int percent = 0;
        QString result;
    };
    static bool ended(State state);
    void changed(int row);

    QList<Entry> entries;
    int countUpdated = 0;
    int countFailed = 0;
    int countStopped = 0;
    int firstDirty = -1;
    int lastDirty = -1;
    QTimer flushTimer;
};
