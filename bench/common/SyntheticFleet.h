#pragma once

// The synthetic fleet the model and filter benchmarks share, so that their
// figures describe the same tree.

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QString>

#include <ctime>

inline std::tm localNow()
{
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    return local;
}

inline QHostAddress cameraAddress(int i)
{
    return QHostAddress(quint32(0x0a000000u + quint32(i) + 1)); // 10.0.0.1 upwards
}

inline QMap<QString, QString> discoveryAnswer(int i)
{
    return {{"S/N", QStringLiteral("SN%0").arg(100000 + i)},
            {"Version", "4.2.1"},
            {"uname", QStringLiteral("cam%0").arg(i)},
            {"MAC", QStringLiteral("00:11:22:33:%0").arg(i % 100)},
            {"Model", "ANPR-X"},
            {"Hardware", "rev3"}};
}

// An object of `members` members; every second value says "even", and every
// tenth member is a small object, so the rows are not all leaves.
inline QByteArray jsonDocument(int members, int seed)
{
    QJsonObject object;
    for (int m = 0; m < members; ++m) {
        const QString key = QStringLiteral("key%0").arg(m, 4, 10, QLatin1Char('0'));
        if (m % 10 == 9)
            object.insert(key, QJsonObject{{"inner", seed}});
        else if (m % 2 == 0)
            object.insert(key, QStringLiteral("even%0").arg(seed));
        else
            object.insert(key, m * 7 + seed);
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}
