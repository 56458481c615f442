/*
 * Cuts a multipart body into parts by searching for the boundary text and copies out each part's
 * name, file name and data. A successful parse has to come before any lookup, and a pointer from a
 * lookup lasts only until the next parse.
 */
#include "simulator/MultipartBody.h"

// The key must be given in lower case, since only the header's side is lowered. For form-data;
// name="list" the key name yields list without the quotes.
QByteArray MultipartBody::parameter(const QByteArray &header, const QByteArray &key)
{
    for (const QByteArray &piece : header.split(';')) {
        const QByteArray item = piece.trimmed();
        const qsizetype eq = item.indexOf('=');
        if (eq < 0 || item.left(eq).trimmed().toLower() != key)
            continue;
        QByteArray value = item.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        return value;
    }
    return QByteArray();
}

bool MultipartBody::parse(const QByteArray &contentType, const QByteArray &body)
{
    m_parts.clear();
    if (!contentType.trimmed().toLower().startsWith("multipart/"))
        return false;
    const QByteArray boundary = parameter(contentType, "boundary");
    if (boundary.isEmpty())
        return false;
    const QByteArray delimiter = "--" + boundary;
    qsizetype pos = body.indexOf(delimiter);
    if (pos < 0)
        return false;
    for (;;) {
        pos += delimiter.size();
        if (body.mid(pos, 2) == "--")
            break; // closing delimiter
        // Skip the line end after the delimiter.
        const qsizetype lineEnd = body.indexOf("\r\n", pos);
        if (lineEnd < 0)
            break;
        const qsizetype headersEnd = body.indexOf("\r\n\r\n", lineEnd);
        if (headersEnd < 0)
            break;
        // The line end before a delimiter belongs to the delimiter, so it is searched for as well
        // and stays out of the data.
        const qsizetype next = body.indexOf("\r\n" + delimiter, headersEnd + 4);
        if (next < 0)
            break;
        Part part;
        const QByteArray headers = body.mid(lineEnd + 2, headersEnd - lineEnd - 2);
        for (const QByteArray &line : headers.split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon < 0)
                continue;
            if (line.left(colon).trimmed().toLower() != "content-disposition")
                continue;
            const QByteArray value = line.mid(colon + 1).trimmed();
            part.name = parameter(value, "name");
            part.fileName = parameter(value, "filename");
        }
        part.data = body.mid(headersEnd + 4, next - headersEnd - 4);
        m_parts.append(part);
        // Steps over the line end to the delimiter itself, where the top of the loop expects to
        // stand.
        pos = next + 2;
    }
    // A body that breaks off still counts as parsed, with the parts completed so far.
    return true;
}

const MultipartBody::Part *MultipartBody::part(const QByteArray &name) const
{
    for (const Part &p : m_parts) {
        if (p.name == name)
            return &p;
    }
    return nullptr;
}
