#pragma once

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QUrl>

#include <atomic>

class QNetworkAccessManager;
class QNetworkReply;

// The yardstick of bench-api: the same login and eleven category reads per camera as the
// tool, by a bare QNetworkAccessManager with its own cookie jar and nothing else (no
// session rules, no model): after the login, two reads per camera on the wire over
// kept-alive connections. Lives in a worker thread like the tool's client.
class PlainClient : public QObject
{
    Q_OBJECT

public:
    explicit PlainClient(QList<QHostAddress> cameras);

    // Category replies parsed so far, and replies that failed.
    int reads() const { return readCount.load(); }
    int failures() const { return failureCount.load(); }

public slots:
    // Logs in to every camera at once; each login is followed by the eleven reads.
    void start(const QString &username, const QString &password);

private:
    void onFinished(QNetworkReply *reply);
    void readNext(QUrl url);

    static constexpr int perCamera = 2;

    QList<QHostAddress> addresses;
    QHash<QString, int> nextCategory; // by host: the next category to read
    QNetworkAccessManager *manager = nullptr;
    std::atomic<int> readCount{0};
    std::atomic<int> failureCount{0};
};
