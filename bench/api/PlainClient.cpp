/*
 * Posts one login per camera and lets the replies drive the rest. A login reply starts perCamera
 * chains of reads, and a finished read starts the next one for its host until the category table
 * is used up. The chains of a host share its counter in nextCategory, so no category is requested
 * twice.
 */
#include "bench/api/PlainClient.h"

#include "model/CategoryTable.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrlQuery>

PlainClient::PlainClient(QList<QHostAddress> cameras) : addresses(std::move(cameras)) {}

void PlainClient::start(const QString &username, const QString &password)
{
    // Created here and not in the constructor, so that the manager belongs to the thread start()
    // runs in.
    manager = new QNetworkAccessManager(this);
    connect(manager, &QNetworkAccessManager::finished, this, &PlainClient::onFinished);
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("username"), username);
    form.addQueryItem(QStringLiteral("password"), password);
    const QByteArray body = form.toString(QUrl::FullyEncoded).toUtf8();
    for (const QHostAddress &address : std::as_const(addresses)) {
        QNetworkRequest request(QUrl(QStringLiteral("http://%1/login").arg(address.toString())));
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QStringLiteral("application/x-www-form-urlencoded"));
        manager->post(request, body);
    }
}

void PlainClient::onFinished(QNetworkReply *reply)
{
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        // A failure ends its chain; after a failed login none of that camera's reads begin.
        failureCount.fetch_add(1);
        return;
    }
    const QUrl url = reply->url();
    if (url.path() != QLatin1String("/login")) {
        QJsonDocument::fromJson(reply->readAll());
        readCount.fetch_add(1);
        readNext(url);
        return;
    }
    for (int i = 0; i < perCamera; ++i)
        readNext(url);
}

void PlainClient::readNext(QUrl url)
{
    // A host seen for the first time starts at 0.
    int &next = nextCategory[url.host()];
    if (next >= int(categoryTable().size()))
        return;
    url.setPath(QString::fromLatin1(categoryTable()[next++].path));
    manager->get(QNetworkRequest(url));
}
