#pragma once

#include <QByteArray>
#include <QList>

// The parts of a multipart/form-data request body, found by their "name".
class MultipartBody
{
public:
    struct Part
    {
        QByteArray name;
        QByteArray fileName;
        QByteArray data;
    };

    // Parses body with the boundary named in contentType; false if it is not multipart.
    bool parse(const QByteArray &contentType, const QByteArray &body);
    const Part *part(const QByteArray &name) const;

private:
    static QByteArray parameter(const QByteArray &header, const QByteArray &key);
    QList<Part> m_parts;
};
