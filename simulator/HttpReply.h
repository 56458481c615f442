#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPair>

// One answer of the simulated Web-API, before it is put on the wire.
struct HttpReply
{
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    bool hang = false;            // never answer
    bool goDownAfterSent = false; // reboot once the answer has left

    static HttpReply json(const QJsonDocument &doc, int status = 200)
    {
        HttpReply r;
        r.status = status;
        r.body = doc.toJson(QJsonDocument::Compact);
        return r;
    }
    static HttpReply message(const QString &msg, int status = 200)
    {
        return json(QJsonDocument(QJsonObject{{QStringLiteral("msg"), msg}}), status);
    }
    static HttpReply raw(const QByteArray &contentType, const QByteArray &body, int status = 200)
    {
        HttpReply r;
        r.status = status;
        r.contentType = contentType;
        r.body = body;
        return r;
    }
};
