#pragma once

#include <QHostAddress>
#include <QList>
#include <QMetaType>
#include <QString>

// The addresses a Scan probes directly: single IPv4 or IPv6 addresses, IPv4
// ranges a.b.c.d-e and IPv4 networks up to a /16. Kept as ranges, so that a
// /16 costs a few bytes until its addresses are sent one by one.
class AddressList
{
public:
    // The most addresses one list may hold: a /16.
    static constexpr qint64 maxAddresses = 65536;

    // Entries are separated by commas, semicolons or white space. On a bad entry
    // the result is empty and error names the entry and what is wrong with it.
    static AddressList parse(const QString &text, QString *error);

    // Adds other's addresses after these (a saved site's cameras after the typed list); the
    // sum may pass maxAddresses by what other holds.
    void append(const AddressList &other);

    bool isEmpty() const { return total == 0; }
    qint64 size() const { return total; }

    // Walks the addresses in entry order; next returns false after the last.
    class Cursor
    {
    public:
        bool next(QHostAddress *address);

    private:
        friend class AddressList;
        const AddressList *list = nullptr;
        qsizetype range = 0;
        quint32 offset = 0;
    };
    Cursor begin() const;

    // Every address, for tests and small lists.
    QList<QHostAddress> addresses() const;

private:
    struct Range
    {
        QHostAddress first; // an IPv6 range always holds this one address
        quint32 count;
    };
    QList<Range> ranges;
    qint64 total = 0;
};

Q_DECLARE_METATYPE(AddressList)
