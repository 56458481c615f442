#pragma once

#include "discovery/CameraFinder.h"

#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QTest>
#include <QThread>

#include <ctime>

using Properties = QMap<QString, QString>;

// One foundRemote emission as the test thread received it.
struct Answer
{
    QHostAddress sender;
    Properties properties;
    std::tm received;
};

// A CameraFinder living in its own QThread, wired the way the main window wires
// it; its answers are collected on the test's (GUI) thread through a queued
// connection.
class FinderThread
{
public:
    FinderThread()
    {
        finder = new CameraFinder;
        finder->moveToThread(&thread);
        QObject::connect(&thread, &QThread::started, finder, &CameraFinder::init);
        QObject::connect(&thread, &QThread::finished, finder, &QObject::deleteLater);
        QObject::connect(finder, &CameraFinder::foundRemote, &context,
                         [this](QHostAddress sender, Properties properties, std::tm received) {
                             answers.append({sender, properties, received});
                         });
        thread.start();
    }
    ~FinderThread()
    {
        thread.quit();
        thread.wait();
    }

    void configure(const QHostAddress &address, quint16 port, quint32 ttl)
    {
        CameraFinder *f = finder;
        QMetaObject::invokeMethod(
            f, [f, address, port, ttl] { f->configure(address, port, ttl); },
            Qt::BlockingQueuedConnection);
    }
    void scan()
    {
        QMetaObject::invokeMethod(finder, &CameraFinder::scan, Qt::BlockingQueuedConnection);
    }

    bool waitForAnswers(int count, int timeout = 5000)
    {
        return QTest::qWaitFor([&] { return answers.size() >= count; }, timeout);
    }

    QObject context;
    QList<Answer> answers;
    QThread thread;
    CameraFinder *finder = nullptr;
};
