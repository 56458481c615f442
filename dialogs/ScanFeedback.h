#pragma once

#include <QHostAddress>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

class QLabel;
class QMessageBox;
class QPushButton;
class QWidget;

// What the window shows of a network scan while it runs and when it ends: the Scan
// button says it is running, a label counts the cameras that answered so far, and a
// scan that no camera answered says so with the likely causes.
class ScanFeedback : public QObject
{
    Q_OBJECT

public:
    // A scan that found nothing adds this many answers at most to its count: answers
    // are outside input, and the count only needs to be right up to the camera list's bound.
    static constexpr int maxCounted = 100000;

    ScanFeedback(QPushButton *button, QLabel *label, QWidget *boxParent);

    bool running() const { return isRunning; }
    // The settings the running scan was started with, as the window gave them.
    const QString &settings() const { return runSettings; }
    // Names the current run; a run that was replaced is not finished by its own end.
    int run() const { return runNumber; }
    int found() const { return int(answered.size()); }

    // "No camera answered the scan." and the causes, naming the TTL used.
    static QString nothingFoundText(quint32 ttl);
    static QString runningText(int found);
    static QString finishedText(int found);

public slots:
    // Starts counting a run, or again from nothing for a run that replaces another.
    void start(quint32 ttl, const QString &settings);
    // One discovery answer: counted once per camera, however often it answers.
    void noteAnswer(const QHostAddress &address, const QMap<QString, QString> &properties);
    void finish(int run);

private:
    void showCount();

    QPushButton *scanButton;
    QLabel *statusLabel;
    QWidget *parentWidget;
    QString idleText;
    bool isRunning = false;
    quint32 usedTtl = 0;
    QString runSettings;
    int runNumber = 0;
    QSet<QString> answered;
    QPointer<QMessageBox> nothingBox;
};
